// What the README and the manual page say of the program, checked against
// it: each statement is read from the document, so that a changed word or
// number fails. The manual's example session at a terminal is with the other
// terminal tests.
#include "hashing.h"
#include "tests/expected.h"
#include "tests/in_process.h"
#include "tests/support/runs.h"
#include "tests/support/text.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

// --- What the README and the manual page state of the program.

const char* const documents[] = { "README.md", "hash-practice.1" };

// Returns the document's prose: its text as it prints, with every run of
// white space one blank.
std::string prose(const std::string& file)
{
    return std::regex_replace(unescaped(sourceFile(file)), std::regex("\\s+"), " ");
}

// A statement found in a document: its words, then its groups.
using Said = std::vector<std::string>;

// The words a document must say, as a pattern, and the line of this file
// where they are written, which a failure points at. Explicit, so that each
// is written Words("..."): g++ 11 gives a conversion in a table the line of
// the table's end.
struct Words {
    explicit Words(const char* pattern, int line = __builtin_LINE())
        : pattern(pattern)
        , line(line)
    {
    }
    const char* pattern;
    int line;
};

// Returns every match of the words in the document's prose; fails the test
// when there is none, for then the document no longer says them.
std::vector<Said> statements(const std::string& file, const Words& words)
{
    const std::string text = prose(file);
    const std::regex statement(words.pattern);
    std::vector<Said> found;
    for (std::sregex_iterator m(text.begin(), text.end(), statement), end; m != end; ++m)
        found.emplace_back(m->begin(), m->end());
    if (found.empty())
        ADD_FAILURE_AT(__FILE__, words.line)
            << file << " no longer says anything that these words, written here, match:\n  "
            << words.pattern << "\nRestore them in " << file
            << ", or, where they changed on purpose, change them here to match.";
    return found;
}

// An answer to the size prompt, and what it gives: the bucket count and the
// first word.
TEST(Documents, SayWhatAnAnswerGives)
{
    const struct {
        const char* document;
        Words words;
    } examples[] = {
        { "README.md", Words("`([^`]+)` gives (\\d+) buckets? and the word `([^`]+)`") },
        { "hash-practice.1",
            Words("\\.Sq ([^.]+?) gives (\\d+) buckets? and the word \\.Sq (\\S+)") },
    };
    for (const auto& [document, words] : examples)
        for (const Said& said : statements(document, words)) {
            SCOPED_TRACE(std::string(document) + ": " + said[0]);
            const int M = std::stoi(said[2]);
            const std::string& word = said[3];
            const int id = myHash(word, M);
            const ProgramRun r = runPiped(said[1] + "\n");
            EXPECT_PRED_FORMAT2(sameText,
                opening(M) + wordPrompt + hashLine(id) + tableLine(M, { { id, word } }) + wordPrompt
                    + "\n",
                r.out);
        }
}

// What the bytes 0x80 and 0xFF add to a word's sum: the bucket of the word of
// that one byte tells, in a table bigger than both.
TEST(Documents, SayWhatBytesAbove0x7FCount)
{
    constexpr int M = 1000;
    for (const char* document : documents)
        for (const Said& said :
            statements(document, Words("Bytes above 0x7F count (?:as )?(-?\\d+) to (-?\\d+)"))) {
            SCOPED_TRACE(std::string(document) + ": " + said[0]);
            for (const auto& [byte, counts] : { std::pair { '\x80', std::stoi(said[1]) },
                     std::pair { '\xff', std::stoi(said[2]) } }) {
                const std::string reported
                    = opening(M) + wordPrompt + hashLine((counts % M + M) % M);
                const ProgramRun r = runPiped(std::to_string(M) + "\n" + byte + "\n");
                EXPECT_PRED_FORMAT2(sameText, reported, r.out.substr(0, reported.size()));
            }
        }
}

// The bucket counts the program takes: both ends of the range, and none
// beyond them.
TEST(Documents, SayWhichBucketCountsAreUsable)
{
    for (const char* document : documents)
        for (const Said& said : statements(document, Words("whole number from (\\d+) to (\\d+)"))) {
            SCOPED_TRACE(std::string(document) + ": " + said[0]);
            const int lowest = std::stoi(said[1]), highest = std::stoi(said[2]);
            for (const auto& [M, usable] :
                { std::pair { lowest - 1, false }, std::pair { lowest, true },
                    std::pair { highest, true }, std::pair { highest + 1, false } }) {
                const ProgramRun r = runPiped(std::to_string(M) + "\n");
                const std::string refused = banner + sizePrompt + sizeError + sizePrompt + "\n";
                EXPECT_PRED_FORMAT2(
                    sameText, usable ? opening(M) + wordPrompt + "\n" : refused, r.out)
                    << M << (usable ? " is refused" : " is taken");
            }
        }
}

