// What the README, the manual page and the changelog say of the program,
// checked against it. The manual's example session at a terminal is with the
// other terminal tests.
#include "tests/expected.h"
#include "tests/support/runs.h"
#include "tests/support/text.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using namespace expected;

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

TEST(Readme, ShowsTheProgramsSessionThroughAPipe)
{
    const Session session = readmeSession(sourceFile("README.md"));
    ASSERT_EQ("", session.missing) << "in README.md";
    const ProgramRun r = runPiped(session.input);
    EXPECT_EQ(exited(0), describe(r.status));
    EXPECT_PRED_FORMAT2(sameText, session.output, r.out);
}

// Returns the text between backquotes in text that starts with start, or
// start alone, which no message is, when there is none.
std::string quoted(const std::string& text, const std::string& start)
{
    const std::size_t at = text.find("`" + start);
    const std::size_t end = at == std::string::npos ? at : text.find('`', at + 1);
    return end == std::string::npos ? start : text.substr(at + 1, end - at - 1);
}

TEST(Readme, QuotesTheProgramsMessages)
{
    const std::string readme = sourceFile("README.md");
    const std::string refused = quoted(readme, "The number of buckets");
    const ProgramRun r = runPiped("0\n");
    EXPECT_PRED_FORMAT2(sameText, banner + sizePrompt + refused + "\n" + sizePrompt + "\n", r.out);
    // The memory tests show that the program writes this one.
    EXPECT_EQ(notEnoughMemory(1000000), quoted(readme, "There is not enough memory") + "\n");
}

// Returns the first group of pattern in text, or "none".
std::string found(const std::string& text, const char* pattern)
{
    std::smatch match;
    return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : "none";
}

// One number for a release, wherever it is written.
TEST(Release, HasOneVersionEverywhere)
{
    EXPECT_EQ(
        PROJECT_VERSION, found(sourceFile("packaging/changelog"), "^hash-practice \\(([^)]+)\\)"))
        << "the version of the last entry in packaging/changelog";
    EXPECT_EQ(
        PROJECT_VERSION, found(sourceFile("hash-practice.1"), "\n\\.Os hash-practice ([^\n]*)\n"))
        << "the manual page's .Os line";
}

} // namespace
