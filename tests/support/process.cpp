#include "tests/support/process.h"

#include "tests/support/text.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A hung program is killed after this long, so a hang fails the test instead
// of stalling the suite.
constexpr unsigned hangLimitSeconds = 60;

// Started with standard input, output or error closed, the tests' own pipes
// would take those numbers and then lose them at the program's exec: hold
// them open on /dev/null before any test runs. open() takes the lowest free
// number, which in this order is the one that is closed.
[[maybe_unused]] const bool standardStreamsOpen = [] {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0)
            open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    return true;
}();

// A program that stops reading early must fail its test, not kill it: the
// tests ignore SIGPIPE from the start, and give each program the default.
[[maybe_unused]] const auto pipeSignalIgnored = signal(SIGPIPE, SIG_IGN);

// In a child: makes fd the descriptor target, open across exec. fd is never
// 0 to 2 itself, which launch() refuses: dup2 would leave such an fd
// close-on-exec when it is its own target, and may have replaced it when not.
void moveTo(int fd, int target)
{
    if (fd >= 0)
        dup2(fd, target);
}

// In a child: gives every signal its default disposition, and blocks none,
// as a program started from a login shell finds them. The tests ignore
// SIGPIPE, and their own parent may have left others ignored or blocked, as
// Python ignores SIGXFSZ: inherited, they would change how the program ends.
void resetSignals()
{
    struct sigaction byDefault;
    sigemptyset(&byDefault.sa_mask);
    byDefault.sa_flags = 0;
    byDefault.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        sigaction(s, &byDefault, nullptr); // refused for SIGKILL and SIGSTOP, which is no loss
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// In a child: becomes program, killed if it hangs.
[[noreturn]] void execProgram(const std::function<void()>& setUp, const char* program)
{
    resetSignals();
    setUp();
    alarm(hangLimitSeconds);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
}

// Where a child sleeps, as /proc tells it: in a read of its standard input or
// a write of its standard output, in a poll, which the program makes only to
// wait for a non-blocking stream, or elsewhere (running, in another call, or
// ended); unknown where /proc does not tell.
enum class Sleep { readingInput, writingOutput, polling, elsewhere, unknown };

Sleep sleepOf(const Child& child)
{
    // The call's number, then its arguments; "running" when it is in none.
    std::ifstream call("/proc/" + std::to_string(child.id()) + "/syscall");
    if (child.id() <= 0)
        return Sleep::elsewhere;
    std::string first, firstArgument;
    if (!(call >> first))
        return Sleep::unknown;
    if (!(call >> firstArgument))
        return Sleep::elsewhere;
    const long number = std::stol(first);
    if (number == SYS_read && firstArgument == "0x0")
        return Sleep::readingInput;
    if (number == SYS_write && firstArgument == "0x1")
        return Sleep::writingOutput;
#ifdef SYS_poll
    if (number == SYS_poll)
        return Sleep::polling;
#endif
    return number == SYS_ppoll ? Sleep::polling : Sleep::elsewhere;
}

// How many writes child has made, failed ones too, as /proc counts them; -1
// when it cannot say.
long writesOf(const Child& child)
{
    std::ifstream io("/proc/" + std::to_string(child.id()) + "/io");
    long count = -1;
    for (std::string field; io >> field >> count;)
        if (field == "syscw:")
            return count;
    return -1;
}

} // namespace

const char* const programPath = [] {
    const char* other = std::getenv("HASH_PRACTICE_PROGRAM");
    return other && *other ? other : PROGRAM_PATH;
}();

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

Child::Child(Child&& other) noexcept
    : pid(std::exchange(other.pid, -1))
{
}

Child& Child::operator=(Child&& other) noexcept
{
    std::swap(pid, other.pid);
    return *this;
}

Child::~Child()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

int Child::wait(rusage* usage)
{
    int status = -1;
    if (pid > 0)
        wait4(pid, &status, 0, usage);
    pid = -1;
    return status;
}

