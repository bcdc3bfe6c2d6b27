/*
 * Runs the program with its standard input and output redirected, and collects what it wrote, its
 * wait status and its CPU time. runPiped does the work: it launches the child, feeds it from a
 * thread and drains its output before waiting for it. runFrom hands it a ready descriptor instead
 * of text, and runOnEndlessWord makes that descriptor a pipe filled by a second process.
 */
#include "tests/support/runs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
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
        // With its own read end open, the writer would block on a full pipe for ever instead of
        // failing once the test's end closes.
        feed.read.close();
        signal(SIGPIPE, SIG_DFL);
        if (write(feed.write.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()))
            while (write(feed.write.get(), a.data(), a.size()) > 0) { }
        _exit(0);
    }
    fd = std::move(feed.read);
    return Child(writer);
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
    // A file needs no reader while the program runs, unlike a pipe, which could fill and block it.
    const Fd err = fileWith("");
    const Streams streams
        = { .in = fromText ? in.read.get() : how.input, .out = out.write.get(), .err = err.get() };
    ProgramRun r;
    r.nonBlockingIn = isNonBlocking(streams.in);
    r.nonBlockingOut = isNonBlocking(streams.out);
    r.outputPipeSize = fcntl(streams.out, F_GETPIPE_SZ);
    Child program = launch(streams, how.setUp, how.program);
    // The child has its own copies. Keeping out.write open here would leave readAll below without
    // an end of file.
    in.read.close();
    out.write.close();
    std::thread writer([&] {
        const bool slow = how.writerPause.count() > 0;
        for (std::size_t done = 0; done < input.size();) {
            const std::size_t line = input.find('\n', done);
            // With a pause, "10\na\n" goes out as "10\n" and then "a\n"; without one, in a single
            // write if the pipe takes it all.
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
    // The child's writes moved the file offset it shares with err.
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

ProgramRun runOnEndlessWord(const std::string& text, const Plumbing& how)
{
    Fd feed;
    Child writer = endlessWordAfter(text, feed);
    ProgramRun r = runFrom(feed.get(), how);
    // Must come before the wait: the writer stops only when no read end is left.
    feed.close();
    writer.wait();
    return r;
}

Plumbing fullPageOutput()
{
    return { .nonBlockingOut = true, .readerWaitsForFullOutput = true, .outputPipeSize = page };
}
