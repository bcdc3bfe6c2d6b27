// The built program, run as a user runs it: through pipes, files that fail,
// and a terminal.
#include "tests/transcript.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A hung program is killed after this long, so a hang fails the test instead
// of stalling the suite.
constexpr unsigned hangLimitSeconds = 60;

using namespace transcript;

// Starts the program; setUp runs in the child first, to arrange its standard
// streams and limits.
pid_t launch(const std::function<void()>& setUp)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setUp();
        alarm(hangLimitSeconds);
        execl(PROGRAM_PATH, PROGRAM_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

int waitFor(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

std::string readAll(int fd)
{
    std::string text;
    char chunk[1 << 16];
    ssize_t n = 0;
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(n));
    return text;
}

// An unlinked temporary file holding text, positioned at its start.
int fileWith(const std::string& text)
{
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
    const int fd = dup(fileno(f));
    std::fclose(f);
    lseek(fd, 0, SEEK_SET);
    return fd;
}

struct Result {
    int status; // as waitpid reports it
    std::string out;
    std::string err;
};

// Runs the program with input written into a pipe and its output read from one.
Result runPiped(const std::string& input)
{
    int in[2], out[2];
    EXPECT_EQ(0, pipe(in));
    EXPECT_EQ(0, pipe(out));
    const int err = fileWith("");
    const pid_t pid = launch([&] {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        close(in[1]);
        close(out[0]);
    });
    close(in[0]);
    close(out[1]);
    std::thread writer([&] {
        for (std::size_t done = 0; done < input.size();) {
            const ssize_t n = write(in[1], input.data() + done, input.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        close(in[1]);
    });
    Result r;
    r.out = readAll(out[0]);
    close(out[0]);
    writer.join();
    r.status = waitFor(pid);
    lseek(err, 0, SEEK_SET);
    r.err = readAll(err);
    close(err);
    return r;
}

std::string manyWords(int count)
{
    std::string words;
    for (int i = 0; i < count; ++i)
        words.append("w").append(std::to_string(i)).append("\n");
    return words;
}

bool exitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

// --- Through pipes.

TEST(Program, WritesTheExampleSessionThroughAPipe)
{
    const Result r = runPiped("10\na\nAA\naAA\n");
    EXPECT_TRUE(exitedWith(r.status, 0));
    EXPECT_EQ(banner + sizePrompt + "Your hash function will create bucket ID's from zero to 9\n"
            + wordPrompt + "Your key word hashed to 7\n, , , , , , , a, , , \n" + wordPrompt
            + "Your key word hashed to 0\nAA, , , , , , , a, , , \n" + wordPrompt
            + "Your key word hashed to 7\n\nAbort - aAA collides with a\n" + wordPrompt + "\n",
        r.out);
    EXPECT_EQ("", r.err);
}

TEST(Program, FailsWhenTheInputEndsBeforeABucketCount)
{
    const Result r = runPiped("");
    EXPECT_TRUE(exitedWith(r.status, 1));
    EXPECT_EQ(banner + sizePrompt + "\n", r.out);
    EXPECT_EQ("", r.err);
}

TEST(Program, HandlesAHugeWordAndAHugeTable)
{
    const std::string word(20000000, 'a'); // 20000000 * 97 ends in 0
    Result r = runPiped("10\n" + word + "\n");
    EXPECT_TRUE(exitedWith(r.status, 0));
    EXPECT_EQ(
        start(10) + wordPrompt + hashed(0) + table(10, { { 0, word } }) + wordPrompt + "\n", r.out);

    r = runPiped("1000000\na\n");
    EXPECT_TRUE(exitedWith(r.status, 0));
    EXPECT_EQ(start(1000000) + wordPrompt + hashed(97) + table(1000000, { { 97, "a" } })
            + wordPrompt + "\n",
        r.out);
    EXPECT_EQ("", r.err);
}

// --- Standard streams that fail.

TEST(Program, FailsOnInputThatIsClosedOrUnreadable)
{
    const std::function<void()> setUps[] = {
        [] { close(STDIN_FILENO); },
        [] { dup2(open("/", O_RDONLY | O_DIRECTORY), STDIN_FILENO); },
    };
    for (const auto& setUp : setUps) {
        const int out = fileWith("");
        const pid_t pid = launch([&] {
            setUp();
            dup2(out, STDOUT_FILENO);
        });
        EXPECT_TRUE(exitedWith(waitFor(pid), 1));
        lseek(out, 0, SEEK_SET);
        EXPECT_EQ(banner + sizePrompt + "\n", readAll(out));
        close(out);
    }
}

// A full disk from the first byte, or after a megabyte of a long batch: the
// program fails and stops reading at once.
TEST(Program, StopsWhenTheOutputCannotBeWritten)
{
    const std::string input = "1\n" + manyWords(1000000);
    for (bool fromStart : { true, false }) {
        const int in = fileWith(input);
        const int out = fromStart ? open("/dev/full", O_WRONLY) : fileWith("");
        const pid_t pid = launch([&] {
            dup2(in, STDIN_FILENO);
            dup2(out, STDOUT_FILENO);
            if (!fromStart) {
                const rlimit oneMegabyte = { 1 << 20, 1 << 20 };
                setrlimit(RLIMIT_FSIZE, &oneMegabyte);
                signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails instead
            }
        });
        EXPECT_TRUE(exitedWith(waitFor(pid), 1)) << "from start: " << fromStart;
        // The child shared the file offset of its input: it shows how far it read.
        EXPECT_LT(lseek(in, 0, SEEK_CUR), static_cast<off_t>(input.size() / 10));
        close(in);
        close(out);
    }
}

// A reader that goes away, as `| head -c 100` does, ends the program whether
// it dies of the broken pipe or sees the write fail.
TEST(Program, EndsWhenTheReaderGoesAway)
{
    const std::string input = "1\n" + manyWords(100000);
    for (bool ignorePipeSignal : { false, true }) {
        int out[2];
        ASSERT_EQ(0, pipe(out));
        const int in = fileWith(input);
        const pid_t pid = launch([&] {
            dup2(in, STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            signal(SIGPIPE, ignorePipeSignal ? SIG_IGN : SIG_DFL);
        });
        close(out[1]);
        char head[100];
        std::size_t got = 0;
        while (got < sizeof head) {
            const ssize_t n = read(out[0], head + got, sizeof head - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        EXPECT_EQ(sizeof head, got);
        close(out[0]);
        const int status = waitFor(pid);
        if (ignorePipeSignal)
            EXPECT_TRUE(exitedWith(status, 1));
        else
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE);
        close(in);
    }
}

// --- At a terminal.

// Reads from fd until text has appeared after `from`; returns where it ends,
// or npos when the program stops writing first.
std::size_t waitForText(int fd, std::string& seen, std::size_t from, const std::string& text)
{
    constexpr int quietLimitMs = 10000;
    for (;;) {
        if (const auto at = seen.find(text, from); at != std::string::npos)
            return at + text.size();
        pollfd p = { fd, POLLIN, 0 };
        char chunk[4096];
        if (poll(&p, 1, quietLimitMs) <= 0)
            return std::string::npos;
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return std::string::npos;
        seen.append(chunk, static_cast<std::size_t>(n));
    }
}

TEST(Program, ShowsEachPromptBeforeWaitingAtATerminal)
{
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(hangLimitSeconds);
        execl(PROGRAM_PATH, PROGRAM_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    // The terminal echoes what is typed and turns each line feed into CR LF.
    std::string seen;
    std::size_t at = waitForText(terminal, seen, 0, "(# of buckets): ");
    ASSERT_NE(std::string::npos, at) << seen;
    ASSERT_EQ(3, write(terminal, "10\n", 3));
    at = waitForText(
        terminal, seen, at, "from zero to 9\r\n\r\nEnter a key word to insert: (Ex: a, AA, aAA)");
    ASSERT_NE(std::string::npos, at) << seen;
    ASSERT_EQ(5, write(terminal, "a AA\n", 5));
    at = waitForText(terminal, seen, at,
        "Your key word hashed to 7\r\n, , , , , , , a, , , \r\n\r\n"
        "Enter a key word to insert: (Ex: a, AA, aAA)Your key word hashed to 0\r\n"
        "AA, , , , , , , a, , , \r\n\r\nEnter a key word to insert: (Ex: a, AA, aAA)");
    ASSERT_NE(std::string::npos, at) << seen;
    const char endOfInput = 4; // Ctrl-D
    ASSERT_EQ(1, write(terminal, &endOfInput, 1));
    EXPECT_NE(std::string::npos, waitForText(terminal, seen, at, "\r\n")) << seen;
    EXPECT_TRUE(exitedWith(waitFor(pid), 0));
    close(terminal);
}

} // namespace
