#include "dialogue.h"

#include "hashing.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <limits>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view banner = "Hash Table - String Folding (Practice)\n";
constexpr std::string_view sizePrompt
    = "Enter an INTEGER SIZE for your hash table (# of buckets): ";
constexpr std::string_view sizeError = "The number of buckets must be a whole number from 1 to ";
constexpr std::string_view memoryError = "There is not enough memory for ";
constexpr std::string_view rangeReport = "Your hash function will create bucket ID's from zero to ";
constexpr std::string_view wordPrompt = "\nEnter a key word to insert: (Ex: a, AA, aAA)";
constexpr std::string_view hashReport = "Your key word hashed to ";
constexpr std::string_view abortReport = "\nAbort - ";
constexpr std::string_view collidesReport = " collides with ";
constexpr std::string_view separator = ", ";

void put(std::ostream& out, std::string_view s)
{
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
}

// Numbers go through to_chars, not the stream, so that no locale can group
// their digits.
constexpr std::size_t maxDigits = std::numeric_limits<int>::digits10 + 2;

void putNumber(std::ostream& out, int n)
{
    char digits[maxDigits];
    const auto end = std::to_chars(digits, digits + maxDigits, n).ptr;
    out.write(digits, end - digits);
}

void appendNumber(std::string& s, int n)
{
    char digits[maxDigits];
    const auto end = std::to_chars(digits, digits + maxDigits, n).ptr;
    s.append(digits, end);
}

// --- The table: M buckets, and the line that lists them.

// Buckets per running sum. Finding a bucket's place in the table line adds at
// most M / blockSize sums and blockSize - 1 words: for a million buckets a few
// thousand steps, against a line of megabytes, and 8 KB of sums. The output
// does not depend on it, so the fuzz build makes it small, for its small
// tables to span many blocks. CMakeLists.txt sets it and checks its range.
constexpr int blockSize = HASH_PRACTICE_BLOCK_SIZE;

void freeMemory(void* p) { std::free(p); }

// The buckets, and the table line as last written: a cache of keys, so that
// storing a word splices it in at its bucket instead of listing all M buckets
// again. The line lives in memory from malloc, so that realloc can grow it in
// place. storedInBlock holds, for each block of blockSize buckets, the length
// of the words stored there.
struct Table {
    std::unique_ptr<std::string[]> keys;
    std::unique_ptr<char, decltype(&freeMemory)> line { nullptr, freeMemory };
    std::size_t lineSize = 0;
    std::unique_ptr<std::size_t[]> storedInBlock;
};

// Where bucket i starts in the table line: every bucket before it holds its
// word, if any, and a separator.
std::size_t offsetOf(const Table& table, int i)
{
    const int block = i / blockSize;
    std::size_t offset = static_cast<std::size_t>(i) * separator.size();
    for (int b = 0; b < block; ++b)
        offset += table.storedInBlock[b];
    for (int j = block * blockSize; j < i; ++j)
        offset += table.keys[j].size();
    return offset;
}

// Returns whether M empty buckets, their table line and their running sums
// fit in memory; if so, table holds them, and if not, nothing. A count the
// machine cannot hold is a wrong answer like any other, so nothing here may
// throw.
bool buildTable(Table& table, int M)
{
    const auto buckets = static_cast<std::size_t>(M);
    table.lineSize = buckets * separator.size() + 1;
    table.keys.reset(new (std::nothrow) std::string[buckets]);
    table.line.reset(static_cast<char*>(std::malloc(table.lineSize)));
    table.storedInBlock.reset(new (std::nothrow) std::size_t[(buckets - 1) / blockSize + 1]());
    if (!table.keys || !table.line || !table.storedInBlock) {
        table = Table();
        return false;
    }
    for (std::size_t at = 0; at + 1 < table.lineSize; at += separator.size())
        separator.copy(table.line.get() + at, separator.size());
    table.line.get()[table.lineSize - 1] = '\n';
    return true;
}

// Stores word in the empty bucket i, in the table line before that bucket's
// separator, and in its block's sum. Returns false when the longer line does
// not fit in memory: the practice cannot go on then. The word is moved into
// its bucket, not copied, so that a huge word needs no third copy.
[[nodiscard]] bool storeWord(Table& table, int i, std::string&& word)
{
    char* longer = static_cast<char*>(std::realloc(table.line.get(), table.lineSize + word.size()));
    if (!longer)
        return false;
    (void)table.line.release();
    table.line.reset(longer);
    const std::size_t at = offsetOf(table, i);
    std::memmove(longer + at + word.size(), longer + at, table.lineSize - at);
    word.copy(longer + at, word.size());
    table.lineSize += word.size();
    table.storedInBlock[i / blockSize] += word.size();
    table.keys[i] = std::move(word);
    return true;
}

