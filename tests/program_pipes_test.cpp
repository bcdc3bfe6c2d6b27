// The built program fed through pipes, as a batch or a slow partner feeds it.
#include "tests/expected.h"
#include "tests/in_process.h"
#include "tests/inputs.h"
#include "tests/support/runs.h"
#include "tests/support/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace {

using namespace expected;

TEST(ProgramPipes, WritesTheExampleSessionThroughAPipe)
{
    const ProgramRun r = runPiped(exampleInput);
    EXPECT_EQ(exited(0), describe(r.status));
    EXPECT_EQ(exampleOutput, r.out);
    EXPECT_EQ("", r.err);
}

// A session as the README shows it: what to type, and what comes out; or,
// in missing, the part of it that could not be found.
struct Session {
    std::string input;
    std::string output;
    std::string missing;
};

// Returns the session in readme's section "## A session", up to the next
// "## " heading: the count after "Answering" and the backquoted words in the
// text above the first fenced block, with or without a language, and the
// lines of that block.
Session readmeSession(const std::string& readme)
{
    const auto lacking = [](std::string part) {
        Session session;
        session.missing = std::move(part);
        return session;
    };
    const std::string heading = "## A session\n";
    std::size_t from = readme.starts_with(heading) ? 0 : readme.find("\n" + heading);
    if (from == std::string::npos)
        return lacking("the heading " + escaped(heading));
    from = readme.find('\n', from + 1) + 1;
    const std::size_t next = readme.find("\n## ", from - 1);
    const std::string section
        = readme.substr(from, next == std::string::npos ? next : next + 1 - from);

    std::smatch fence;
    if (!std::regex_search(section, fence, std::regex("(^|\n)```[A-Za-z0-9_+-]*\n")))
        return lacking("an opening ``` in the section");
    const std::string text = fence.prefix().str();
    const std::string rest = fence.suffix().str();
    const std::size_t close = rest.starts_with("```\n") ? 0 : rest.find("\n```\n");
    if (close == std::string::npos)
        return lacking("the closing ``` of the section's block");

    Session session;
    session.output = close == 0 ? "" : rest.substr(0, close + 1);
    std::smatch count;
    if (!std::regex_search(text, count, std::regex("Answering\\s+(\\d+)")))
        return lacking("\"Answering\" and a count above the block");
    session.input = count[1].str() + "\n";
    const std::string words = count.suffix().str();
    const std::regex word("`([^`]+)`");
    for (std::sregex_iterator w(words.begin(), words.end(), word), end; w != end; ++w)
        session.input += (*w)[1].str() + "\n";
    if (session.input == count[1].str() + "\n")
        return lacking("a word in backquotes after the count");
    return session;
}

TEST(ProgramPipes, WritesTheSessionThatTheReadmeShows)
{
    std::ifstream file(README_PATH, std::ios::binary);
    ASSERT_TRUE(file) << README_PATH;
    const Session session
        = readmeSession({ std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() });
    ASSERT_EQ("", session.missing) << "in " << README_PATH;
    const ProgramRun r = runPiped(session.input);
    EXPECT_EQ(exited(0), describe(r.status));
    EXPECT_PRED_FORMAT2(sameText, session.output, r.out);
}

TEST(ProgramPipes, FailsWhenTheInputEndsBeforeABucketCount)
{
    const ProgramRun r = runPiped("");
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
            opening(10) + wordPrompt + hashLine(0) + tableLine(10, { { 0, word } }) + wordPrompt
                + "\n" },
        { "a million buckets", "1000000\na\n",
            opening(1000000) + wordPrompt + hashLine(97) + tableLine(1000000, { { 97, "a" } })
                + wordPrompt + "\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun r = runPiped(c.input);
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
        const ProgramRun baseline = runPiped(input, blocking);
        const auto begin = std::chrono::steady_clock::now();
        const ProgramRun r = runPiped(input, how);
        const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - begin;
        EXPECT_EQ(exited(0), describe(r.status));
        EXPECT_PRED_FORMAT2(sameText, runInProcess(input).output, r.out);
        EXPECT_LT(r.cpuSeconds, baseline.cpuSeconds + waited.count() / 4)
            << "waited " << waited.count() << " s, blocking took " << baseline.cpuSeconds;
    }
}

} // namespace
