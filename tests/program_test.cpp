// The built program, run as a user runs it: through pipes, files that fail,
// and a terminal.
#include "dialogue.h"
#include "tests/transcript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A hung program is killed after this long, so a hang fails the test instead
// of stalling the suite.
constexpr unsigned hangLimitSeconds = 60;

using namespace transcript;

// The program under test: the one built beside these tests, or another build
// of it named in HASH_PRACTICE_PROGRAM, such as the one a package installed.
const char* const program = [] {
    const char* other = std::getenv("HASH_PRACTICE_PROGRAM");
    return other && *other ? other : PROGRAM_PATH;
}();

// A program that stops reading early must fail its test, not kill it: the
// tests ignore SIGPIPE from the start, and give each program the default.
[[maybe_unused]] const auto pipeSignalIgnored = signal(SIGPIPE, SIG_IGN);

// --- Starting the program, and telling how it ended.

// A wait status in words, so that a failed check shows it.
std::string exited(int code) { return "exited " + std::to_string(code); }
std::string killedBy(int signal) { return "killed by signal " + std::to_string(signal); }

std::string describe(int status)
{
    if (status == -1)
        return "never started";
    if (WIFEXITED(status))
        return exited(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return killedBy(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

// A started child, killed and reaped if the test leaves before waiting for
// it, so that an early ASSERT leaves nothing running.
class Child {
public:
    explicit Child(pid_t pid = -1)
        : pid(pid)
    {
    }
    Child(Child&& other) noexcept
        : pid(std::exchange(other.pid, -1))
    {
    }
    Child& operator=(Child&& other) noexcept
    {
        std::swap(pid, other.pid);
        return *this;
    }
    ~Child()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Waits for the child to end; returns its status as waitpid reports it,
    // or -1 when it never started.
    int wait(rusage* usage = nullptr)
    {
        int status = -1;
        if (pid > 0)
            wait4(pid, &status, 0, usage);
        pid = -1;
        return status;
    }

private:
    pid_t pid;
};

// In a child: becomes the program, killed if it hangs. setUp runs first, to
// arrange its standard streams and limits.
[[noreturn]] void execProgram(const std::function<void()>& setUp = [] {})
{
    signal(SIGPIPE, SIG_DFL);
    setUp();
    alarm(hangLimitSeconds);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
}

Child launch(const std::function<void()>& setUp)
{
    const pid_t pid = fork();
    if (pid < 0)
        ADD_FAILURE() << "fork: " << std::strerror(errno);
    if (pid == 0)
        execProgram(setUp);
    return Child(pid);
}

// Starts the program at a new pseudo-terminal, whose other end is left in
// terminal.
Child launchAtTerminal(int& terminal)
{
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0)
        ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    if (pid == 0)
        execProgram();
    fcntl(terminal, F_SETFD, FD_CLOEXEC);
    return Child(pid);
}

using Resource = decltype(RLIMIT_AS);

// For a child's setUp: limits resource to bytes.
std::function<void()> limit(Resource resource, rlim_t bytes)
{
    return [=] {
        const rlimit to = { bytes, bytes };
        setrlimit(resource, &to);
    };
}

constexpr rlim_t megabyte = 1 << 20;

// --- Pipes and files around the program. Every descriptor is closed on exec,
// so that no program holds another's pipe open.

// Reads fd to its end; a slow reader takes 16 KiB at a time, with a pause
// after each.
std::string readAll(int fd, std::chrono::milliseconds pause = {})
{
    std::string text;
    char chunk[1 << 14];
    ssize_t n = 0;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(pause);
    }
    return text;
}

// An unlinked temporary file holding text, positioned at its start.
int fileWith(const std::string& text)
{
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
    const int fd = fcntl(fileno(f), F_DUPFD_CLOEXEC, 0);
    std::fclose(f);
    lseek(fd, 0, SEEK_SET);
    return fd;
}

struct Result {
    int status = -1; // as waitpid reports it
    std::string out;
    std::string err;
    double cpuSeconds = 0; // the program's own, user and system
};

// How runPiped arranges the program's pipes.
struct Plumbing {
    std::function<void()> setUp = [] {}; // in the child, before the program starts
    bool nonBlockingIn = false; // set on the program's end of the pipe
    bool nonBlockingOut = false;
    // A slow writer sends the input a line at a time, a slow reader takes the
    // output as readAll does; each pauses this long after every step.
    std::chrono::milliseconds writerPause { 0 };
    std::chrono::milliseconds readerPause { 0 };
    std::chrono::milliseconds readerDelay { 0 }; // before the reader starts
    int outputPipeSize = 0; // bytes the output pipe holds; 0 for the default
};

void addFlags(int fd, int flags) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | flags); }

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Runs the program with input written into a pipe and its output read from one.
Result runPiped(const std::string& input, const Plumbing& how = {})
{
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    if (how.nonBlockingIn)
        addFlags(in[0], O_NONBLOCK);
    if (how.nonBlockingOut)
        addFlags(out[1], O_NONBLOCK);
    if (how.outputPipeSize > 0 && fcntl(out[1], F_SETPIPE_SZ, how.outputPipeSize) < 0)
        ADD_FAILURE() << "F_SETPIPE_SZ: " << std::strerror(errno);
    const int err = fileWith("");
    Child program = launch([&] {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        how.setUp();
    });
    close(in[0]);
    close(out[1]);
    std::thread writer([&] {
        const bool slow = how.writerPause.count() > 0;
        for (std::size_t done = 0; done < input.size();) {
            const std::size_t line = input.find('\n', done);
            const std::size_t end = slow && line != std::string::npos ? line + 1 : input.size();
            const ssize_t n = write(in[1], input.data() + done, end - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
            std::this_thread::sleep_for(how.writerPause);
        }
        close(in[1]);
    });
    Result r;
    std::this_thread::sleep_for(how.readerDelay);
    r.out = readAll(out[0], how.readerPause);
    close(out[0]);
    writer.join();
    rusage usage {};
    r.status = program.wait(&usage);
    r.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    lseek(err, 0, SEEK_SET);
    r.err = readAll(err);
    close(err);
    return r;
}

// The lowest limit on resource, to within step, at which the program given
// input gives a result that passes: found by doubling from `from` and then
// halving the gap, since what the program needs differs from build to build.
// Returns 0 when even cap is not enough.
rlim_t lowestLimit(Resource resource, rlim_t from, rlim_t cap, rlim_t step,
    const std::string& input, const std::function<bool(const Result&)>& passes)
{
    const auto passesAt = [&](rlim_t bytes) {
        return passes(runPiped(input, { .setUp = limit(resource, bytes) }));
    };
    rlim_t low = 0, high = from;
    while (!passesAt(high)) {
        if (high >= cap)
            return 0;
        low = high;
        high = std::min(2 * high, cap);
    }
    while (low > 0 && high - low > step) {
        const rlim_t middle = low + (high - low) / 2;
        (passesAt(middle) ? high : low) = middle;
    }
    return high;
}

// What the dialogue writes for input when nothing goes wrong around it.
std::string transcriptOf(const std::string& input)
{
    std::istringstream in(input);
    std::ostringstream out;
    (void)runDialogue(in, out);
    return out.str();
}

std::string manyWords(int count)
{
    std::string words;
    for (int i = 0; i < count; ++i)
        words.append("w").append(std::to_string(i)).append("\n");
    return words;
}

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

// A pipe that gives text and then an endless word, from a writer process that
// goes on until the pipe closes; returns the writer, and its pipe's read end
// in fd.
Child endlessWordAfter(const std::string& text, int& fd)
{
    int feed[2];
    if (pipe2(feed, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return Child();
    }
    const pid_t writer = fork();
    if (writer == 0) {
        close(feed[0]);
        signal(SIGPIPE, SIG_DFL);
        const std::string a(1 << 16, 'a');
        if (write(feed[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()))
            while (write(feed[1], a.data(), a.size()) > 0) { }
        _exit(0);
    }
    close(feed[1]);
    fd = feed[0];
    return Child(writer);
}

// A loopback connection: returns the far end, and leaves the near end, to be
// the program's input, in near.
int connection(int& near)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const int peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0
        || listen(listener, 1) != 0
        || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || connect(peer, reinterpret_cast<sockaddr*>(&address), length) != 0)
        ADD_FAILURE() << "loopback connection: " << std::strerror(errno);
    near = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    return peer;
}

// Closes a connection so that its other end reads an error, not its end.
void reset(int peer)
{
    const linger now = { 1, 0 };
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    close(peer);
}

// --- Through pipes.

TEST(Program, WritesTheExampleSessionThroughAPipe)
{
    const Result r = runPiped(exampleInput);
    EXPECT_EQ(exited(0), describe(r.status));
    EXPECT_EQ(exampleOutput, r.out);
    EXPECT_EQ("", r.err);
}

TEST(Program, FailsWhenTheInputEndsBeforeABucketCount)
{
    const Result r = runPiped("");
    EXPECT_EQ(exited(1), describe(r.status));
    EXPECT_EQ(banner + sizePrompt + "\n", r.out);
    EXPECT_EQ("", r.err);
}

TEST(Program, HandlesAHugeWordAndAHugeTable)
{
    const std::string word(20000000, 'a'); // 20000000 * 97 ends in 0
    const struct {
        std::string input;
        std::string out;
    } cases[] = {
        { "10\n" + word + "\n",
            start(10) + wordPrompt + hashed(0) + table(10, { { 0, word } }) + wordPrompt + "\n" },
        { "1000000\na\n",
            start(1000000) + wordPrompt + hashed(97) + table(1000000, { { 97, "a" } }) + wordPrompt
                + "\n" },
    };
    for (const auto& c : cases) {
        const Result r = runPiped(c.input);
        EXPECT_EQ(exited(0), describe(r.status)) << c.input.substr(0, 8);
        EXPECT_EQ(c.out, r.out) << c.input.substr(0, 8);
        EXPECT_EQ("", r.err) << c.input.substr(0, 8);
    }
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
        Child program = launch([&] {
            setUp();
            dup2(out, STDOUT_FILENO);
        });
        EXPECT_EQ(exited(1), describe(program.wait()));
        lseek(out, 0, SEEK_SET);
        EXPECT_EQ(banner + sizePrompt + "\n", readAll(out));
        close(out);
    }
}

