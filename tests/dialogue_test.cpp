#include "dialogue.h"
#include "tests/expected.h"
#include "tests/in_process.h"
#include "tests/inputs.h"
#include "tests/support/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <locale>
#include <new>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace expected;

// An input, the whole transcript it must give, and the exit status.
struct Case {
    const char* what;
    std::string input;
    std::string output;
    int status = 0;
};

// Checks each case's transcript and status, run in-process.
void expectTranscripts(const std::vector<Case>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const InProcessRun t = runInProcess(c.input);
        EXPECT_EQ(c.status, t.status);
        EXPECT_PRED_FORMAT2(sameText, c.output, t.output);
    }
}

TEST(RunDialogue, WritesTheExampleSessionByteForByte)
{
    const InProcessRun t = runInProcess(exampleInput);
    EXPECT_EQ(0, t.status);
    EXPECT_PRED_FORMAT2(sameText, exampleOutput, t.output);
}

// --- Collisions: first come, first served, and the table never changes.

TEST(RunDialogue, RefusesEveryWordWhoseBucketIsTaken)
{
    expectTranscripts({
        { "the same word twice", "10\ncat\ncat\n",
            opening(10) + wordPrompt + hashLine(2) + tableLine(10, { { 2, "cat" } }) + wordPrompt
                + hashLine(2) + abortLine("cat", "cat") + wordPrompt + "\n" },
        { "an anagram, which names the first word", "5\nab\nba\n",
            opening(5) + wordPrompt + hashLine(0) + tableLine(5, { { 0, "ab" } }) + wordPrompt
                + hashLine(0) + abortLine("ba", "ab") + wordPrompt + "\n" },
        { "one bucket: only the first word is stored", "1\nx\ny\nzz\n",
            opening(1) + wordPrompt + hashLine(0) + "x, \n" + wordPrompt + hashLine(0)
                + abortLine("y", "x") + wordPrompt + hashLine(0) + abortLine("zz", "x") + wordPrompt
                + "\n" },
        // a, b hash to 1 and 0 in two buckets; c and d find them taken.
        { "a full table", "2\na\nb\nc\nd\n",
            opening(2) + wordPrompt + hashLine(1) + tableLine(2, { { 1, "a" } }) + wordPrompt
                + hashLine(0) + tableLine(2, { { 0, "b" }, { 1, "a" } }) + wordPrompt + hashLine(1)
                + abortLine("c", "a") + wordPrompt + hashLine(0) + abortLine("d", "b") + wordPrompt
                + "\n" },
    });
}

// --- The table line: every bucket, stored or not, with its separator.

TEST(RunDialogue, ListsEveryBucketWithItsSeparator)
{
    expectTranscripts({
        { "a in 5 buckets", "5\na\n",
            opening(5) + wordPrompt + hashLine(2) + ", , a, , , \n" + wordPrompt + "\n" },
        { "cat in 10 buckets", "10\ncat\n",
            opening(10) + wordPrompt + hashLine(2) + ", , cat, , , , , , , , \n" + wordPrompt
                + "\n" },
    });
}

// A word of k bytes 0xFF sums to -k and so lands in bucket M - k. Stores on
// both sides of the edges between blocks of running sums, at the very top
// and in a last, partial block of the table, in an order that makes every
// running sum count. The blocks are those the core was built with.
TEST(RunDialogue, ListsEveryStoreWhereverItLandsInABigTable)
{
    constexpr int block = HASH_PRACTICE_BLOCK_SIZE;
    constexpr int M = std::min(2 * block + block / 2 + 1, maxBuckets);
    std::string input = std::to_string(M) + "\n";
    std::string want = opening(M);
    std::vector<std::pair<int, std::string>> stored;
    for (int bucket : { M - 1, 0, block - 1, block, 2 * block - 1, 2 * block, 2 * block + block / 4,
             1, block / 2, M - 2 }) {
        const bool taken = std::any_of(
            stored.begin(), stored.end(), [&](const auto& s) { return s.first == bucket; });
        if (bucket < 0 || bucket >= M || taken)
            continue;
        const std::string word(static_cast<std::size_t>(M - bucket), '\xff');
        input += word + "\n";
        stored.emplace_back(bucket, word);
        want += wordPrompt + hashLine(bucket) + tableLine(M, stored);
    }
    const InProcessRun t = runInProcess(input);
    EXPECT_EQ(0, t.status);
    EXPECT_PRED_FORMAT2(sameText, want + wordPrompt + "\n", t.output);
}

// --- Words are taken one per turn, wherever the line breaks fall.

