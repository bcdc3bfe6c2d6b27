#include "tests/support/runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Returns a writer process that sends text and then an endless word, until
// the pipe whose read end it leaves in fd closes.
Child endlessWordAfter(const std::string& text, Fd& fd)
{
    Pipe feed = makePipe();
    if (feed.read.get() < 0)
        return Child();
    const std::string a(1 << 16, 'a');
    const pid_t writer = fork();
    if (writer == 0) {
        feed.read.close();
        signal(SIGPIPE, SIG_DFL);
        if (write(feed.write.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()))
            while (write(feed.write.get(), a.data(), a.size()) > 0) { }
        _exit(0);
    }
    fd = std::move(feed.read);
    return Child(writer);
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

} // namespace

ProgramRun runPiped(const std::string& input, const Plumbing& how)
{
    const bool fromText = how.input < 0;
    Pipe in = fromText ? makePipe() : Pipe();
    Pipe out = makePipe();
    if ((fromText && in.read.get() < 0) || out.read.get() < 0)
        return ProgramRun();
    if (how.nonBlockingIn)
        setNonBlocking(in.read.get());
    if (how.nonBlockingOut)
        setNonBlocking(out.write.get());
    if (how.outputPipeSize > 0 && fcntl(out.write.get(), F_SETPIPE_SZ, how.outputPipeSize) < 0)
        ADD_FAILURE() << "F_SETPIPE_SZ: " << std::strerror(errno);
    const Fd err = fileWith("");
    const Streams streams
        = { .in = fromText ? in.read.get() : how.input, .out = out.write.get(), .err = err.get() };
    ProgramRun r;
    r.nonBlockingIn = isNonBlocking(streams.in);
    r.nonBlockingOut = isNonBlocking(streams.out);
    r.outputPipeSize = fcntl(streams.out, F_GETPIPE_SZ);
    Child program = launch(streams, how.setUp, how.program);
    in.read.close();
    out.write.close();
    std::thread writer([&] {
        const bool slow = how.writerPause.count() > 0;
        for (std::size_t done = 0; done < input.size();) {
            const std::size_t line = input.find('\n', done);
            const std::size_t end = slow && line != std::string::npos ? line + 1 : input.size();
            const ssize_t n = write(in.write.get(), input.data() + done, end - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
            std::this_thread::sleep_for(how.writerPause);
        }
        in.write.close();
    });
    if (how.readerWaitsForFullOutput)
        r.foundOutputFull = waitForFullOutput(program, out.read.get(), r.outputPipeSize);
    r.out = readAll(out.read.get(), how.readerPause);
    out.read.close();
    writer.join();
    rusage usage = rusage();
    r.status = program.wait(&usage);
    r.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    lseek(err.get(), 0, SEEK_SET);
    r.err = readAll(err.get());
    return r;
}

ProgramRun runFrom(int fd, Plumbing how)
{
    how.input = fd;
    return runPiped("", how);
}

std::function<void()> addressSpace(rlim_t bytes)
{
    return [bytes] { limit(RLIMIT_AS, bytes); };
}

rlim_t lowestLimit(
    rlim_t from, rlim_t cap, rlim_t step, const std::function<bool(rlim_t)>& passesAt)
{
    // Between them lies the lowest limit: low fails, or is 0, and high passes.
    rlim_t low = 0, high = std::min(from, cap);
    if (passesAt(high)) {
        while (high / 2 > 0 && passesAt(high / 2))
            high /= 2;
        low = high / 2;
    } else {
        do {
            if (high >= cap)
                return 0;
            low = high;
            high = std::min(2 * high, cap);
        } while (!passesAt(high));
    }
    while (high - low > step) {
        const rlim_t middle = low + (high - low) / 2;
        (passesAt(middle) ? high : low) = middle;
    }
    return high;
}

rlim_t addressSpaceFor(const std::string& input, const std::string& whole, rlim_t step)
{
    return lowestLimit(8 * megabyte, 1024 * megabyte, step, [&](rlim_t bytes) {
        return runPiped(input, { .setUp = addressSpace(bytes) }).out == whole;
    });
}

ProgramRun runOnEndlessWord(const std::string& text, const std::string& whole, Plumbing how)
{
    const rlim_t least = addressSpaceFor(text, whole);
    if (least == 0) {
        ADD_FAILURE() << "the program does not write the transcript of " << text.size()
                      << " bytes of input within a gigabyte";
        return ProgramRun();
    }
    Fd feed;
    Child writer = endlessWordAfter(text, feed);
    how.setUp = addressSpace(2 * least);
    ProgramRun r = runFrom(feed.get(), how);
    feed.close();
    writer.wait();
    return r;
}

Plumbing fullPageOutput()
{
    return { .nonBlockingOut = true, .readerWaitsForFullOutput = true, .outputPipeSize = page };
}