// A full disk from the first byte, or after a megabyte of a long batch of
// words or of wrong counts: the program fails and stops reading at once.
TEST(Program, StopsWhenTheOutputCannotBeWritten)
{
    std::string wrongCounts;
    for (int i = 0; i < 1000000; ++i)
        wrongCounts += "x\n";
    for (const std::string& input : { "1\n" + manyWords(1000000), wrongCounts }) {
        for (bool fromStart : { true, false }) {
            const int in = fileWith(input);
            const int out = fromStart ? open("/dev/full", O_WRONLY | O_CLOEXEC) : fileWith("");
            Child program = launch([&] {
                dup2(in, STDIN_FILENO);
                dup2(out, STDOUT_FILENO);
                if (!fromStart) {
                    limit(RLIMIT_FSIZE, megabyte)();
                    signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails instead
                }
            });
            const std::string what
                = input.substr(0, 4) + "..., from start: " + (fromStart ? "yes" : "no");
            EXPECT_EQ(exited(1), describe(program.wait())) << what;
            // The child shared the file offset of its input: it shows how far it read.
            EXPECT_LT(lseek(in, 0, SEEK_CUR), static_cast<off_t>(input.size() / 10)) << what;
            close(in);
            close(out);
        }
    }
}

// A reader that goes away, as `| head -c 100` does, ends the program whether
// it dies of the broken pipe or sees the write fail.
TEST(Program, EndsWhenTheReaderGoesAway)
{
    const std::string input = "1\n" + manyWords(100000);
    for (bool ignorePipeSignal : { false, true }) {
        int out[2];
        ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
        const int in = fileWith(input);
        Child program = launch([&] {
            dup2(in, STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            if (ignorePipeSignal)
                signal(SIGPIPE, SIG_IGN); // which the program then inherits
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
        EXPECT_EQ(ignorePipeSignal ? exited(1) : killedBy(SIGPIPE), describe(program.wait()));
        close(in);
    }
}

// A loopback connection as the program's input, whose far end either resets
// it, a read error, or closes it, the end of the input. The end of the input
// ends a word; a read error leaves a fragment that was never typed as one.
TEST(Program, TellsAReadErrorFromTheEndOfTheInput)
{
    struct Case {
        const char* what;
        std::string sent;
        std::string shown; // before the far end goes away
        bool reset;
        std::string out;
        int status;
    };
    const std::string firstPrompt = start(5) + wordPrompt;
    const std::string afterFirstWord
        = firstPrompt + hashed(0) + table(5, { { 0, "ab" } }) + wordPrompt;
    const Case cases[] = {
        { "reset after a word", "5\nab\n", afterFirstWord, true, afterFirstWord + "\n", 1 },
        { "reset inside a word", "5\nab", firstPrompt, true, firstPrompt + "\n", 1 },
        { "closed after a word", "5\nab", firstPrompt, false, afterFirstWord + "\n", 0 },
    };
    for (const auto& c : cases) {
        int end = -1;
        const int peer = connection(end);
        ASSERT_GE(end, 0);

        int out[2];
        ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
        Child program = launch([&] {
            dup2(end, STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
        });
        close(end);
        close(out[1]);
        ASSERT_EQ(static_cast<ssize_t>(c.sent.size()), write(peer, c.sent.data(), c.sent.size()));
        // The program has read all that was sent once it shows this.
        std::string seen;
        ASSERT_NE(std::string::npos, waitForText(out[0], seen, 0, c.shown))
            << c.what << ": " << seen;
        if (c.reset)
            reset(peer);
        else
            close(peer);
        seen += readAll(out[0]);
        close(out[0]);
        EXPECT_EQ(exited(c.status), describe(program.wait())) << c.what;
        EXPECT_EQ(c.out, seen) << c.what;
    }
}

// --- Memory that runs out. What the program needs to start, and its table
// then, differ from build to build: each test finds its own limits.

#if defined(__SANITIZE_ADDRESS__)
constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool underAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool underAddressSanitizer = false;
#endif
constexpr const char* noLimitUnderAddressSanitizer
    = "AddressSanitizer reserves terabytes of address space, so it cannot start under a limit";

#ifdef HASH_PRACTICE_COVERAGE
constexpr bool underCoverage = true;
#else
constexpr bool underCoverage = false;
#endif

// The output when a count of M is refused for memory: its line is dropped, and
// the lines after it, rest, are answered from the size prompt on.
std::string refusedForMemory(int M, const std::string& rest)
{
    return banner + sizePrompt + notEnoughMemory(M) + transcriptOf(rest).substr(banner.size());
}

// A million buckets take 32 MB, and the program some more. Across 20 MB of
// limits around the one where they start to fit, the table is either built
// whole or refused with the message, and the count asked again builds the
// small one.
TEST(Program, BuildsATableWholeOrRefusesItAtEveryLimit)
{
    if (underAddressSanitizer)
        GTEST_SKIP() << noLimitUnderAddressSanitizer;
    const std::string input = "1000000\n10\nx\n";
    const std::string built = transcriptOf(input);
    const std::string refused = refusedForMemory(1000000, "10\nx\n");
    constexpr rlim_t step = megabyte / 4;
    const rlim_t fits = lowestLimit(RLIMIT_AS, 8 * megabyte, 1024 * megabyte, step, input,
        [&](const Result& r) { return r.out == built; });
    ASSERT_GT(fits, 10 * megabyte) << "the table is built under every limit tried";
    bool sawRefused = false, sawBuilt = false;
    for (rlim_t bytes = fits - 10 * megabyte; bytes <= fits + 10 * megabyte; bytes += step) {
        const Result r = runPiped(input, { .setUp = limit(RLIMIT_AS, bytes) });
        const double mb = static_cast<double>(bytes) / megabyte;
        EXPECT_EQ(exited(0), describe(r.status)) << mb << " MB";
        sawRefused |= r.out == refused;
        sawBuilt |= r.out == built;
        EXPECT_TRUE(r.out == built || r.out == refused) << mb << " MB: " << r.out.substr(0, 400);
        EXPECT_EQ("", r.err) << mb << " MB";
    }
    EXPECT_TRUE(sawRefused);
    EXPECT_TRUE(sawBuilt);
}

// Below some data limit the program cannot be loaded at all. At every limit
// in the megabyte above the first where it writes its banner, it ends in one
// of its own ways: the dialogue's end, the message for the count, or its
// output whole and a line feed with status 1; never by a signal, never with a
// word on standard error.
TEST(Program, NeverAbortsUnderATinyDataLimit)
{
    if (underAddressSanitizer)
        GTEST_SKIP() << noLimitUnderAddressSanitizer;
    if (underCoverage)
        GTEST_SKIP() << "the coverage runtime writes its counts at exit with memory of its own, "
                        "and crashes there when the program has left it none";
    const std::string input = "10\na\n";
    const std::string full = transcriptOf(input);
    // The word is then taken for a count.
    const std::string refused = refusedForMemory(10, "a\n");
    constexpr rlim_t step = 8 << 10;
    const rlim_t first = lowestLimit(RLIMIT_DATA, 64 << 10, 64 * megabyte, step, input,
        [&](const Result& r) { return r.out.starts_with(banner); });
    ASSERT_GT(first, 0u) << "the program never started under a data limit of 64 MB";
    for (rlim_t bytes = first; bytes <= first + megabyte; bytes += step) {
        const Result r = runPiped(input, { .setUp = limit(RLIMIT_DATA, bytes) });
        if (!r.out.starts_with(banner))
            continue;
        const std::string& out = r.out;
        const std::string how = describe(r.status);
        const std::string what = std::to_string(bytes >> 10) + " KB, " + how + ": " + out;
        if (how == exited(0)) {
            EXPECT_EQ(full, out) << what;
        } else {
            EXPECT_EQ(exited(1), how) << what;
            const bool cutShort
                = out.ends_with("\n") && full.starts_with(out.substr(0, out.size() - 1));
            EXPECT_TRUE(out == refused || cutShort) << what;
        }
        EXPECT_EQ("", r.err) << what;
    }
}

TEST(Program, RunsOnASmallStack)
{
    if (underAddressSanitizer)
        GTEST_SKIP() << noLimitUnderAddressSanitizer;
    const Result r = runPiped(exampleInput, { .setUp = [] {
        clearenv(); // arguments and environment may take only a quarter of the stack
        limit(RLIMIT_STACK, 16 << 10)();
    } });
    EXPECT_EQ(exited(0), describe(r.status));
    EXPECT_EQ(exampleOutput, r.out);
}

// Whether memory runs out while the word is read or while it is hashed and
// stored, the program stops at once, cleanly, with status 1.
TEST(Program, StopsWhenMemoryRunsOutInATurn)
{
    if (underAddressSanitizer)
        GTEST_SKIP() << noLimitUnderAddressSanitizer;

    int feed = -1;
    Child writer = endlessWordAfter("5\n", feed);
    Result r = runPiped("", { .setUp = [&] {
        dup2(feed, STDIN_FILENO);
        limit(RLIMIT_AS, 100 * megabyte)();
    } });
    close(feed);
    writer.wait();
    EXPECT_EQ(exited(1), describe(r.status)) << "an endless word";
    EXPECT_EQ(start(5) + wordPrompt + "\n", r.out) << "an endless word";
    EXPECT_EQ("", r.err) << "an endless word";

    // A 40 MB word is read whole within 105 MB but cannot then be copied,
    // hashed and stored within 145: this limit lies between the two. The
    // input is a file, whose offset the program shares: it shows that the
    // word was read to its end.
    const std::string input = "10\n" + std::string(40000000, 'a') + "\n";
    const int in = fileWith(input);
    r = runPiped("", { .setUp = [&] {
        dup2(in, STDIN_FILENO);
        limit(RLIMIT_AS, 125 * megabyte)();
    } });
    EXPECT_EQ(static_cast<off_t>(input.size()), lseek(in, 0, SEEK_CUR)) << "read whole";
    close(in);
    EXPECT_EQ(exited(1), describe(r.status)) << "a 40 MB word";
    EXPECT_EQ(start(10) + wordPrompt + "\n", r.out) << "a 40 MB word";
    EXPECT_EQ("", r.err) << "a 40 MB word";
}

// --- Descriptors that another program left non-blocking.

// The program waits until the descriptor is ready and loses nothing. It does
// not spin while it waits: it takes no more time than the same run through
// blocking pipes, but for a quarter of the time waited.
TEST(Program, WaitsForNonBlockingInputAndOutput)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* what;
        std::string input;
        Plumbing how;
    };
    const Case cases[] = {
        { "slow writer", "3\n" + manyWords(20), { .nonBlockingIn = true, .writerPause = 25ms } },
        { "slow reader", "1\n" + manyWords(20000), { .nonBlockingOut = true, .readerPause = 5ms } },
    };
    for (const auto& [what, input, how] : cases) {
        Plumbing blocking = how;
        blocking.nonBlockingIn = blocking.nonBlockingOut = false;
        const Result baseline = runPiped(input, blocking);
        const auto begin = std::chrono::steady_clock::now();
        const Result r = runPiped(input, how);
        const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - begin;
        EXPECT_EQ(exited(0), describe(r.status)) << what;
        EXPECT_EQ(transcriptOf(input), r.out) << what;
        EXPECT_LT(r.cpuSeconds, baseline.cpuSeconds + waited.count() / 4)
            << what << ", waited " << waited.count() << " s, blocking took " << baseline.cpuSeconds;
    }
}

// A failure's last line feed waits like every other byte. Standard output is
// a non-blocking pipe of one page, which the output so far fills exactly, and
// whose reader starts late; then memory runs out mid-word, or the input is
// reset.
TEST(Program, EndsAFailureWithItsLineFeedWhenTheOutputIsFull)
{
    if (underAddressSanitizer)
        GTEST_SKIP() << noLimitUnderAddressSanitizer;
    using namespace std::chrono_literals;
    constexpr int page = 4096;
    const std::size_t fixed = transcriptOf("10\na\n").size() - std::string("a\n").size();
    const std::string turn = "10\n" + std::string(page - fixed, 'a') + "\n";
    const std::string shown = transcriptOf(turn); // ends with the last line feed
    ASSERT_EQ(page + 1u, shown.size());

    for (bool memoryRunsOut : { true, false }) {
        const char* what = memoryRunsOut ? "memory runs out mid-word" : "the input is reset";
        Child writer;
        int input = -1, peer = -1;
        if (memoryRunsOut) {
            writer = endlessWordAfter(turn, input);
        } else {
            peer = connection(input);
            ASSERT_EQ(static_cast<ssize_t>(turn.size()), write(peer, turn.data(), turn.size()));
        }
        // Resets the input once the program has read all that was sent.
        std::thread resetter([&] {
            if (memoryRunsOut)
                return;
            int unread = 1;
            for (int tries = 0; tries < 1000 && unread > 0; ++tries) {
                std::this_thread::sleep_for(10ms);
                ioctl(input, FIONREAD, &unread);
            }
            reset(peer);
        });
        const Result r = runPiped("",
            { .setUp =
                    [&] {
                        dup2(input, STDIN_FILENO);
                        limit(RLIMIT_AS, 100 * megabyte)();
                    },
                .nonBlockingOut = true,
                .readerDelay = 1s,
                .outputPipeSize = page });
        resetter.join();
        close(input);
        writer.wait();
        EXPECT_EQ(exited(1), describe(r.status)) << what;
        EXPECT_EQ(shown, r.out) << what;
    }
}

// --- At a terminal.

TEST(Program, ShowsEachPromptBeforeWaitingAtATerminal)
{
    int terminal = -1;
    Child program = launchAtTerminal(terminal);
    ASSERT_GE(terminal, 0);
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
    EXPECT_EQ(exited(0), describe(program.wait()));
    close(terminal);
}

// A terminal is where more input can follow the end of the input: after a
// count is refused at its end, the program must not wait for more.
TEST(Program, StopsAtTheFirstEndOfInputAtATerminal)
{
    int terminal = -1;
    Child program = launchAtTerminal(terminal);
    ASSERT_GE(terminal, 0);
    std::string seen;
    const std::size_t at = waitForText(terminal, seen, 0, "(# of buckets): ");
    ASSERT_NE(std::string::npos, at) << seen;
    const char endOfInput = 4; // Ctrl-D: the first sends the 0, the second ends the input
    ASSERT_EQ(3, write(terminal, (std::string("0") + endOfInput + endOfInput).data(), 3));
    const std::string refused
        = sizeError.substr(0, sizeError.size() - 1) + "\r\n" + sizePrompt + "\r\n";
    // A program still waiting is killed when the test leaves.
    ASSERT_NE(std::string::npos, waitForText(terminal, seen, at, refused)) << seen;
    EXPECT_EQ(exited(1), describe(program.wait()));
    close(terminal);
}

} // namespace