TEST(RunDialogue, TakesWordsFromTheSizeLineAndFromOneLine)
{
    const std::string output = opening(3) + wordPrompt + hashLine(0) + "cat, , , \n" + wordPrompt
        + hashLine(1) + "cat, a, , \n" + wordPrompt + "\n";
    expectTranscripts({
        { "a word on the size line", "3 cat\na\n", output },
        { "two words on one line", "3\ncat a\n", output },
    });
}

TEST(RunDialogue, SeparatesWordsByEveryKindOfWhiteSpace)
{
    expectTranscripts({
        { "CR LF", "10\r\na\r\nAA\r\naAA\r\n", exampleOutput },
        { "blank, tab, vertical tab, form feed", " \t10\va\fAA\taAA", exampleOutput },
    });
}

// Each of the six bytes alone between two words ends the first.
TEST(RunDialogue, EndsAWordAtEveryWhiteSpaceByte)
{
    const std::string twoStored = opening(10) + wordPrompt + hashLine(7)
        + tableLine(10, { { 7, "a" } }) + wordPrompt + hashLine(0)
        + tableLine(10, { { 0, "AA" }, { 7, "a" } }) + wordPrompt + "\n";
    for (const char space : { ' ', '\t', '\n', '\v', '\f', '\r' }) {
        SCOPED_TRACE(escaped(std::string(1, space)));
        const InProcessRun t = runInProcess("10\na" + std::string(1, space) + "AA\n");
        EXPECT_EQ(0, t.status);
        EXPECT_PRED_FORMAT2(sameText, twoStored, t.output);
    }
}

TEST(RunDialogue, KeepsHighAndControlBytesInTheWord)
{
    const std::string nul("a\0b", 3); // 97 + 0 + 98 = 195
    expectTranscripts({
        { "bytes above 0x7F", "10\n\xc3\xa9\n",
            opening(10) + wordPrompt + hashLine(2) + ", , \xc3\xa9, , , , , , , , \n" + wordPrompt
                + "\n" },
        { "a NUL byte", "10\n" + nul + "\n",
            opening(10) + wordPrompt + hashLine(5) + tableLine(10, { { 5, nul } }) + wordPrompt
                + "\n" },
    });
}

// --- The bucket count: asked again until it is usable.

TEST(RunDialogue, AsksAgainForAnUnusableBucketCount)
{
    const std::vector<std::string> unusable = {
        "abc",
        "0",
        "-3",
        "1000001",
        "2147483648",
        "99999999999999999999",
        "+",
        "-",
        "0 3",
    };
    for (const auto& answer : unusable) {
        SCOPED_TRACE(answer);
        const InProcessRun t = runInProcess(answer + "\n4\n");
        EXPECT_EQ(0, t.status);
        EXPECT_PRED_FORMAT2(sameText,
            banner + sizePrompt + sizeError + sizePrompt + rangeLine(4) + wordPrompt + "\n",
            t.output);
    }
}

TEST(RunDialogue, AcceptsEveryBucketCountInRange)
{
    for (const auto& [answer, M] : std::vector<std::pair<std::string, int>> {
             { "1", 1 }, { "+7", 7 }, { "007", 7 }, { "  \n\n 12", 12 }, { "1000000", 1000000 } }) {
        const InProcessRun t = runInProcess(answer + "\n");
        EXPECT_EQ(0, t.status) << answer;
        EXPECT_PRED_FORMAT2(sameText, opening(M) + wordPrompt + "\n", t.output) << answer;
    }
}

TEST(RunDialogue, LeavesWhatFollowsTheNumberForTheFirstWord)
{
    expectTranscripts({
        { "letters", "12abc\n", // 294 % 12 = 6
            opening(12) + wordPrompt + hashLine(6) + tableLine(12, { { 6, "abc" } }) + wordPrompt
                + "\n" },
        { "a decimal point", "5.5\n", // 46 + 53 = 99
            opening(5) + wordPrompt + hashLine(4) + tableLine(5, { { 4, ".5" } }) + wordPrompt
                + "\n" },
    });
}

// --- The end of the input.

TEST(RunDialogue, FailsWhenTheInputEndsBeforeABucketCount)
{
    for (const std::string input : { "", " \n\t\r\n" }) {
        const InProcessRun t = runInProcess(input);
        EXPECT_EQ(1, t.status);
        EXPECT_PRED_FORMAT2(sameText, banner + sizePrompt + "\n", t.output);
    }
    const InProcessRun t = runInProcess("abc");
    EXPECT_EQ(1, t.status);
    EXPECT_PRED_FORMAT2(sameText, banner + sizePrompt + sizeError + sizePrompt + "\n", t.output);
}

