// Feeds arbitrary bytes to the dialogue as its standard input and checks that
// the transcript keeps the table's promises, not merely that nothing crashed.
#include "dialogue.h"
#include "hashing.h"
#include "tests/expected.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using namespace expected;

// Each stored word writes the whole table, so a big bucket count makes a run
// slow without reaching any new code: keep numbers to three digits.
constexpr std::size_t maxDigitRun = 3;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool hasLongNumber(std::string_view input)
{
    std::size_t run = 0;
    for (char c : input) {
        run = (c >= '0' && c <= '9') ? run + 1 : 0;
        if (run > maxDigitRun)
            return true;
    }
    return false;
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

    bool take(std::string_view text)
    {
        if (!rest.starts_with(text))
            return false;
        rest.remove_prefix(text.size());
        return true;
    }

    std::string_view upTo(std::string_view end)
    {
        const auto at = rest.find(end);
        check(at != std::string_view::npos, "a line is cut short");
        const std::string_view part = rest.substr(0, at);
        rest.remove_prefix(at + end.size());
        return part;
    }

    // A number the dialogue wrote, up to its line feed: digits only, as few
    // as it takes.
    long number()
    {
        const std::string_view digits = upTo("\n");
        check(!digits.empty() && digits.size() <= 7, "a number is missing or too long");
        check(digits.find_first_not_of("0123456789") == std::string_view::npos,
            "a number is digits only");
        check(digits == "0" || digits.front() != '0', "a number has no leading zero");
        long n = -1;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        check(error == std::errc() && end == digits.data() + digits.size(), "a number is whole");
        return n;
    }
};

void checkTranscript(std::string_view input, std::string_view output, int status)
{
    Reader r { output };
    check(r.take(banner), "the banner comes first");
    long M = 0;
    for (;;) {
        check(r.take(sizePrompt), "the size prompt comes next");
        if (r.take(sizeError))
            continue;
        if (r.rest == "\n") {
            check(status == 1, "an input that ends before the table fails");
            return;
        }
        check(r.take(rangeReport), "a usable size is announced");
        M = r.number() + 1;
        check(M >= 1 && M <= maxBuckets, "the announced table is usable");
        break;
    }

    std::vector<std::string> keys(static_cast<std::size_t>(M));
    std::vector<std::string> words; // every word the dialogue reported, in order
    for (;;) {
        check(r.take(wordPrompt), "each turn starts with the prompt");
        if (r.rest == "\n")
            break;
        check(r.take(hashReport), "each word read is reported");
        const long id = r.number();
        check(id >= 0 && id < M, "the bucket lies in the table");

        if (r.take(abortReport)) {
            const std::string word(r.upTo(collidesReport));
            const std::string holder(r.upTo("\n"));
            check(!holder.empty() && holder == keys[id], "a refusal names the stored word");
            check(myHash(word, static_cast<int>(M)) == id, "a refused word hashes to its bucket");
            words.push_back(word);
            continue;
        }

        std::string_view line = r.upTo("\n");
        for (long i = 0; i < M; ++i) {
            const auto end = line.find(separator);
            check(end != std::string_view::npos, "the table line lists every bucket");
            const std::string_view field = line.substr(0, end);
            line.remove_prefix(end + separator.size());
            if (i != id) {
                check(field == keys[i], "no other bucket changes");
            } else {
                check(keys[i].empty() && !field.empty(), "a word is stored in an empty bucket");
                check(myHash(std::string(field), static_cast<int>(M)) == id,
                    "a stored word hashes to its bucket");
                keys[i] = field;
                words.emplace_back(field);
            }
        }
        check(line.empty(), "the table line has exactly M buckets");
    }
    check(status == 0, "an input that ends after the table succeeds");

    // Every word after the size was read, in order; only the first may have
    // shared its token with the number before it, as in "12abc".
    const std::vector<std::string> all = tokens(input);
    check(words.size() <= all.size(), "no word is made up");
    const std::size_t first = all.size() - words.size();
    for (std::size_t j = 0; j < words.size(); ++j) {
        const std::string& token = all[first + j];
        check(j == 0 ? token.ends_with(words[j]) : token == words[j], "no word is lost");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (hasLongNumber(input))
        return -1;
    std::istringstream in(input);
    std::ostringstream out;
    const int status = runDialogue(in, out);
    checkTranscript(input, out.str(), status);
    return 0;
}
