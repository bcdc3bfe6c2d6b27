// The built program fed through pipes, as a batch or a slow partner feeds it.
#include "tests/expected.h"
#include "tests/in_process.h"
#include "tests/inputs.h"
#include "tests/support/runs.h"
#include "tests/support/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>

#include <pthread.h>
#include <unistd.h>

namespace {

using namespace expected;

TEST(ProgramPipes, WritesTheExampleSessionThroughAPipe)
{
    const ProgramRun r = runPiped(exampleInput);
    EXPECT_EQ(exited(0), describe(r.status));
    EXPECT_PRED_FORMAT2(sameText, exampleOutput, r.out);
    EXPECT_EQ("", r.err);
}

TEST(ProgramPipes, FailsWhenTheInputEndsBeforeABucketCount)
{
    const ProgramRun r = runPiped("");
    EXPECT_EQ(exited(1), describe(r.status));
    EXPECT_PRED_FORMAT2(sameText, banner + sizePrompt + "\n", r.out);
    EXPECT_EQ("", r.err);
}

TEST(ProgramPipes, HandlesAHugeWordAndAHugeTable)
{
    const std::string word(20000000, 'a'); // 20000000 * 97 ends in 0
    const struct {
        const char* what;
        std::string input;
        std::string out;
    } cases[] = {
        { "a 20 MB word", "10\n" + word + "\n",
            opening(10) + wordPrompt + hashLine(0) + tableLine(10, { { 0, word } }) + wordPrompt
                + "\n" },
        { "a million buckets", "1000000\na\n",
            opening(1000000) + wordPrompt + hashLine(97) + tableLine(1000000, { { 97, "a" } })
                + wordPrompt + "\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun r = runPiped(c.input);
        EXPECT_EQ(exited(0), describe(r.status));
        EXPECT_PRED_FORMAT2(sameText, c.out, r.out);
        EXPECT_EQ("", r.err);
    }
}

// Descriptors that another program left non-blocking: the program waits
// until the descriptor is ready and loses nothing. It does not spin while it
// waits: it takes no more time than the same run through blocking pipes, but
// for a quarter of the time waited.
TEST(ProgramPipes, WaitsForNonBlockingInputAndOutput)
{
    using namespace std::chrono_literals;
    const struct {
        const char* what;
        std::string input;
        Plumbing how;
    } cases[] = {
        { "slow writer", "3\n" + manyWords(20), { .nonBlockingIn = true, .writerPause = 25ms } },
        { "slow reader", "1\n" + manyWords(20000), { .nonBlockingOut = true, .readerPause = 5ms } },
    };
    for (const auto& [what, input, how] : cases) {
        SCOPED_TRACE(what);
        Plumbing blocking = how;
        blocking.nonBlockingIn = blocking.nonBlockingOut = false;
        const ProgramRun baseline = runPiped(input, blocking);
        const auto begin = std::chrono::steady_clock::now();
        const ProgramRun r = runPiped(input, how);
        const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - begin;
        EXPECT_EQ(how.nonBlockingIn, r.nonBlockingIn);
        EXPECT_EQ(how.nonBlockingOut, r.nonBlockingOut);
        EXPECT_EQ(exited(0), describe(r.status));
        EXPECT_PRED_FORMAT2(sameText, runInProcess(input).output, r.out);
        EXPECT_LT(r.cpuSeconds, baseline.cpuSeconds + waited.count() / 4)
            << "waited " << waited.count() << " s, blocking took " << baseline.cpuSeconds;
    }
}

// A partner that writes a word and waits for the reply before the next, on a
// non-blocking pipe it keeps open: each reply comes while the partner waits.
TEST(ProgramPipes, AnswersEachWordOfNonBlockingInputAsItComes)
{
    Pipe in = makePipe();
    Pipe out = makePipe();
    ASSERT_GE(in.read.get(), 0);
    ASSERT_GE(out.read.get(), 0);
    setNonBlocking(in.read.get());
    ASSERT_TRUE(isNonBlocking(in.read.get()));
    Child program = launch({ .in = in.read.get(), .out = out.write.get() });
    in.read.close();
    out.write.close();
    const struct {
        std::string typed;
        std::string reply;
    } turns[] = {
        { "3\n", rangeLine(3) + wordPrompt },
        { "a\n", hashLine(1) + tableLine(3, { { 1, "a" } }) + wordPrompt }, // 97 % 3 = 1
        { "b\n", hashLine(2) + tableLine(3, { { 1, "a" }, { 2, "b" } }) + wordPrompt },
    };
    // The program is waiting for input once it has asked for it.
    std::string seen, expectedText = banner + sizePrompt;
    ASSERT_TRUE(waitForOutput(program, out.read.get(), seen, expectedText));
    for (const auto& [typed, reply] : turns) {
        ASSERT_EQ(
            static_cast<ssize_t>(typed.size()), write(in.write.get(), typed.data(), typed.size()));
        expectedText += reply;
        ASSERT_TRUE(waitForOutput(program, out.read.get(), seen, expectedText))
            << "no reply to " << escaped(typed) << " while the input stays open";
    }
    in.write.close();
    seen += readAll(out.read.get());
    EXPECT_EQ(exited(0), describe(program.wait()));
    EXPECT_PRED_FORMAT2(sameText, expectedText + "\n", seen);
}

// The helper's own promise, which every check of standard error rests on.
TEST(RunPiped, ReadsWhatTheProgramWritesToStandardError)
{
    // The shell, started alone, runs the commands on its standard input.
    const ProgramRun r = runPiped("echo written >&2\n", { .program = "/bin/sh" });
    EXPECT_EQ(exited(0), describe(r.status));
    EXPECT_EQ("written\n", r.err);
}

// Returns the line of /proc/PID/status that starts with field.
std::string statusLine(const Child& child, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(child.id()) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field))
            return line;
    return field + " not found";
}

