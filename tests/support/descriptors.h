// Descriptors, pipes and files around the program under test. Every
// descriptor made here is closed on exec, so that no program holds another's
// pipe open.
#pragma once

#include <chrono>
#include <string>
#include <utility>

// A descriptor, closed when it goes out of scope; -1 holds none.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd)
        : fd(fd)
    {
    }
    Fd(Fd&& other) noexcept
        : fd(std::exchange(other.fd, -1))
    {
    }
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Fd() { close(); }

    [[nodiscard]] int get() const { return fd; }
    // Closes it now, as a writer does to end the input.
    void close();

private:
    int fd = -1;
};

// The two ends of a pipe.
struct Pipe {
    Fd read;
    Fd write;
};

// Returns a new pipe; on failure both ends hold none, and the test fails.
Pipe makePipe();

// Makes fd non-blocking, as another program may leave a descriptor, and
// tells whether it is.
void setNonBlocking(int fd);
[[nodiscard]] bool isNonBlocking(int fd);

// Returns an unlinked temporary file holding text, positioned at its start.
Fd fileWith(const std::string& text);

// Reads fd to its end; a slow reader takes 16 KiB at a time, with a pause
// after each.
std::string readAll(int fd, std::chrono::milliseconds pause = std::chrono::milliseconds(0));
