// Starting the built program in a child process, and telling how it ended.
#pragma once

#include "tests/support/descriptors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include <sys/resource.h>
#include <sys/types.h>

// The program under test: the one built beside these tests, or another build
// of it named in HASH_PRACTICE_PROGRAM, such as the one a package installed.
extern const char* const programPath;

// Whether the tests, and so the program built with them, are built with
// AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature)
inline constexpr bool underAddressSanitizer = __has_feature(address_sanitizer);
#else
inline constexpr bool underAddressSanitizer = false;
#endif

// Whether the program and the tests are built with gcov's counters.
inline constexpr bool underCoverage = HASH_PRACTICE_COVERAGE;

// A wait status in words, as describe() writes it.
std::string exited(int code);
std::string killedBy(int signal);

// Returns a wait status in words ("exited 1", "killed by signal 13"), so that
// a failed check shows it; -1 is "never started".
std::string describe(int status);

// A started child, killed and reaped if the test leaves before waiting for
// it, so that an early ASSERT leaves nothing running.
class Child {
public:
    explicit Child(pid_t pid = -1)
        : pid(pid)
    {
    }
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    ~Child();

    // Waits for the child to end; returns its status as waitpid reports it,
    // or -1 when it never started.
    int wait(rusage* usage = nullptr);

    // Its process ID; -1 once it has been waited for, or if it never started.
    [[nodiscard]] pid_t id() const { return pid; }

private:
    pid_t pid;
};

// The descriptors that become the program's standard input, output and
// error; -1 keeps the test's own. None may be 0 to 2.
struct Streams {
    int in = -1;
    int out = -1;
    int err = -1;
};

// A setUp that changes nothing.
inline void noSetUp() { }

// Starts program on streams, killed if it hangs. setUp runs in the child just
// before, where another thread of the test may hold a lock: it may make only
// async-signal-safe calls, such as dup2, signal or limit.
Child launch(const Streams& streams, const std::function<void()>& setUp = noSetUp,
    const char* program = programPath);

// Starts the program at a new pseudo-terminal, whose other end is left in
// terminal.
Child launchAtTerminal(Fd& terminal);

// Reads what program writes to fd into seen until seen starts with expected,
// the text from the start of its output. Fails as soon as it cannot: once
// seen differs from expected, when the output ends, when the program has slept
// in a read, a write or a poll for a second with nothing more written, and
// after 10 s of quiet. The failure says which, and how the texts differ.
testing::AssertionResult waitForOutput(
    const Child& program, int fd, std::string& seen, std::string_view expected);

// Waits until the pipe read from fd holds size bytes and program has tried
// to write more into it. Returns false if the program closes its end first.
[[nodiscard]] bool waitForFullOutput(const Child& program, int fd, int size);

using Resource = decltype(RLIMIT_AS);

// For a child's setUp: limits resource to bytes.
void limit(Resource resource, rlim_t bytes);

inline constexpr rlim_t megabyte = 1 << 20;