// The program finds every signal at its default and none blocked, whatever
// the tests' own parent left them: here SIGINT blocked and SIGXFSZ ignored,
// either of which would change how the program ends. It keeps what it was
// given, so /proc shows it while the program waits for its count.
TEST(Launch, StartsTheProgramWithEverySignalAtItsDefault)
{
    Pipe in = makePipe();
    Pipe out = makePipe();
    ASSERT_GE(in.read.get(), 0);
    ASSERT_GE(out.read.get(), 0);
    sigset_t interrupt, before;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, &before);
    struct sigaction ignore, fileSizeBefore;
    sigemptyset(&ignore.sa_mask);
    ignore.sa_flags = 0;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &fileSizeBefore);
    Child program = launch({ .in = in.read.get(), .out = out.write.get() });
    sigaction(SIGXFSZ, &fileSizeBefore, nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    out.write.close();
    std::string seen;
    ASSERT_TRUE(waitForOutput(program, out.read.get(), seen, banner + sizePrompt));
    EXPECT_EQ("SigBlk:\t0000000000000000", statusLine(program, "SigBlk:"));
    EXPECT_EQ("SigIgn:\t0000000000000000", statusLine(program, "SigIgn:"));
}

// The CPU time of a run counts the kernel's time for the program as well as
// its own: a program that spins on a non-blocking stream spends it there.
TEST(RunPiped, CountsSystemTimeInTheCpuTime)
{
    // dd's copies out of /dev/zero are nearly all system time; the shell's
    // times then writes what its children took, in whole ticks.
    const ProgramRun r
        = runPiped("dd if=/dev/zero of=/dev/null bs=1M count=4096 2>/dev/null\ntimes\n",
            { .program = "/bin/sh" });
    ASSERT_EQ(exited(0), describe(r.status));
    int minutes[4];
    double seconds[4];
    ASSERT_EQ(8,
        std::sscanf(r.out.c_str(), "%dm%lfs %dm%lfs %dm%lfs %dm%lfs", &minutes[0], &seconds[0],
            &minutes[1], &seconds[1], &minutes[2], &seconds[2], &minutes[3], &seconds[3]))
        << escaped(r.out);
    const double childrenUser = 60 * minutes[2] + seconds[2];
    const double childrenSystem = 60 * minutes[3] + seconds[3];
    ASSERT_GT(childrenSystem, 0) << "dd took no system time to count: " << escaped(r.out);
    // rusage keeps microseconds, which a sum of doubles may round.
    constexpr double rounding = 1e-6;
    EXPECT_GE(r.cpuSeconds + rounding, childrenUser + childrenSystem) << escaped(r.out);
}

} // namespace
