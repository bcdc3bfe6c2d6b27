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

// Returns text up to the end of its first occurrence of part, or "" when part
// does not occur in it.
std::string cutAfter(const std::string& text, const std::string& part)
{
    const std::size_t at = text.find(part);
    return at == std::string::npos ? "" : text.substr(0, at + part.size());
}

TEST(BrokenPromise, KeepsEveryTranscriptOfTheDialogue)
{
    for (const std::string input : { "", "0\n", "x\n3\n", "10\na\nAA\naAA\n", "12abc\n",
             "1\ncat\ncat\n", "2\n\xff\xfe z\n", "10\r\na\tAA\vb\fc d\r\n" }) {
        const InProcessRun t = runInProcess(input);
        EXPECT_STREQ(nullptr, brokenPromise(input, t.output, t.status)) << escaped(input);
    }
}

// One wrong transcript for each promise, and for each way of breaking the
// promises that have more than one.
TEST(BrokenPromise, TellsEachPromiseBroken)
{
    const std::string oneWord = "10\na\n";
    const std::string twoWords = "10\na\nAA\n";
    const std::string stored = opening(10) + wordPrompt + hashLine(7)
        + tableLine(10, { { 7, "a" } }) + wordPrompt + hashLine(0);
    const std::string example = exampleOutput;
    const struct {
        const char* broken;
        std::string input;
        std::string output;
        int status = 0;
    } cases[] = {
        // The start, up to the table.
        { "the banner comes first", exampleInput, replaced(example, banner, "Hash Table\n") },
        { "the size prompt comes next", exampleInput,
            replaced(example, sizePrompt, "Enter a size: ") },
        { "an input that ends before the table fails", "", banner + sizePrompt + "\n", 0 },
        { "a usable size is announced", exampleInput,
            replaced(example, rangeReport, "Buckets from zero to ") },
        { "the announced table is usable", exampleInput,
            replaced(example, "zero to 9\n", "zero to 1000000\n") },
        { "the announced table is usable", exampleInput,
            replaced(example, "zero to 9\n", "zero to 09\n") },
        // Too many digits for any count, which UBSan would find overflowing.
        { "the announced table is usable", exampleInput,
            replaced(example, "zero to 9\n", "zero to 99999999999999999999\n") },
        // Each turn.
        { "each turn starts with the prompt", oneWord,
            opening(10) + hashLine(7) + tableLine(10, { { 7, "a" } }) + wordPrompt + "\n" },
        { "each word read is reported", oneWord,
            opening(10) + wordPrompt + "Hashed to 7\n" + tableLine(10, { { 7, "a" } }) + wordPrompt
                + "\n" },
        { "the bucket lies in the table", oneWord,
            opening(10) + wordPrompt + hashLine(10) + tableLine(11, { { 10, "a" } }) + wordPrompt
                + "\n" },
        { "the bucket lies in the table", "10\nAA\n",
            opening(10) + wordPrompt + hashReport + "\n" + tableLine(10, { { 0, "AA" } })
                + wordPrompt + "\n" },
        { "the bucket lies in the table", oneWord,
            opening(10) + wordPrompt + "Your key word hashed to -3\n"
                + tableLine(10, { { 7, "a" } }) + wordPrompt + "\n" },
        // A refusal.
        { "a refusal names two words", exampleInput,
            replaced(example, "aAA collides with a\n", "aAA collides\n") },
        { "a refusal names two words", exampleInput, cutAfter(example, "collides with a") },
        { "a refusal names the stored word", exampleInput,
            replaced(example, "collides with a\n", "collides with AA\n") },
        { "a refusal names the stored word", oneWord,
            opening(10) + wordPrompt + hashLine(7) + abortLine("a", "") + wordPrompt + "\n" },
        { "a refused word hashes to its bucket", "10\na\nAA\nb\n",
            replaced(example, "Abort - aAA", "Abort - b") },
        // A word stored.
        { "a stored word lists the table", oneWord,
            opening(10) + wordPrompt + hashLine(7) + ", , , , , , , a, , , " },
        { "no other bucket changes", twoWords,
            stored + tableLine(10, { { 0, "AA" } }) + wordPrompt + "\n" },
        { "the table line has exactly M buckets", twoWords,
            stored + tableLine(11, { { 0, "AA" }, { 7, "a" } }) + wordPrompt + "\n" },
        { "the table line has exactly M buckets", twoWords,
            stored + tableLine(9, { { 0, "AA" }, { 7, "a" } }) + wordPrompt + "\n" },
        { "a word is stored in an empty bucket", "10\na\naAA\n",
            opening(10) + wordPrompt + hashLine(7) + tableLine(10, { { 7, "a" } }) + wordPrompt
                + hashLine(7) + tableLine(10, { { 7, "aAA" } }) + wordPrompt + "\n" },
        // Bucket 7 listed empty.
        { "a word is stored in an empty bucket", oneWord,
            opening(10) + wordPrompt + hashLine(7) + tableLine(10, { { 7, "" } }) + wordPrompt
                + "\n" },
        { "a stored word hashes to its bucket", oneWord,
            opening(10) + wordPrompt + hashLine(6) + tableLine(10, { { 6, "a" } }) + wordPrompt
                + "\n" },
        // The end, and the words against the input.
        { "an input that ends after the table succeeds", twoWords, runInProcess(twoWords).output,
            1 },
        { "no word is lost or made up", twoWords,
            opening(10) + wordPrompt + hashLine(7) + tableLine(10, { { 7, "a" } }) + wordPrompt
                + "\n" },
        { "no word is lost or made up", oneWord, runInProcess("10\na\nb\n").output },
        { "no word is lost or made up", "", runInProcess("1\na\n").output },
        // Only the first word may share its token with the count.
        { "no word is lost or made up", "10\na\nxAA\n", runInProcess(twoWords).output },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.broken);
        ASSERT_NE("", c.output) << "the case's transcript is not made";
        EXPECT_STREQ(c.broken, brokenPromise(c.input, c.output, c.status)) << escaped(c.output);
    }
}

TEST(KeepPromises, AbortsOnABrokenPromise)
{
    const std::string output = opening(10) + wordPrompt + hashLine(10) + wordPrompt + "\n";
    EXPECT_DEATH(
        keepPromises("10\na\n", output, 0), "broken promise: the bucket lies in the table");
}

} // namespace