// --- The dialogue.

// The white space of the classic locale, the one the program reads in.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the next word into word as `in >> word` does: white space skipped,
// then every byte up to the next white space, which stays in the input; at
// the end of the input with no word, in fails. It reads from the stream's
// buffer itself: `>>` looks up the locale's character classes for every
// word, a cost that a batch of short words pays over and over.
bool readWord(std::istream& in, std::string& word)
{
    const std::istream::sentry ok(in); // skips the white space
    if (!ok)
        return false;
    word.clear();
    std::streambuf& buffer = *in.rdbuf();
    try {
        for (auto c = buffer.sgetc();; c = buffer.snextc()) {
            if (std::char_traits<char>::eq_int_type(c, std::char_traits<char>::eof())) {
                in.setstate(std::ios::eofbit);
                break;
            }
            const char byte = std::char_traits<char>::to_char_type(c);
            if (isSpace(byte))
                break;
            word += byte;
        }
    } catch (...) {
        // As `>>` does: a failure inside the read goes on to the caller if the
        // stream lets exceptions through, and leaves the stream bad if not.
        if (in.exceptions() & std::ios::badbit)
            throw;
        in.setstate(std::ios::badbit);
        return false;
    }
    return true;
}

// Asks until the answer is a bucket count from 1 to maxBuckets whose table
// fits in memory, and returns it with the table built; returns 0 when the
// input ends first, or the output fails.
int readBucketCount(std::istream& in, std::ostream& out, Table& table)
{
    for (;;) {
        put(out, sizePrompt);
        // Reading on after the output is lost would take answers unanswered.
        if (!out)
            return 0;
        // Skipping white space first tells the end of the input apart from an
        // answer that is not a number.
        in >> std::ws;
        if (!in || in.eof())
            return 0;
        int M = 0;
        if (!(in >> M) || M < 1 || M > maxBuckets) {
            put(out, sizeError);
            putNumber(out, maxBuckets);
            put(out, ".\n");
        } else if (buildTable(table, M)) {
            return M;
        } else {
            put(out, memoryError);
            putNumber(out, M);
            put(out, " buckets.\n");
        }
        // Clear the wrong answer's failure but keep the end of the input: at a
        // terminal, reading on past it would wait for input that is not coming.
        in.clear(in.rdstate() & ~std::ios::failbit);
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
}

// The dialogue up to the end of the input; returns its exit status.
int practise(std::istream& in, std::ostream& out)
{
    Table table;
    const int M = readBucketCount(in, out, table);
    if (M == 0)
        return 1;
    put(out, rangeReport);
    putNumber(out, M - 1);
    out.put('\n');

    std::string myWord;
    // What is written before the next word is read: the prompt, after a
    // refusal's report. It goes out in one stream call, not six: each call
    // costs a sentry and a virtual call, which a batch of refusals pays at
    // every word.
    std::string pending(wordPrompt);
    for (;;) {
        put(out, pending);
        // Reading on after the output is lost would drop words unreported.
        if (!out)
            return 1;
        // The end of the input is how a batch or a Ctrl-D ends the practice;
        // a word too long for memory leaves the input bad instead.
        if (!readWord(in, myWord))
            return in.bad() ? 1 : 0;

        const int bucketId = myHash(myWord, M);
        pending.assign(hashReport);
        appendNumber(pending, bucketId);
        pending += '\n';

        const std::string& bucket = table.keys[bucketId];
        if (bucket.empty()) {
            if (!storeWord(table, bucketId, std::move(myWord)))
                return 1;
            put(out, pending);
            put(out, std::string_view(table.line.get(), table.lineSize));
            pending.assign(wordPrompt);
        } else {
            pending += abortReport;
            pending += myWord;
            pending += collidesReport;
            pending += bucket;
            pending += '\n';
            pending += wordPrompt;
        }
    }
}

} // namespace

int runDialogue(std::istream& in, std::ostream& out)
{
    put(out, banner);
    int status = 1;
    // Memory running out mid-turn ends the practice here, the one place that
    // catches it: what was written stays whole, and the exit status says so.
    // Only streams driven in-process get here, as in the tests: the program
    // itself ends in the allocation that runs short, since throwing would need
    // memory of its own.
    try {
        status = practise(in, out);
    } catch (const std::bad_alloc&) {
        status = 1;
    }
    // The shell's prompt should not start behind ours.
    out << '\n' << std::flush;
    return out ? status : 1;
}