Child launch(const Streams& streams, const std::function<void()>& setUp, const char* program)
{
    for (const int fd : { streams.in, streams.out, streams.err })
        if (fd >= 0 && fd <= STDERR_FILENO) {
            ADD_FAILURE() << "descriptor " << fd << " cannot be given as a stream: the tests "
                          << "hold 0 to 2 open on /dev/null, and dup2 would mix them up";
            return Child();
        }
    const pid_t pid = fork();
    if (pid < 0)
        ADD_FAILURE() << "fork: " << std::strerror(errno);
    if (pid == 0) {
        moveTo(streams.in, STDIN_FILENO);
        moveTo(streams.out, STDOUT_FILENO);
        moveTo(streams.err, STDERR_FILENO);
        execProgram(setUp, program);
    }
    return Child(pid);
}

Child launchAtTerminal(Fd& terminal)
{
    int near = -1;
    const pid_t pid = forkpty(&near, nullptr, nullptr, nullptr);
    if (pid < 0)
        ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    if (pid == 0)
        execProgram(noSetUp, programPath);
    fcntl(near, F_SETFD, FD_CLOEXEC);
    terminal = Fd(near);
    return Child(pid);
}

testing::AssertionResult waitForOutput(
    const Child& program, int fd, std::string& seen, std::string_view expected)
{
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    // Input typed at a terminal reaches the program through a kernel worker:
    // a program that sleeps in a read this long after the last byte came is
    // waiting for input, not about to get it.
    constexpr auto asleepLimit = 1s;
    constexpr auto quietLimit = 10s;
    constexpr int pollMs = 20;
    const auto failure = [&](const char* why) {
        return testing::AssertionFailure()
            << why << "\n"
            << sameText("the text waited for", "the output", expected, seen).message();
    };
    auto lastCame = Clock::now();
    for (;;) {
        if (seen.starts_with(expected))
            return testing::AssertionSuccess();
        if (!expected.starts_with(seen))
            return failure("the output differs from the text waited for");
        pollfd p = { fd, POLLIN, 0 };
        if (poll(&p, 1, pollMs) > 0) {
            char chunk[4096];
            const ssize_t n = read(fd, chunk, sizeof chunk);
            if (n <= 0)
                return failure("the output ended before the text waited for");
            seen.append(chunk, static_cast<std::size_t>(n));
            lastCame = Clock::now();
            continue;
        }
        const auto quiet = Clock::now() - lastCame;
        if (quiet >= asleepLimit) {
            const Sleep sleep = sleepOf(program);
            if (sleep != Sleep::elsewhere && sleep != Sleep::unknown)
                return failure("the program waits for input, having written only this");
        }
        if (quiet >= quietLimit)
            return failure("the program has written nothing more for 10 s");
    }
}

void limit(Resource resource, rlim_t bytes)
{
    const rlimit to = { bytes, bytes };
    setrlimit(resource, &to);
}

// Waits until the pipe read from fd holds size bytes and program has tried to
// write more: it sleeps in a write or a poll, or, if it spins, has made two
// more writes, for the one that filled the pipe may be counted only after its
// bytes show. Where /proc tells neither, a second of a full pipe has to do.
// Returns false if the program closes its end first.
bool waitForFullOutput(const Child& program, int fd, int size)
{
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> fullSince;
    long writesWhenFull = -1;
    for (;;) {
        int unread = 0;
        ioctl(fd, FIONREAD, &unread);
        if (unread >= size) {
            const Sleep sleep = sleepOf(program);
            const long writes = writesOf(program);
            if (!fullSince) {
                fullSince = Clock::now();
                writesWhenFull = writes;
            }
            if (sleep == Sleep::writingOutput || sleep == Sleep::polling
                || (writesWhenFull >= 0 && writes >= writesWhenFull + 2)
                || (sleep == Sleep::unknown && Clock::now() - *fullSince > 1s))
                return true;
        }
        pollfd p = { fd, 0, 0 };
        if (poll(&p, 1, 0) > 0 && (p.revents & POLLHUP))
            return false;
        std::this_thread::sleep_for(1ms);
    }
}
