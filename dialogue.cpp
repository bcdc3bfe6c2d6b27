#include "dialogue.h"

#include "hashing.h"

#include <charconv>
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

// Asks until the answer is a bucket count from 1 to maxBuckets whose table
// fits in memory, and returns it with keys holding that many empty buckets;
// returns 0 when the input ends first.
int readBucketCount(std::istream& in, std::ostream& out, std::unique_ptr<std::string[]>& keys)
{
    for (;;) {
        put(out, sizePrompt);
        // Skipping white space first tells the end of the input apart from an
        // answer that is not a number.
        in >> std::ws;
        if (!in || in.eof())
            return 0;
        int M = 0;
        if (!(in >> M) || M < 1 || M > maxBuckets) {
            out << sizeError << maxBuckets << ".\n";
        } else {
            // A count the machine cannot hold is a wrong answer like any
            // other, so this one allocation must not throw.
            keys.reset(new (std::nothrow) std::string[static_cast<std::size_t>(M)]);
            if (keys)
                return M;
            out << memoryError << M << " buckets.\n";
        }
        in.clear();
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
}

// Where bucket i starts in the table line: every bucket before it holds its
// word, if any, and a separator.
std::size_t offsetOf(const std::string* keys, int i)
{
    std::size_t offset = static_cast<std::size_t>(i) * separator.size();
    for (int j = 0; j < i; ++j)
        offset += keys[j].size();
    return offset;
}

// The dialogue up to the end of the input; returns its exit status.
int practise(std::istream& in, std::ostream& out)
{
    std::unique_ptr<std::string[]> keys;
    const int M = readBucketCount(in, out, keys);
    if (M == 0)
        return 1;

    // The table line as last written: a cache of keys, so that storing a word
    // splices it in at its bucket instead of rendering all M buckets again.
    std::string tableLine;
    tableLine.reserve(M * separator.size() + 1);
    for (int i = 0; i < M; ++i)
        tableLine += separator;
    tableLine += '\n';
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

        std::string& bucket = keys[bucketId];
        if (bucket.empty()) {
            bucket = myWord;
            tableLine.insert(offsetOf(keys.get(), bucketId), myWord);
            put(out, reply);
            put(out, tableLine);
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
    try {
        status = practise(in, out);
    } catch (const std::bad_alloc&) {
        status = 1;
    }
    // The shell's prompt should not start behind ours.
    out << '\n' << std::flush;
    return out ? status : 1;
}
