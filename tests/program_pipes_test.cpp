// The built program fed through pipes, as a batch or a slow partner feeds it.
#include "tests/in_process.h"
#include "tests/support/runs.h"
#include "tests/transcript.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace {

using namespace transcript;

TEST(ProgramPipes, WritesTheExampleSessionThroughAPipe)
{
    const Result r = runPiped(exampleInput);
    EXPECT_EQ(exited(0), describe(r.status));
    EXPECT_EQ(exampleOutput, r.out);
    EXPECT_EQ("", r.err);
}

// The block under "A session" in the README, and the count and the words in
// backquotes that the sentence above it names.
TEST(ProgramPipes, WritesTheSessionThatTheReadmeShows)
{
    std::ifstream file(README_PATH, std::ios::binary);
    ASSERT_TRUE(file) << README_PATH;
    const std::string readme { std::istreambuf_iterator<char>(file), {} };
    const std::string heading = "\n## A session\n";
    const std::size_t section = readme.find(heading);
    ASSERT_NE(std::string::npos, section) << "no heading " << escaped(heading);
    const std::size_t open = readme.find("\n```\n", section);
    const std::size_t close = readme.find("\n```\n", open + 1);
    ASSERT_NE(std::string::npos, close) << "no block under the heading";
    const std::string sentence = readme.substr(section + heading.size(), open - section);
    const std::string block = readme.substr(open + 5, close + 1 - (open + 5));

    std::smatch count;
    ASSERT_TRUE(std::regex_search(sentence, count, std::regex("Answering (\\d+)"))) << sentence;
    std::string input = count[1].str() + "\n";
    const std::regex word("`([^`]+)`");
    for (std::sregex_iterator w(sentence.begin(), sentence.end(), word), end; w != end; ++w)
        input += (*w)[1].str() + "\n";
    ASSERT_NE(count[1].str() + "\n", input) << "no word in " << sentence;

    const Result r = runPiped(input);
    EXPECT_EQ(exited(0), describe(r.status));
    EXPECT_PRED_FORMAT2(sameText, block, r.out);
}

TEST(ProgramPipes, FailsWhenTheInputEndsBeforeABucketCount)
{
    const Result r = runPiped("");
    EXPECT_EQ(exited(1), describe(r.status));
    EXPECT_EQ(banner + sizePrompt + "\n", r.out);
    EXPECT_EQ("", r.err);
}

TEST(ProgramPipes, HandlesAHugeWordAndAHugeTable)
{
    const std::string word(20000000, 'a'); // 20000000 * 97 ends in 0
    const struct {
        const char* what;
        std::string input;
        std::string out;
    } cases[] = {
        { "a 20 MB word", "10\n" + word + "\n",
            start(10) + wordPrompt + hashed(0) + table(10, { { 0, word } }) + wordPrompt + "\n" },
        { "a million buckets", "1000000\na\n",
            start(1000000) + wordPrompt + hashed(97) + table(1000000, { { 97, "a" } }) + wordPrompt
                + "\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = runPiped(c.input);
        EXPECT_EQ(exited(0), describe(r.status));
        EXPECT_PRED_FORMAT2(sameText, c.out, r.out);
        EXPECT_EQ("", r.err);
    }
}

// Descriptors that another program left non-blocking: the program waits
// until the descriptor is ready and loses nothing. It does not spin while it
// waits: it takes no more time than the same run through blocking pipes, but
// for a quarter of the time waited.
TEST(ProgramPipes, WaitsForNonBlockingInputAndOutput)
{
    using namespace std::chrono_literals;
    const struct {
        const char* what;
        std::string input;
        Plumbing how;
    } cases[] = {
        { "slow writer", "3\n" + manyWords(20), { .nonBlockingIn = true, .writerPause = 25ms } },
        { "slow reader", "1\n" + manyWords(20000), { .nonBlockingOut = true, .readerPause = 5ms } },
    };
    for (const auto& [what, input, how] : cases) {
        SCOPED_TRACE(what);
        Plumbing blocking = how;
        blocking.nonBlockingIn = blocking.nonBlockingOut = false;
        const Result baseline = runPiped(input, blocking);
        const auto begin = std::chrono::steady_clock::now();
        const Result r = runPiped(input, how);
        const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - begin;
        EXPECT_EQ(exited(0), describe(r.status));
        EXPECT_PRED_FORMAT2(sameText, run(input).output, r.out);
        EXPECT_LT(r.cpuSeconds, baseline.cpuSeconds + waited.count() / 4)
            << "waited " << waited.count() << " s, blocking took " << baseline.cpuSeconds;
    }
}

} // namespace
