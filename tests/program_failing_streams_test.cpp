// The built program when its standard streams fail: input closed, unreadable
// or reset, output full, cut off or gone.
#include "tests/expected.h"
#include "tests/in_process.h"
#include "tests/inputs.h"
#include "tests/support/runs.h"
#include "tests/support/text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace expected;

// Returns the far end of a loopback connection, and leaves the near end, to
// be the program's input, in near.
Fd connection(Fd& near)
{
    const Fd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    Fd peer(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = sockaddr_in();
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* const name = reinterpret_cast<sockaddr*>(&address);
    if (bind(listener.get(), name, length) != 0 || listen(listener.get(), 1) != 0
        || getsockname(listener.get(), name, &length) != 0
        || connect(peer.get(), name, length) != 0)
        ADD_FAILURE() << "loopback connection: " << std::strerror(errno);
    near = Fd(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    return peer;
}

// Closes a connection so that its other end reads an error, not its end.
void reset(Fd& peer)
{
    const linger now = { 1, 0 };
    setsockopt(peer.get(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    peer.close();
}

TEST(ProgramFailingStreams, FailsOnInputThatIsClosedOrUnreadable)
{
    const Fd directory(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(directory.get(), 0) << std::strerror(errno);
    const struct {
        const char* what;
        Plumbing how;
    } cases[] = {
        { "closed", { .setUp = [] { close(STDIN_FILENO); } } },
        { "a directory", { .input = directory.get() } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun r = runPiped("", c.how);
        EXPECT_EQ(exited(1), describe(r.status));
        EXPECT_PRED_FORMAT2(sameText, banner + sizePrompt + "\n", r.out);
    }
}

// A full disk from the first byte, or a file-size limit of a megabyte, on a
// long batch of words or of wrong counts: the program fails and reads no
// further than the buffer of input it was answering.
TEST(ProgramFailingStreams, StopsWhenTheOutputCannotBeWritten)
{
    // What the program reads at a time: each read fills its buffer from a file.
    constexpr off_t inputBuffer = 64 << 10;
    // Both inputs write ten bytes and more for every byte they take, so the
    // megabyte and the output buffered after it answer less than two
    // buffers of input.
    constexpr off_t readUnderSizeLimit = 2 * inputBuffer;
    const struct {
        const char* what;
        std::string input;
    } inputs[] = {
        { "words", "1\n" + manyWords(1000000) },
        { "wrong counts", wrongCounts(1000000) },
    };
    for (const auto& [what, input] : inputs) {
        for (const bool fromStart : { true, false }) {
            SCOPED_TRACE(
                std::string(what) + (fromStart ? ", full from the start" : ", 1 MB limit"));
            const Fd in = fileWith(input);
            const Fd out = fromStart ? Fd(open("/dev/full", O_WRONLY | O_CLOEXEC)) : fileWith("");
            ASSERT_GE(out.get(), 0) << std::strerror(errno);
            Child program = launch({ .in = in.get(), .out = out.get() }, [&] {
                if (!fromStart) {
                    limit(RLIMIT_FSIZE, megabyte);
                    signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails instead
                }
            });
            EXPECT_EQ(exited(1), describe(program.wait()));
            // The program shared the file offset of its input: it shows how
            // far it read. Writing its first prompt failed before any read.
            const off_t read = lseek(in.get(), 0, SEEK_CUR);
            if (fromStart)
                EXPECT_EQ(0, read);
            else
                EXPECT_LE(read, readUnderSizeLimit);
        }
    }
}

// A reader that goes away, as `| head -c 100` does, ends the program whether
// it dies of the broken pipe or sees the write fail.
TEST(ProgramFailingStreams, EndsWhenTheReaderGoesAway)
{
    const Fd in = fileWith("1\n" + manyWords(100000));
    for (const bool ignorePipeSignal : { false, true }) {
        SCOPED_TRACE(ignorePipeSignal ? "SIGPIPE ignored" : "SIGPIPE by default");
        Pipe out = makePipe();
        ASSERT_GE(out.read.get(), 0);
        lseek(in.get(), 0, SEEK_SET);
        Child program = launch({ .in = in.get(), .out = out.write.get() }, [&] {
            if (ignorePipeSignal)
                signal(SIGPIPE, SIG_IGN); // which the program then inherits
        });
        out.write.close();
        char head[100];
        std::size_t got = 0;
        while (got < sizeof head) {
            const ssize_t n = read(out.read.get(), head + got, sizeof head - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        EXPECT_EQ(sizeof head, got);
        out.read.close();
        EXPECT_EQ(ignorePipeSignal ? exited(1) : killedBy(SIGPIPE), describe(program.wait()));
    }
}

// A loopback connection as the program's input, whose far end either resets
// it, a read error, or closes it, the end of the input. The end of the input
// ends a word; a read error leaves a fragment that was never typed as one.
TEST(ProgramFailingStreams, TellsAReadErrorFromTheEndOfTheInput)
{
    const std::string firstPrompt = opening(5) + wordPrompt;
    const std::string afterFirstWord
        = firstPrompt + hashLine(0) + tableLine(5, { { 0, "ab" } }) + wordPrompt;
    const struct {
        const char* what;
        std::string sent;
        std::string shown; // before the far end goes away
        bool reset;
        std::string out;
        int status;
    } cases[] = {
        { "reset after a word", "5\nab\n", afterFirstWord, true, afterFirstWord + "\n", 1 },
        { "reset inside a word", "5\nab", firstPrompt, true, firstPrompt + "\n", 1 },
        { "closed after a word", "5\nab", firstPrompt, false, afterFirstWord + "\n", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fd end;
        Fd peer = connection(end);
        ASSERT_GE(end.get(), 0);
        Pipe out = makePipe();
        ASSERT_GE(out.read.get(), 0);
        Child program = launch({ .in = end.get(), .out = out.write.get() });
        end.close();
        out.write.close();
        ASSERT_EQ(
            static_cast<ssize_t>(c.sent.size()), write(peer.get(), c.sent.data(), c.sent.size()));
        // The program has read all that was sent once it shows this.
        std::string seen;
        ASSERT_TRUE(waitForOutput(program, out.read.get(), seen, c.shown));
        if (c.reset)
            reset(peer);
        else
            peer.close();
        seen += readAll(out.read.get());
        EXPECT_EQ(exited(c.status), describe(program.wait()));
        EXPECT_PRED_FORMAT2(sameText, c.out, seen);
    }
}

// A read error's last line feed waits like every other byte. Standard output
// is a pipe of one page, which the output so far fills exactly, and the input
// is reset once the program has read all that was sent.
TEST(ProgramFailingStreams, EndsAReadErrorWithItsLineFeedWhenTheOutputIsFull)
{
    using namespace std::chrono_literals;
    const std::string turn = turnFilling(page);
    const std::string shown = runInProcess(turn).output; // ends with the last line feed
    ASSERT_EQ(page + 1u, shown.size());
    Fd input;
    Fd peer = connection(input);
    ASSERT_EQ(static_cast<ssize_t>(turn.size()), write(peer.get(), turn.data(), turn.size()));
    // The program is started while this runs: its setUp makes only
    // async-signal-safe calls.
    std::thread resetter([&] {
        int unread = 1;
        for (int tries = 0; tries < 1000 && unread > 0; ++tries) {
            std::this_thread::sleep_for(10ms);
            ioctl(input.get(), FIONREAD, &unread);
        }
        reset(peer);
    });
    const ProgramRun r = runFrom(input.get(), fullPageOutput());
    resetter.join();
    EXPECT_TRUE(r.nonBlockingOut);
    EXPECT_EQ(page, r.outputPipeSize);
    EXPECT_TRUE(r.foundOutputFull) << "the program never found its output full";
    EXPECT_EQ(exited(1), describe(r.status));
    EXPECT_PRED_FORMAT2(sameText, shown, r.out);
}

} // namespace
