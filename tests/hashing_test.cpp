#include "hashing.h"

#include <gtest/gtest.h>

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
        {"a", 10, 7},   {"a", 7, 6},     {"AA", 10, 0},  {"AA", 7, 4},
        {"aAA", 10, 7}, {"aAA", 7, 3},   {"abc", 10, 4}, {"abc", 7, 0},
        {"cat", 10, 2}, {"cat", 7, 4},
        // a sum below M comes back unchanged, an exact multiple gives 0
        {"a", 100, 97}, {"AA", 5, 0},    {"AA", 13, 0},
        // one bucket, and the empty text
        {"cat", 1, 0},  {"\xff", 1, 0},  {"", 1, 0},     {"", 7, 0}, {"", 1000000, 0},
        // bytes above 0x7F count -128 to -1 and still land inside the table
        {"\xc3\xa9", 10, 2}, {"\xff", 10, 9}, {"\x80", 1000000, 999872},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, myHash(c.s, c.M)) << '"' << c.s << "\" M=" << c.M;
}

TEST(MyHash, IgnoresTheOrderOfCharacters)
{
    EXPECT_EQ(myHash("ab", 10), myHash("ba", 10));
    EXPECT_EQ(myHash("listen", 97), myHash("silent", 97));
}

TEST(MyHash, StaysInRangeForEveryByte)
{
    for (int M : {1, 2, 7, 10, 1000, 1000000})
        for (int byte = 0; byte < 256; ++byte) {
            const std::string s(3, static_cast<char>(byte));
            const int id = myHash(s, M);
            EXPECT_TRUE(id >= 0 && id < M) << "byte " << byte << " M=" << M << " gave " << id;
        }
}

// These sums no longer fit in 32 bits, one above and one below.
TEST(MyHash, AddsLongWordsExactly)
{
    EXPECT_EQ(127, myHash(std::string(20000001, '\x7f'), 1000));
    EXPECT_EQ(872, myHash(std::string(20000001, '\x80'), 1000));
}

} // namespace
