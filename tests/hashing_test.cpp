#include "hashing.h"
#include "tests/support/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct HashCase {
    std::string s;
    int M;
    int expected;
};

// Worked values, the edges of the range, and words whose byte sum is negative.
TEST(MyHash, MapsWordsToTheirBuckets)
{
    const std::vector<HashCase> cases = {
        { "a", 10, 7 },
        { "a", 7, 6 },
        { "AA", 10, 0 },
        { "AA", 7, 4 },
        { "aAA", 10, 7 },
        { "aAA", 7, 3 },
        { "abc", 10, 4 },
        { "abc", 7, 0 },
        { "cat", 10, 2 },
        { "cat", 7, 4 },
        // a sum below M comes back unchanged, an exact multiple gives 0
        { "a", 100, 97 },
        { "AA", 5, 0 },
        { "AA", 13, 0 },
        // one bucket, and the empty text
        { "cat", 1, 0 },
        { "\xff", 1, 0 },
        { "", 1, 0 },
        { "", 7, 0 },
        { "", 1000000, 0 },
        // bytes above 0x7F count -128 to -1 and still land inside the table
        { "\xc3\xa9", 10, 2 },
        { "\xff", 10, 9 },
        { "\x80", 1000000, 999872 },
    };
    // One message for all the cases that fail: a fault in the sum fails most.
    std::string wrong;
    for (const auto& c : cases)
        if (const int id = myHash(c.s, c.M); id != c.expected)
            wrong += "\n  \"" + escaped(c.s) + "\" M=" + std::to_string(c.M) + ": "
                + std::to_string(c.expected) + " expected, " + std::to_string(id) + " given";
    EXPECT_TRUE(wrong.empty()) << "myHash differs on" << wrong;
}

TEST(MyHash, IgnoresTheOrderOfCharacters)
{
    EXPECT_EQ(myHash("ab", 10), myHash("ba", 10));
    EXPECT_EQ(myHash("listen", 97), myHash("silent", 97));
}

TEST(MyHash, StaysInRangeForEveryByte)
{
    for (int M : { 1, 2, 7, 10, 1000, 1000000 })
        for (int byte = 0; byte < 256; ++byte) {
            const std::string s(3, static_cast<char>(byte));
            const int id = myHash(s, M);
            EXPECT_TRUE(id >= 0 && id < M) << "byte " << byte << " M=" << M << " gave " << id;
            // One byte out of range tells it; the others would repeat it.
            if (HasFailure())
                return;
        }
}

// These sums no longer fit in 32 bits, one above and one below.
TEST(MyHash, AddsLongWordsExactly)
{
    EXPECT_EQ(127, myHash(std::string(20000001, '\x7f'), 1000));
    EXPECT_EQ(872, myHash(std::string(20000001, '\x80'), 1000));
}

struct Folded {
    std::uint32_t sum;
    std::string trace;
    std::vector<std::string> flushed; // the trace as it stood at each flush
};

// Standard output's buffer while fold runs, which notes every flush.
class Recording : public std::stringbuf {
public:
    std::vector<std::string> flushed;

protected:
    int sync() override
    {
        flushed.push_back(str());
        return 0;
    }
};

// Runs fold with standard output captured.
Folded foldCapturing(const std::string& s)
{
    Recording captured;
    std::streambuf* const saved = std::cout.rdbuf(&captured);
    const std::uint32_t sum = fold(s);
    std::cout.rdbuf(saved);
    return { sum, captured.str(), captured.flushed };
}

std::string traceLine(const std::string& c, unsigned shift, std::uint32_t value)
{
    return "  fold(): shift " + c + " by " + std::to_string(shift)
        + " bits = " + std::to_string(value) + "\n";
}

TEST(Fold, TracesEachCharacterOfAWord)
{
    const Folded f = foldCapturing("abc");
    EXPECT_EQ(6513249u, f.sum);
    EXPECT_EQ(
        traceLine("a", 0, 97) + traceLine("b", 8, 25088) + traceLine("c", 16, 6488064), f.trace);
}

// Each line is on the screen before the next character is folded.
TEST(Fold, FlushesAfterEveryTraceLine)
{
    const std::string a = traceLine("a", 0, 97);
    const std::vector<std::string> flushed = { a, a + traceLine("b", 8, 25088) };
    EXPECT_EQ(flushed, foldCapturing("ab").flushed);
}

TEST(Fold, ReturnsZeroSilentlyForTheEmptyText)
{
    const Folded f = foldCapturing("");
    EXPECT_EQ(0u, f.sum);
    EXPECT_EQ("", f.trace);
    EXPECT_TRUE(f.flushed.empty());
}

TEST(Fold, StartsAFreshNumberEveryFourCharacters)
{
    const Folded f = foldCapturing("abcde");
    EXPECT_EQ(0x64636261u + 101u, f.sum);
    EXPECT_TRUE(f.trace.ends_with(traceLine("d", 24, 0x64000000u) + traceLine("e", 0, 101)))
        << f.trace;
}

TEST(Fold, SignExtendsHighBytesBeforeShifting)
{
    const Folded f = foldCapturing("a\xe9");
    EXPECT_EQ(97u + 0xFFFFE900u, f.sum);
    EXPECT_EQ(traceLine("a", 0, 97) + traceLine("\xe9", 8, 0xFFFFE900u), f.trace);
}

TEST(Fold, WritesControlBytesRaw)
{
    const std::string nul(1, '\0');
    EXPECT_EQ(traceLine("\t", 0, 9) + traceLine(nul, 8, 0), foldCapturing("\t" + nul).trace);
}

TEST(Fold, WrapsAroundOnLongTexts)
{
    // 0x7F at position 3 contributes 0x7F000000; three of them pass 2^32.
    EXPECT_EQ(0x7D000000u, foldCapturing(std::string("\0\0\0\x7f\0\0\0\x7f\0\0\0\x7f", 12)).sum);
    // Four 0xFF bytes add 0xFFFFFFFF + 0xFFFFFF00 + 0xFFFF0000 + 0xFF000000.
    EXPECT_EQ(static_cast<std::uint32_t>(0xFEFEFEFFull * 1000),
        foldCapturing(std::string(4000, '\xff')).sum);
}

} // namespace
