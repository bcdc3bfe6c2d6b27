// The fuzz target's oracle: every promise it keeps must be told broken by a
// transcript that breaks it, or the fuzzer would pass any dialogue.
#include "fuzz/promises.h"
#include "tests/expected.h"
#include "tests/in_process.h"
#include "tests/support/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace expected;

// Returns text with its one occurrence of from replaced by to, or "" when
// from does not occur in it once.
std::string replaced(const std::string& text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    if (at == std::string::npos || text.find(from, at + 1) != std::string::npos)
        return "";
    return std::string(text).replace(at, from.size(), to);
}

TEST(BrokenPromise, KeepsEveryTranscriptOfTheDialogue)
{
    for (const std::string input : { "", "0\n", "x\n3\n", "10\na\nAA\naAA\n", "12abc\n",
             "1\ncat\ncat\n", "2\n\xff\xfe z\n" }) {
        const InProcessRun t = runInProcess(input);
        EXPECT_STREQ(nullptr, brokenPromise(input, t.output, t.status)) << escaped(input);
    }
}

TEST(BrokenPromise, TellsEachPromiseBroken)
{
    const std::string twoWords = "10\na\nAA\n";
    const std::string stored = opening(10) + wordPrompt + hashLine(7)
        + tableLine(10, { { 7, "a" } }) + wordPrompt + hashLine(0);
    const struct {
        const char* broken;
        std::string input;
        std::string output;
        int status = 0;
    } cases[] = {
        { "the bucket lies in the table", "10\na\n",
            opening(10) + wordPrompt + hashLine(10) + tableLine(11, { { 10, "a" } }) + wordPrompt
                + "\n" },
        { "a refusal names the stored word", exampleInput,
            replaced(exampleOutput, "collides with a\n", "collides with AA\n") },
        { "no other bucket changes", twoWords,
            stored + tableLine(10, { { 0, "AA" } }) + wordPrompt + "\n" },
        { "the table line has exactly M buckets", twoWords,
            stored + tableLine(11, { { 0, "AA" }, { 7, "a" } }) + wordPrompt + "\n" },
        { "the table line has exactly M buckets", twoWords,
            stored + tableLine(9, { { 0, "AA" }, { 7, "a" } }) + wordPrompt + "\n" },
        { "no word is lost or made up", twoWords,
            opening(10) + wordPrompt + hashLine(7) + tableLine(10, { { 7, "a" } }) + wordPrompt
                + "\n" },
        { "no word is lost or made up", "10\na\n", runInProcess("10\na\nb\n").output },
        { "an input that ends after the table succeeds", twoWords, runInProcess(twoWords).output,
            1 },
        { "an input that ends before the table fails", "", banner + sizePrompt + "\n", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.broken);
        ASSERT_NE("", c.output) << "the case's transcript is not made";
        EXPECT_STREQ(c.broken, brokenPromise(c.input, c.output, c.status));
    }
}

TEST(KeepPromises, AbortsOnABrokenPromise)
{
    const std::string output = opening(10) + wordPrompt + hashLine(10) + wordPrompt + "\n";
    EXPECT_DEATH(
        keepPromises("10\na\n", output, 0), "broken promise: the bucket lies in the table");
}

} // namespace
