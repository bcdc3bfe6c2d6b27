/*
 * Failures to create a pipe or temporary file are recorded as test failures and return an Fd
 * holding -1, which close() skips.
 */
#include "tests/support/descriptors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

void Fd::close()
{
    if (fd >= 0)
        ::close(fd);
    // A second close(), or the destructor afterwards, then does nothing.
    fd = -1;
}

Pipe makePipe()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return Pipe();
    }
    return { Fd(ends[0]), Fd(ends[1]) };
}

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool isNonBlocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

Fd fileWith(const std::string& text)
{
    FILE* f = std::tmpfile();
    if (!f) {
        ADD_FAILURE() << "tmpfile: " << std::strerror(errno);
        return Fd();
    }
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
    // The duplicate keeps the unlinked file alive after fclose closes the stream's own descriptor.
    Fd fd(fcntl(fileno(f), F_DUPFD_CLOEXEC, 0));
    std::fclose(f);
    // The duplicate shares the stream's offset, which writing left after the text.
    lseek(fd.get(), 0, SEEK_SET);
    return fd;
}

std::string readAll(int fd, std::chrono::milliseconds pause)
{
    std::string text;
    char chunk[1 << 14];
    ssize_t n = 0;
    // A read error ends the loop as end of file does, keeping what came before.
    while ((n = read(fd, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(pause);
    }
    return text;
}
