// hash-practice: a console drill for hash tables, on standard input and output.
#include "dialogue.h"

#include <cerrno>
#include <cstdlib>
#include <istream>
#include <new>
#include <ostream>
#include <streambuf>

#include <poll.h>
#include <unistd.h>

namespace {

constexpr std::size_t bufferSize = 1 << 16;

// Whether a read or write that failed with error may be tried again: it was
// interrupted, or fd is non-blocking (another program may have left it so) and
// is ready now. Waiting only after EAGAIN costs the usual path nothing.
bool mayRetry(int error, int fd, short events)
{
    if (error == EINTR)
        return true;
    if (error != EAGAIN && error != EWOULDBLOCK)
        return false;
    pollfd p = { fd, events, 0 };
    int n = 0;
    do
        n = ::poll(&p, 1, -1);
    while (n < 0 && errno == EINTR);
    return n > 0;
}

// Writes [p, end) to standard output; false if a write fails for good.
bool writeAll(const char* p, const char* end)
{
    while (p < end) {
        const ssize_t n = ::write(STDOUT_FILENO, p, static_cast<std::size_t>(end - p));
        if (n > 0)
            p += n;
        else if (n == 0 || !mayRetry(errno, STDOUT_FILENO, POLLOUT))
            return false;
    }
    return true;
}

// True while console exists. Memory can run out in another library's start-up
// or shut-down, when console is not yet made or already gone, and must not be
// reported through it then. constinit sets the flag before any code runs.
constinit bool consoleLive = false;

// Standard input and output behind one stream buffer. Output collects in a big
// buffer and goes out when the buffer is full or the program is about to wait
// for input: every prompt is on screen while the user thinks, yet a piped
// batch of a million words takes a few thousand writes instead of millions.
class Console : public std::streambuf {
public:
    Console()
    {
        setp(output, output + bufferSize);
        consoleLive = true;
    }
    ~Console() override { consoleLive = false; }

    // Ends the program with status 1, as the dialogue ends on a failure: what
    // was written goes out whole, then a line feed, which waits for a full
    // pipe or a paused terminal as every other byte does. Needs no memory.
    [[noreturn]] void abandon()
    {
        sputc('\n');
        drain();
        _exit(1);
    }

protected:
    int_type overflow(int_type c) override
    {
        if (!drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override { return drain() ? 0 : -1; }

    int_type underflow() override
    {
        // Once output is lost, words read would never be reported: stop.
        if (!drain())
            return traits_type::eof();
        ssize_t n = 0;
        while ((n = ::read(STDIN_FILENO, input, bufferSize)) < 0) {
            // Returning the end of the input would turn a word cut short
            // into a word typed, so the failed read ends the program here.
            if (!mayRetry(errno, STDIN_FILENO, POLLIN))
                abandon();
        }
        if (n == 0)
            return traits_type::eof();
        setg(input, input, input + n);
        return traits_type::to_int_type(*gptr());
    }

private:
    // Writes all pending output; false from the first failed write on.
    bool drain()
    {
        if (!broken)
            broken = !writeAll(pbase(), pptr());
        setp(output, output + bufferSize);
        return !broken;
    }

    bool broken = false;
    char input[bufferSize];
    char output[bufferSize];
};

// Static, not on main's stack: the buffers alone would overflow a small one.
Console console;

// Ends the program with status 1 through console, or, while it is not there
// and nothing of ours can be pending, with the line feed alone.
[[noreturn]] void abandon()
{
    if (consoleLive)
        console.abandon();
    constexpr char lineFeed = '\n';
    (void)writeAll(&lineFeed, &lineFeed + 1);
    _exit(1);
}

} // namespace

// --- Memory.
//
// Memory that runs out ends the program in the allocation that found it
// short, as a failure does: output whole, a line feed, status 1. Throwing
// bad_alloc instead would need memory of its own, which under the smallest
// limits is not there. The no-throw forms answer null, as malloc does, so
// that a table too big for memory is refused rather than fatal.

void* operator new(std::size_t n)
{
    if (void* p = std::malloc(n ? n : 1))
        return p;
    abandon();
}

void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept
{
    return ::operator new(n, t);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

int main()
{
    std::istream in(&console);
    std::ostream out(&console);
    return runDialogue(in, out);
}
