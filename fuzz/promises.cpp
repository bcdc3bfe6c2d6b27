/*
 * Replays a finished transcript against its own model of the table and names the first rule the
 * transcript breaks. Reader consumes the output from the front, so the checks must run in the
 * order in which the dialogue writes. Each turn either adds a word to the model or must leave it
 * as it was, and both kinds record the word for a last comparison with the input's tokens. The
 * expected bucket comes from myHash itself, so an error inside that function would not show here.
 */
#include "fuzz/promises.h"

#include "dialogue.h"
#include "hashing.h"
#include "tests/expected.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace expected;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::vector<std::string> tokens(std::string_view input)
{
    std::vector<std::string> found;
    std::string token;
    for (char c : input) {
        if (!isSpace(c)) {
            token += c;
        } else if (!token.empty()) {
            found.push_back(token);
            token.clear();
        }
    }
    if (!token.empty())
        found.push_back(token);
    return found;
}

// Reads the transcript from left to right.
struct Reader {
    std::string_view rest;

    // On a mismatch rest stays untouched, so the caller can try another text at the same place.
    bool take(std::string_view text)
    {
        if (!rest.starts_with(text))
            return false;
        rest.remove_prefix(text.size());
        return true;
    }

    // Takes the text up to end, and end; false if end never comes.
    bool upTo(std::string_view end, std::string_view& part)
    {
        const auto at = rest.find(end);
        if (at == std::string_view::npos)
            return false;
        part = rest.substr(0, at);
        rest.remove_prefix(at + end.size());
        return true;
    }

    // Takes a number up to its line feed, as the dialogue writes it: digits
    // only, as few as it takes, and at most seven. Returns -1 for anything
    // else.
    long number()
    {
        // The largest bucket ID, 999999, has six digits; the cap also keeps n far from overflowing
        // a long.
        constexpr std::size_t mostDigits = 7;
        std::string_view digits;
        if (!upTo("\n", digits) || digits.empty() || digits.size() > mostDigits
            || (digits.size() > 1 && digits.front() == '0'))
            return -1;
        long n = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return -1;
            n = 10 * n + (c - '0');
        }
        return n;
    }
};

} // namespace

const char* brokenPromise(std::string_view input, std::string_view output, int status)
{
    Reader r { output };
    if (!r.take(banner))
        return "the banner comes first";
    long M = 0;
    for (;;) {
        if (!r.take(sizePrompt))
            return "the size prompt comes next";
        if (r.take(sizeError))
            continue;
        // Compares all that is left, since the word prompt starts with a line feed too.
        if (r.rest == "\n")
            return status == 1 ? nullptr : "an input that ends before the table fails";
        if (!r.take(rangeReport))
            return "a usable size is announced";
        // The dialogue announces the last bucket ID, one less than the count. A malformed number
        // gives -1, so M becomes 0 and fails the next check.
        M = r.number() + 1;
        if (M < 1 || M > maxBuckets)
            return "the announced table is usable";
        break;
    }

    std::vector<std::string> keys(static_cast<std::size_t>(M));
    std::vector<std::string> words; // every word the dialogue reported, in order
    for (;;) {
        if (!r.take(wordPrompt))
            return "each turn starts with the prompt";
        if (r.rest == "\n")
            break;
        if (!r.take(hashReport))
            return "each word read is reported";
        const long id = r.number();
        if (id < 0 || id >= M)
            return "the bucket lies in the table";

        if (r.take(abortReport)) {
            std::string_view word, holder;
            if (!r.upTo(collidesReport, word) || !r.upTo("\n", holder))
                return "a refusal names two words";
            // An empty bucket cannot refuse a word; without the first test, an empty holder would
            // match an empty key.
            if (holder.empty() || holder != keys[id])
                return "a refusal names the stored word";
            if (myHash(std::string(word), static_cast<int>(M)) != id)
                return "a refused word hashes to its bucket";
            words.emplace_back(word);
            continue;
        }

        std::string_view line;
        if (!r.upTo("\n", line))
            return "a stored word lists the table";
        for (long i = 0; i < M; ++i) {
            // A word may hold commas but no blank, so the separator cannot match inside it: the
            // word "," is listed as ",, " and still gives the field ",".
            const auto end = line.find(separator);
            if (end == std::string_view::npos)
                return "the table line has exactly M buckets";
            const std::string_view field = line.substr(0, end);
            line.remove_prefix(end + separator.size());
            if (i != id) {
                if (field != keys[i])
                    return "no other bucket changes";
                continue;
            }
            if (!keys[i].empty() || field.empty())
                return "a word is stored in an empty bucket";
            if (myHash(std::string(field), static_cast<int>(M)) != id)
                return "a stored word hashes to its bucket";
            keys[i] = field;
            words.emplace_back(field);
        }
        // Text left after M fields means a bucket too many.
        if (!line.empty())
            return "the table line has exactly M buckets";
    }
    if (status != 0)
        return "an input that ends after the table succeeds";

    // Every word after the size was read, in order; only the first may have
    // shared its token with the number before it, as in "12abc".
    const std::vector<std::string> all = tokens(input);
    // Also keeps the subtraction below from wrapping around.
    if (words.size() > all.size())
        return "no word is lost or made up";
    // Aligns the words with the last tokens, as those before them answered the size prompt. For "0
    // 12abc de" the words are "abc" and "de", so first is 1: "12abc" need only end with "abc", but
    // "de" must match whole.
    const std::size_t first = all.size() - words.size();
    for (std::size_t j = 0; j < words.size(); ++j) {
        const std::string& token = all[first + j];
        if (j == 0 ? !token.ends_with(words[j]) : token != words[j])
            return "no word is lost or made up";
    }
    return nullptr;
}

void keepPromises(std::string_view input, std::string_view output, int status)
{
    if (const char* broken = brokenPromise(input, output, status)) {
        std::fprintf(stderr, "broken promise: %s\n", broken);
        std::abort();
    }
}