// Returns the status that a shell shows for a wait status: the exit status,
// or 128 and the number of the signal that ended the program.
int shellStatus(int status)
{
    if (status >= 0 && WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program on input from a file, with its output to out and setUp
// in the child, and returns its wait status.
int statusOfRun(int out, const std::function<void()>& setUp = noSetUp)
{
    const Fd in = fileWith("3\na\n");
    return launch({ .in = in.get(), .out = out }, setUp).wait();
}

// Returns the wait status of the program with its output to a pipe that
// nobody reads, where SIGPIPE is ignored or not.
int statusWithoutAReader(bool ignored)
{
    Pipe out = makePipe();
    out.read.close();
    return statusOfRun(out.write.get(), [ignored] {
        if (ignored)
            signal(SIGPIPE, SIG_IGN);
    });
}

// Returns the wait status of the program interrupted, as Ctrl-C does, while
// it waits for its first answer.
int statusWhenInterrupted()
{
    Pipe in = makePipe();
    Pipe out = makePipe();
    Child program = launch({ .in = in.read.get(), .out = out.write.get() });
    out.write.close();
    std::string seen;
    const testing::AssertionResult prompted
        = waitForOutput(program, out.read.get(), seen, banner + sizePrompt);
    EXPECT_TRUE(prompted) << "so the program was not interrupted";
    if (!prompted)
        return -1;
    kill(program.id(), SIGINT);
    return program.wait();
}

// An address space that the program and a table of five buckets fit in, in
// every build, and that an endless word then fills.
constexpr rlim_t roomForAWord = 256 * megabyte;

// Each exit status the documents state, and a run that shows it. Memory is
// made to run out by a limit on the address space, which AddressSanitizer
// cannot start under.
TEST(Documents, StateTheExitStatuses)
{
    const Fd directory(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Fd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
    const struct {
        const char* document;
        Words words;
        std::function<int()> run;
        bool limitsMemory = false;
    } cases[] = {
        { "README.md", Words("SIGINT \\(the shell shows status (\\d+)\\)"), statusWhenInterrupted },
        { "README.md", Words("the end of a piped list\\) ends the program with exit status (\\d+)"),
            [] { return runPiped("3\na\n").status; } },
        { "README.md",
            Words("If the input ends before a usable bucket count, the status is (\\d+)"),
            [] { return runPiped("").status; } },
        { "README.md", Words("If the input cannot be read .*? then status (\\d+)"),
            [&] { return runFrom(directory.get()).status; } },
        { "README.md", Words("If memory runs out after the table is built .*? then status (\\d+)"),
            [] { return runOnEndlessWord("5\n", { .setUp = addressSpace(roomForAWord) }).status; },
            true },
        { "README.md", Words("If standard output cannot be written .*? with status (\\d+)"),
            [&] { return statusOfRun(full.get()); } },
        { "README.md", Words("SIGPIPE \\(the shell shows status (\\d+)\\)"),
            [] { return statusWithoutAReader(false); } },
        { "README.md", Words("SIGXFSZ \\(status (\\d+)\\)"),
            [] {
                const Fd file = fileWith("");
                return statusOfRun(file.get(), [] { limit(RLIMIT_FSIZE, 1); });
            } },
        { "README.md",
            Words(
                "Only where the signal is ignored does the failed write end it with status (\\d+)"),
            [] { return statusWithoutAReader(true); } },
        { "hash-practice.1", Words("It exits (\\d+) when the input ends after the table was built"),
            [] { return runPiped("3\na\n").status; } },
        { "hash-practice.1",
            Words("It exits (\\d+) when: [^;]*?the input ends or cannot be read before a usable "
                  "bucket count"),
            [] { return runPiped("").status; } },
    };
    for (const auto& c : cases) {
        if (c.limitsMemory && underAddressSanitizer)
            continue;
        for (const Said& said : statements(c.document, c.words)) {
            SCOPED_TRACE(std::string(c.document) + ": " + said[0]);
            EXPECT_EQ(std::stoi(said[1]), shellStatus(c.run()));
        }
    }
}

} // namespace
