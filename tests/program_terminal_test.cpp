// The built program at a pseudo-terminal, as a student runs it.
#include "tests/expected.h"
#include "tests/support/process.h"
#include "tests/support/text.h"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

namespace {

using namespace expected;

// Ctrl-D: at the start of a line it ends the input, after text it sends it.
constexpr char endOfInput = 4;

TEST(ProgramTerminal, ShowsEachPromptBeforeWaiting)
{
    Fd terminal;
    Child program = launchAtTerminal(terminal);
    ASSERT_GE(terminal.get(), 0);
    const int t = terminal.get();
    // The terminal echoes what is typed and turns each line feed into CR LF.
    std::string seen;
    std::size_t at = waitForText(t, seen, 0, "(# of buckets): ");
    ASSERT_NE(std::string::npos, at) << seen;
    ASSERT_EQ(3, write(t, "10\n", 3));
    at = waitForText(
        t, seen, at, "from zero to 9\r\n\r\nEnter a key word to insert: (Ex: a, AA, aAA)");
    ASSERT_NE(std::string::npos, at) << seen;
    ASSERT_EQ(5, write(t, "a AA\n", 5));
    at = waitForText(t, seen, at,
        "Your key word hashed to 7\r\n, , , , , , , a, , , \r\n\r\n"
        "Enter a key word to insert: (Ex: a, AA, aAA)Your key word hashed to 0\r\n"
        "AA, , , , , , , a, , , \r\n\r\nEnter a key word to insert: (Ex: a, AA, aAA)");
    ASSERT_NE(std::string::npos, at) << seen;
    ASSERT_EQ(1, write(t, &endOfInput, 1));
    EXPECT_NE(std::string::npos, waitForText(t, seen, at, "\r\n")) << seen;
    EXPECT_EQ(exited(0), describe(program.wait()));
}

// Returns text as a terminal shows it, each line feed turned into CR LF.
std::string shown(const std::string& text)
{
    std::string crlf;
    for (const char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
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
        const std::size_t at = waitForText(terminal.get(), seen, 0, "(# of buckets): ");
        ASSERT_NE(std::string::npos, at) << seen;
        const std::string typed = c.typed + endOfInput + endOfInput;
        ASSERT_EQ(
            static_cast<ssize_t>(typed.size()), write(terminal.get(), typed.data(), typed.size()));
        // A program still waiting is killed when the test leaves.
        ASSERT_NE(std::string::npos, waitForText(terminal.get(), seen, at, c.typed + c.after))
            << escaped(seen);
        EXPECT_EQ(exited(c.status), describe(program.wait()));
    }
}

} // namespace