TEST(RunDialogue, EndsCleanlyWhenTheInputEndsAfterTheTable)
{
    const InProcessRun t = runInProcess("3\ncat"); // the last word has no line feed
    EXPECT_EQ(0, t.status);
    EXPECT_PRED_FORMAT2(sameText,
        opening(3) + wordPrompt + hashLine(0) + "cat, , , \n" + wordPrompt + "\n", t.output);
}

// Input whose reading runs out of memory once its text is used up, as the
// reading of an endless word does.
class MemoryRunsOutAfter : public std::streambuf {
public:
    explicit MemoryRunsOutAfter(std::string text)
        : text(std::move(text))
    {
        setg(this->text.data(), this->text.data(), this->text.data() + this->text.size());
    }

protected:
    int_type underflow() override { throw std::bad_alloc(); }

private:
    std::string text;
};

// The reading stream either keeps the shortage to itself, as streams do, or,
// with its exceptions on, lets it through to the dialogue, as a shortage
// anywhere else in a turn would be.
TEST(RunDialogue, FailsWhenMemoryRunsOutWhileReadingAWord)
{
    for (bool throws : { false, true }) {
        MemoryRunsOutAfter input("3\ncat\nan");
        std::istream in(&input);
        if (throws)
            in.exceptions(std::ios::badbit);
        std::ostringstream out;
        EXPECT_EQ(1, runDialogue(in, out)) << "throws: " << throws;
        EXPECT_PRED_FORMAT2(sameText,
            opening(3) + wordPrompt + hashLine(0) + "cat, , , \n" + wordPrompt + "\n", out.str())
            << "throws: " << throws;
    }
}

// --- Output that cannot be written.

// Returns how far in has been read.
std::streamoff readSoFar(std::istream& in)
{
    return in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
}

// A stream buffer that takes a fixed number of bytes and then fails, like a
// disk that fills up. With an input stream, it notes how far that was read
// when the first byte was refused.
class FullAfter : public std::streambuf {
public:
    explicit FullAfter(std::size_t room, std::istream* in = nullptr)
        : room(room)
        , in(in)
    {
    }

    std::streamoff readWhenFull = -1;

protected:
    int_type overflow(int_type c) override
    {
        if (room == 0) {
            if (in && readWhenFull < 0)
                readWhenFull = readSoFar(*in);
            return traits_type::eof();
        }
        --room;
        return traits_type::not_eof(c);
    }

private:
    std::size_t room;
    std::istream* in;
};

// Whether the output fails while words are stored or while counts are
// refused, the dialogue reads on only to finish the answer it was reading
// then: a word to its end, which it had reached, or a refused count's line,
// which it drops. The buffer tells how far the input was read even once the
// stream has failed, which tellg() does not.
TEST(RunDialogue, StopsReadingOnceTheOutputFails)
{
    const struct {
        const char* what;
        std::string input;
        bool dropsTheLine;
    } cases[] = {
        { "words stored", "1\n" + manyWords(100000), false },
        { "counts refused", wrongCounts(100000), true },
    };
    for (const auto& [what, input, dropsTheLine] : cases) {
        SCOPED_TRACE(what);
        std::istringstream in(input);
        FullAfter full(1000, &in);
        std::ostream out(&full);
        EXPECT_EQ(1, runDialogue(in, out));
        ASSERT_GT(full.readWhenFull, 0) << "the output never failed";
        const auto finished = dropsTheLine
            ? static_cast<std::streamoff>(input.find('\n', full.readWhenFull) + 1)
            : full.readWhenFull;
        EXPECT_EQ(finished, readSoFar(in));
    }
}

// Digits grouped in threes, as some locales write numbers.
struct Grouping : std::numpunct<char> {
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(RunDialogue, WritesNumbersTheSameInEveryLocale)
{
    // A refused count names the largest one; 1001 buckets end at bucket 1000.
    const std::string input = "0\n1001\na\n";
    std::istringstream in(input);
    std::ostringstream out;
    out.imbue(std::locale(std::locale::classic(), new Grouping));
    EXPECT_EQ(0, runDialogue(in, out));
    EXPECT_PRED_FORMAT2(sameText, runInProcess(input).output, out.str());
}

// Output that fails only at its very last byte, the closing line feed, still
// fails the practice: what the user sees is cut short.
TEST(RunDialogue, FailsWhenOnlyTheLastByteCannotBeWritten)
{
    const std::string input = "3\ncat\n";
    const std::size_t whole = runInProcess(input).output.size();
    for (const auto& [room, status] :
        std::vector<std::pair<std::size_t, int>> { { whole, 0 }, { whole - 1, 1 } }) {
        std::istringstream in(input);
        FullAfter full(room);
        std::ostream out(&full);
        EXPECT_EQ(status, runDialogue(in, out)) << "room for " << room << " of " << whole;
    }
}

} // namespace
