#include "dialogue.h"

#include "hashing.h"

#include <charconv>
#include <istream>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view banner = "Hash Table - String Folding (Practice)\n";
constexpr std::string_view sizePrompt
    = "Enter an INTEGER SIZE for your hash table (# of buckets): ";
constexpr std::string_view sizeError = "The number of buckets must be a whole number from 1 to ";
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

// Asks until the answer is a bucket count from 1 to maxBuckets and returns it;
// returns 0 when the input ends first.
int readBucketCount(std::istream& in, std::ostream& out)
{
    for (;;) {
        put(out, sizePrompt);
        // Skipping white space first tells the end of the input apart from an
        // answer that is not a number.
        in >> std::ws;
        if (!in || in.eof())
            return 0;
        int M = 0;
        if (in >> M && M >= 1 && M <= maxBuckets)
            return M;
        out << sizeError << maxBuckets << ".\n";
        in.clear();
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
}

// Where bucket i starts in the table line: every bucket before it holds its
// word, if any, and a separator.
std::size_t offsetOf(const std::vector<std::string>& keys, int i)
{
    std::size_t offset = static_cast<std::size_t>(i) * separator.size();
    for (int j = 0; j < i; ++j)
        offset += keys[j].size();
    return offset;
}

} // namespace

int runDialogue(std::istream& in, std::ostream& out)
{
    put(out, banner);
    const int M = readBucketCount(in, out);
    if (M == 0) {
        // The shell's prompt should not start behind ours.
        out << '\n' << std::flush;
        return 1;
    }
    out << rangeReport << M - 1 << '\n';

    std::vector<std::string> keys(M);
    // The table line as last written: a cache of keys, so that storing a word
    // splices it in at its bucket instead of rendering all M buckets again.
    std::string tableLine;
    tableLine.reserve(M * separator.size() + 1);
    for (int i = 0; i < M; ++i)
        tableLine += separator;
    tableLine += '\n';

    std::string myWord;
    std::string reply; // one turn's report, so that it goes out in one call
    for (;;) {
        put(out, wordPrompt);
        // Reading on after the output is lost would drop words unreported.
        if (!out)
            return 1;
        if (!(in >> myWord))
            break;

        const int bucketId = myHash(myWord, M);
        reply.assign(hashReport);
        appendNumber(reply, bucketId);
        reply += '\n';

        std::string& bucket = keys[bucketId];
        if (bucket.empty()) {
            bucket = myWord;
            tableLine.insert(offsetOf(keys, bucketId), myWord);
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

    // End of input is how a batch or a Ctrl-D ends the practice.
    out << '\n' << std::flush;
    return out ? 0 : 1;
}
