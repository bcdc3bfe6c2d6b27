/*
 * Checks sameText's verdict on differing and equal texts, and its message where they differ. It is
 * called directly, so that an expected failure is a value to inspect and does not fail the test.
 */
#include "tests/support/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Most program tests compare their output through sameText: it must see every
// byte, and say where the texts part.
TEST(SameText, FailsWhereverTheTextsDiffer)
{
    // The last three cases end one text early: the difference is then at the shorter one's length,
    // 0 when it is empty.
    const struct {
        const char* expected;
        const char* actual;
        const char* said;
    } cases[] = {
        { "abcd", "abXd", "differ from byte 2 (lengths 4 and 4)" },
        { "abc\n", "abc ", "differ from byte 3 (lengths 4 and 4)" },
        { "abc", "abcd", "differ from byte 3 (lengths 3 and 4)" },
        { "abcd", "abc", "differ from byte 3 (lengths 4 and 3)" },
        { "", "a", "differ from byte 0 (lengths 0 and 1)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.expected) + " against " + c.actual);
        const testing::AssertionResult r = sameText("want", "got", c.expected, c.actual);
        EXPECT_FALSE(r);
        EXPECT_TRUE(std::string(r.message()).find(c.said) != std::string::npos)
            << "it says: " << r.message();
    }
}

TEST(SameText, PassesOnEqualTexts)
{
    // The explicit length 3 keeps the bytes from the NUL on, and the copy gives the second
    // argument its own storage.
    for (const std::string& text : { std::string(), std::string("abc"), std::string("a\0b", 3) })
        EXPECT_TRUE(sameText("want", "got", text, std::string(text))) << escaped(text);
}

} // namespace
