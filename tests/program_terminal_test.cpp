// The built program at a pseudo-terminal, as a student runs it.
#include "tests/expected.h"
#include "tests/support/process.h"
#include "tests/support/text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

using namespace expected;

// Ctrl-D: at the start of a line it ends the input, after text it sends it.
constexpr char endOfInput = 4;

// Returns text as a terminal shows it, each line feed turned into CR LF.
std::string shown(const std::string& text)
{
    std::string crlf;
    for (const char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
}

// Types text at the terminal t, which echoes it.
testing::AssertionResult typeIn(int t, const std::string& text)
{
    if (write(t, text.data(), text.size()) == static_cast<ssize_t>(text.size()))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "cannot type " << escaped(text);
}

// Each prompt is on the screen while the program waits for its answer: the
// terminal echoes each answer right after it.
TEST(ProgramTerminal, ShowsEachPromptBeforeWaiting)
{
    Fd terminal;
    Child program = launchAtTerminal(terminal);
    ASSERT_GE(terminal.get(), 0);
    const int t = terminal.get();
    std::string seen, expectedText = shown(banner + sizePrompt);
    ASSERT_TRUE(waitForOutput(program, t, seen, expectedText));
    ASSERT_TRUE(typeIn(t, "10\n"));
    expectedText += shown("10\n" + rangeLine(10) + wordPrompt);
    ASSERT_TRUE(waitForOutput(program, t, seen, expectedText));
    ASSERT_TRUE(typeIn(t, "a AA\n"));
    expectedText += shown("a AA\n" + hashLine(7) + tableLine(10, { { 7, "a" } }) + wordPrompt
        + hashLine(0) + tableLine(10, { { 0, "AA" }, { 7, "a" } }) + wordPrompt);
    ASSERT_TRUE(waitForOutput(program, t, seen, expectedText));
    ASSERT_TRUE(typeIn(t, std::string(1, endOfInput)));
    EXPECT_TRUE(waitForOutput(program, t, seen, expectedText + "\r\n"));
    EXPECT_EQ(exited(0), describe(program.wait()));
}

// A terminal is where more input can follow the end of the input: after an
// answer that the end of the input cut short, the program must not wait for
// more. The first Ctrl-D sends what was typed, the second ends the input.
TEST(ProgramTerminal, StopsAtTheFirstEndOfInput)
{
    const struct {
        const char* what;
        std::string typed;
        std::string after; // what follows the typing
        int status;
    } cases[] = {
        { "a refused count", "0", shown(sizeError + sizePrompt + "\n"), 1 },
        { "a word", "1 a",
            shown(rangeLine(1) + wordPrompt + hashLine(0) + "a, \n" + wordPrompt + "\n"), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fd terminal;
        Child program = launchAtTerminal(terminal);
        ASSERT_GE(terminal.get(), 0);
        std::string seen;
        const std::string prompted = shown(banner + sizePrompt);
        ASSERT_TRUE(waitForOutput(program, terminal.get(), seen, prompted));
        ASSERT_TRUE(typeIn(terminal.get(), c.typed + endOfInput + endOfInput));
        // A program still waiting is killed when the test leaves.
        ASSERT_TRUE(waitForOutput(program, terminal.get(), seen, prompted + c.typed + c.after));
        EXPECT_EQ(exited(c.status), describe(program.wait()));
    }
}

// Returns the lines of the first literal block of the manual page's
// EXAMPLES, as they print.
std::vector<std::string> manualExample()
{
    std::istringstream page(sourceFile("hash-practice.1"));
    std::vector<std::string> lines;
    bool examples = false, inside = false;
    for (std::string line; std::getline(page, line);) {
        if (line.starts_with(".Sh "))
            examples = line == ".Sh EXAMPLES";
        else if (examples && line.starts_with(".Bd -literal"))
            inside = true;
        else if (inside && line == ".Ed")
            break;
        else if (inside)
            lines.push_back(unescaped(line));
    }
    return lines;
}

// The manual's example: the command, then the session at a terminal with
// the typing after each prompt, which the program must write with the
// terminal's echo, typed as the manual shows.
TEST(ProgramTerminal, WritesTheSessionThatTheManualShows)
{
    const std::vector<std::string> example = manualExample();
    ASSERT_GT(example.size(), 1u) << "no literal block under EXAMPLES in hash-practice.1";
    EXPECT_EQ("$ hash-practice", example[0]);
    Fd terminal;
    Child program = launchAtTerminal(terminal);
    ASSERT_GE(terminal.get(), 0);
    std::string seen, expectedText;
    for (std::size_t i = 1; i < example.size(); ++i) {
        std::string typed;
        for (const std::string& prompt : { sizePrompt, wordPrompt.substr(1) })
            if (example[i].starts_with(prompt))
                typed = example[i].substr(prompt.size());
        if (typed.empty()) {
            expectedText += shown(example[i] + "\n");
            continue;
        }
        expectedText += shown(example[i].substr(0, example[i].size() - typed.size()));
        ASSERT_TRUE(waitForOutput(program, terminal.get(), seen, expectedText))
            << "at line " << i << " of the example";
        typed += '\n';
        ASSERT_TRUE(typeIn(terminal.get(), typed));
        expectedText += shown(typed);
    }
    // The block ends with a prompt; the line feed after it is the program's
    // last, written at the end of the input.
    const std::string_view lastLineFeed = "\r\n";
    ASSERT_TRUE(expectedText.ends_with(lastLineFeed));
    ASSERT_TRUE(waitForOutput(program, terminal.get(), seen,
        std::string_view(expectedText).substr(0, expectedText.size() - lastLineFeed.size())));
    ASSERT_TRUE(typeIn(terminal.get(), std::string(1, endOfInput)));
    seen += readAll(terminal.get());
    EXPECT_EQ(exited(0), describe(program.wait()));
    EXPECT_PRED_FORMAT2(sameText, expectedText, seen);
}

} // namespace
