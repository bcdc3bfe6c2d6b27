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

void appendNumber(std::string& s, int n)
{
    char digits[std::numeric_limits<int>::digits10 + 2];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    s.append(digits, end);
}

// --- The table: M buckets, and the line that lists them.

// Where bucket i starts in the table line: every bucket before it holds its
// word, if any, and a separator.
std::size_t offsetOf(const std::string* keys, int i)
{
    std::size_t offset = static_cast<std::size_t>(i) * separator.size();
    for (int j = 0; j < i; ++j)
        offset += keys[j].size();
    return offset;
}

void freeMemory(void* p) { std::free(p); }

// The table line as last written: a cache of keys, so that storing a word
// splices it in at its bucket instead of listing all M buckets again. It
// lives in memory from malloc, so that realloc can grow it in place.
using Line = std::unique_ptr<char, decltype(&freeMemory)>;

// Returns whether M empty buckets and their table line of lineSize bytes fit
// in memory; if so, keys and line hold them. A count the machine cannot hold
// is a wrong answer like any other, so nothing here may throw.
bool buildTable(int M, std::unique_ptr<std::string[]>& keys, Line& line, std::size_t& lineSize)
{
    lineSize = static_cast<std::size_t>(M) * separator.size() + 1;
    keys.reset(new (std::nothrow) std::string[static_cast<std::size_t>(M)]);
    line.reset(static_cast<char*>(std::malloc(lineSize)));
    if (!keys || !line) {
        keys.reset();
        line.reset();
        return false;
    }
    for (std::size_t at = 0; at + 1 < lineSize; at += separator.size())
        separator.copy(line.get() + at, separator.size());
    line.get()[lineSize - 1] = '\n';
    return true;
}

// Stores word in the empty bucket i, and in the table line before that
// bucket's separator. Returns false when the longer line does not fit in
// memory: the practice cannot go on then.
[[nodiscard]] bool storeWord(
    std::string* keys, int i, const std::string& word, Line& line, std::size_t& lineSize)
{
    char* longer = static_cast<char*>(std::realloc(line.get(), lineSize + word.size()));
    if (!longer)
        return false;
    (void)line.release();
    line.reset(longer);
    const std::size_t at = offsetOf(keys, i);
    std::memmove(longer + at + word.size(), longer + at, lineSize - at);
    word.copy(longer + at, word.size());
    lineSize += word.size();
    keys[i] = word;
    return true;
}

// --- The dialogue.

// Asks until the answer is a bucket count from 1 to maxBuckets whose table
// fits in memory, and returns it with the table built; returns 0 when the
// input ends first.
int readBucketCount(std::istream& in, std::ostream& out, std::unique_ptr<std::string[]>& keys,
    Line& line, std::size_t& lineSize)
{
    for (;;) {
        put(out, sizePrompt);
        // Skipping white space first tells the end of the input apart from an
        // answer that is not a number.
        in >> std::ws;
        if (!in || in.eof())
            return 0;
        int M = 0;
        if (!(in >> M) || M < 1 || M > maxBuckets)
            out << sizeError << maxBuckets << ".\n";
        else if (buildTable(M, keys, line, lineSize))
            return M;
        else
            out << memoryError << M << " buckets.\n";
        // Only the wrong answer is forgotten: at a terminal, reading on past
        // the end of the input would wait for input that is not coming.
        in.clear(in.rdstate() & ~std::ios::failbit);
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
}

// The dialogue up to the end of the input; returns its exit status.
int practise(std::istream& in, std::ostream& out)
{
    std::unique_ptr<std::string[]> keys;
    Line line(nullptr, freeMemory);
    std::size_t lineSize = 0;
    const int M = readBucketCount(in, out, keys, line, lineSize);
    if (M == 0)
        return 1;
    out << rangeReport << M - 1 << '\n';

    std::string myWord;
    std::string reply; // one turn's report, so that it goes out in one call
    for (;;) {
        put(out, wordPrompt);
        // Reading on after the output is lost would drop words unreported.
        if (!out)
            return 1;
        // The end of the input is how a batch or a Ctrl-D ends the practice;
        // a word too long for memory leaves the input bad instead.
        if (!(in >> myWord))
            return in.bad() ? 1 : 0;

        const int bucketId = myHash(myWord, M);
        reply.assign(hashReport);
        appendNumber(reply, bucketId);
        reply += '\n';

        const std::string& bucket = keys[bucketId];
        if (bucket.empty()) {
            if (!storeWord(keys.get(), bucketId, myWord, line, lineSize))
                return 1;
            put(out, reply);
            put(out, std::string_view(line.get(), lineSize));
        } else {
            reply += abortReport;
            reply += myWord;
            reply += collidesReport;
            reply += bucket;
            reply += '\n';
            put(out, reply);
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
