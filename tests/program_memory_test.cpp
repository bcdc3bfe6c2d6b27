// The built program when memory runs out: at the start, for the table, and
// in a turn. What the program needs differs from build to build, so each test
// finds the limits it needs with lowestLimit.
#include "tests/expected.h"
#include "tests/in_process.h"
#include "tests/inputs.h"
#include "tests/support/runs.h"
#include "tests/support/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace expected;

// Every test here runs the program under a limit.
class ProgramMemory : public testing::Test {
protected:
    void SetUp() override
    {
        if (underAddressSanitizer)
            GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space, so it "
                            "cannot start under a limit";
    }
};

// Returns the lowest limit from 1 to cap, to within step, at which passesAt
// holds, for a passesAt that holds from some limit on: found by halving or
// doubling from `from` and then halving the gap, since what the program needs
// differs from build to build. Returns 0 when even cap is not enough.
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

// Returns the lowest address space, to within step, in which the program
// writes whole, the transcript of input; 0 when a gigabyte is not enough.
rlim_t addressSpaceFor(const std::string& input, const std::string& whole, rlim_t step = megabyte)
{
    return lowestLimit(8 * megabyte, 1024 * megabyte, step, [&](rlim_t bytes) {
        return runPiped(input, { .setUp = addressSpace(bytes) }).out == whole;
    });
}

// Runs the program on text and then an endless word, in twice the address
// space that text alone needs to give whole, so that nothing but the word
// runs short; how's setUp is replaced.
ProgramRun runOnEndlessWordInTwiceTheRoom(
    const std::string& text, const std::string& whole, Plumbing how = Plumbing())
{
    const rlim_t least = addressSpaceFor(text, whole);
    if (least == 0) {
        ADD_FAILURE() << "the program does not write the transcript of " << text.size()
                      << " bytes of input within a gigabyte";
        return ProgramRun();
    }
    how.setUp = addressSpace(2 * least);
    return runOnEndlessWord(text, how);
}

// Returns the output when a count of M is refused for memory: its line is
// dropped, and the lines after it, rest, are answered from the size prompt on.
std::string refusedForMemory(int M, const std::string& rest)
{
    return banner + sizePrompt + notEnoughMemory(M)
        + runInProcess(rest).output.substr(banner.size());
}

// A million buckets take 32 MB, and the program some more. Across 20 MB of
// limits around the one where they start to fit, the table is either built
// whole, or refused with the message and the rest of its line dropped, and
// the count asked again builds the small one.
TEST_F(ProgramMemory, BuildsATableWholeOrRefusesItAtEveryLimit)
{
    const std::string input = "1000000 x\n10\n";
    const std::string built = runInProcess(input).output;
    const std::string refused = refusedForMemory(1000000, "10\n");
    constexpr rlim_t step = megabyte / 4;
    const rlim_t fits = addressSpaceFor(input, built, step);
    ASSERT_GT(fits, 10 * megabyte) << "the table is built under every limit tried";
    bool sawRefused = false, sawBuilt = false;
    for (rlim_t bytes = fits - 10 * megabyte; bytes <= fits + 10 * megabyte; bytes += step) {
        SCOPED_TRACE(std::to_string(static_cast<double>(bytes) / megabyte) + " MB");
        const ProgramRun r = runPiped(input, { .setUp = addressSpace(bytes) });
        EXPECT_EQ(exited(0), describe(r.status));
        sawRefused |= r.out == refused;
        sawBuilt |= r.out == built;
        EXPECT_TRUE(r.out == built || r.out == refused) << escaped(r.out.substr(0, 400));
        EXPECT_EQ("", r.err);
        // One limit that fails tells it; the next ones would only repeat it.
        if (HasFailure())
            return;
    }
    EXPECT_TRUE(sawRefused);
    EXPECT_TRUE(sawBuilt);
}

// Whether a run under a data limit failed before the program was loaded: the
// loader's message and status 127, or a signal before any byte was written.
bool neverLoaded(const ProgramRun& r)
{
    return r.out.empty()
        && ((r.status == 127 << 8 && !r.err.empty()) || (r.status >= 0 && WIFSIGNALED(r.status)));
}

// Below some data limit the program cannot be loaded at all. At every limit
// in the megabyte above the first where it writes its banner, it ends in one
// of its own ways: the dialogue's end, the message for the count, or its
// output whole and a line feed with status 1, when the word runs short; never
// by a signal, never with a word on standard error.
TEST_F(ProgramMemory, NeverAbortsUnderATinyDataLimit)
{
    if (underCoverage)
        GTEST_SKIP() << "the coverage runtime writes its counts at exit with memory of its own, "
                        "and crashes there when the program has left it none";
    // The word needs the heap once the table is built, for its reading and
    // its copies, all of which may throw.
    const std::string input = "10\n" + std::string(100000, 'a') + "\n";
    const std::string whole = runInProcess(input).output;
    // The word is then taken for a count.
    const std::string refused = refusedForMemory(10, input.substr(3));
    const std::string cutShort = opening(10) + wordPrompt + "\n";
    const auto atDataLimit = [&](rlim_t bytes) {
        return runPiped(input, { .setUp = [bytes] { limit(RLIMIT_DATA, bytes); } });
    };
    constexpr rlim_t step = 8 << 10;
    const rlim_t first = lowestLimit(64 << 10, 64 * megabyte, step,
        [&](rlim_t bytes) { return atDataLimit(bytes).out.starts_with(banner); });
    ASSERT_GT(first, 0u) << "the program never started under a data limit of 64 MB";
    std::map<std::string, int> seen;
    for (rlim_t bytes = first; bytes <= first + megabyte; bytes += step) {
        const ProgramRun r = atDataLimit(bytes);
        // Loading can fail on either side of the first limit that passed.
        if (neverLoaded(r))
            continue;
        const std::string how = describe(r.status);
        SCOPED_TRACE(std::to_string(bytes >> 10) + " KB, " + how + ": "
            + escaped(r.out.substr(0, 400)) + ", standard error: " + escaped(r.err));
        if (r.out == whole) {
            ++seen["whole"];
            EXPECT_EQ(exited(0), how);
        } else if (r.out == refused) {
            ++seen["refused"];
            EXPECT_EQ(exited(1), how);
        } else {
            ++seen["cut short"];
            EXPECT_EQ(exited(1), how);
            EXPECT_PRED_FORMAT2(sameText, cutShort, r.out);
        }
        EXPECT_EQ("", r.err);
        if (HasFailure())
            return;
    }
    for (const char* path : { "whole", "refused", "cut short" })
        EXPECT_GT(seen[path], 0) << "no run in the megabyte above " << first << " bytes ended "
                                 << path;
}

TEST_F(ProgramMemory, RunsOnASmallStack)
{
    const ProgramRun r = runPiped(exampleInput, { .setUp = [] {
        clearenv(); // arguments and environment may take only a quarter of the stack
        limit(RLIMIT_STACK, 16 << 10);
    } });
    EXPECT_EQ(exited(0), describe(r.status));
    EXPECT_PRED_FORMAT2(sameText, exampleOutput, r.out);
}

// Memory that runs out before the program has made its own objects, while a
// library starts up, say: nothing of the dialogue is pending then, so the
// line feed alone ends the output, with status 1.
TEST_F(ProgramMemory, EndsWithALineFeedWhenMemoryRunsOutBeforeItStarts)
{
    const ProgramRun r = runPiped(exampleInput, { .program = FIRST_ALLOCATION_FAILS_PATH });
    EXPECT_EQ(exited(1), describe(r.status));
    EXPECT_PRED_FORMAT2(sameText, "\n", r.out);
    EXPECT_EQ("", r.err);
}

// Memory runs out while the word is read: the program stops at once, cleanly,
// with status 1.
TEST_F(ProgramMemory, StopsWhenAnEndlessWordRunsMemoryOut)
{
    const ProgramRun r = runOnEndlessWordInTwiceTheRoom("5\n", runInProcess("5\n").output);
    EXPECT_EQ(exited(1), describe(r.status));
    EXPECT_PRED_FORMAT2(sameText, opening(5) + wordPrompt + "\n", r.out);
    EXPECT_EQ("", r.err);
}

// A 12 MB word, and a table whose line, too small for its own mapping, has to
// move to take the word. The input is a file, whose offset the program
// shares: it shows whether the word was read to its end.
// Made on first use, not when the tests start: every test process would
// build it otherwise.
const std::string& hugeTurn()
{
    static const std::string turn = "60000\n" + std::string(12000000, 'a') + "\n";
    return turn;
}

// Runs the program on hugeTurn in bytes of address space; returns the run,
// and whether the word was read to its end. The file is written once, and
// each run starts at its beginning.
std::pair<ProgramRun, bool> runHugeTurn(rlim_t bytes)
{
    static const Fd in = fileWith(hugeTurn());
    lseek(in.get(), 0, SEEK_SET);
    ProgramRun r = runFrom(in.get(), { .setUp = addressSpace(bytes) });
    return { r, lseek(in.get(), 0, SEEK_CUR) == static_cast<off_t>(hugeTurn().size()) };
}

// The word read whole takes less memory than the word copied, hashed and
// stored: at the least room for the first, the second fails, and the program
// stops with status 1. A table refused for memory drops the word's line, and
// so reads it whole too: the table must have been built.
TEST_F(ProgramMemory, StopsWhenMemoryRunsOutAfterTheWordIsRead)
{
    const std::string built = opening(60000) + wordPrompt;
    std::map<rlim_t, std::pair<ProgramRun, bool>> runs;
    const rlim_t readWhole
        = lowestLimit(8 * megabyte, 1024 * megabyte, megabyte, [&](rlim_t bytes) {
              const auto& [r, whole] = runs[bytes] = runHugeTurn(bytes);
              return whole && r.out.starts_with(built);
          });
    ASSERT_GT(readWhole, 0u) << "the word is not read whole within a gigabyte";
    const rlim_t stored = addressSpaceFor(hugeTurn(), runInProcess(hugeTurn()).output);
    ASSERT_LT(readWhole, stored) << "the word is stored wherever it is read whole";
    const auto& [r, whole] = runs[readWhole];
    EXPECT_TRUE(whole) << "the word was not read to its end at " << readWhole << " bytes";
    EXPECT_EQ(exited(1), describe(r.status));
    EXPECT_PRED_FORMAT2(sameText, built + "\n", r.out);
    EXPECT_EQ("", r.err);
}

// Storing the word is its table line's last allocation, and the largest: the
// word's bytes and the whole old line, which it must leave. In the pages just
// below the least room for it, everything else fits and the line cannot grow,
// which ends the practice: the output so far, a line feed, status 1.
TEST_F(ProgramMemory, StopsWhenTheTableLineCannotGrow)
{
    const rlim_t stored = addressSpaceFor(hugeTurn(), runInProcess(hugeTurn()).output, page);
    ASSERT_GT(stored, 0u) << "the word is not stored within a gigabyte";
    // The old line is 120001 bytes, some 29 pages.
    constexpr rlim_t below = 16;
    for (rlim_t pages = 1; pages <= below; ++pages) {
        SCOPED_TRACE(std::to_string(pages) + " pages below the least room for the word stored");
        const auto [r, whole] = runHugeTurn(stored - pages * page);
        EXPECT_TRUE(whole) << "the word was not read to its end";
        EXPECT_EQ(exited(1), describe(r.status));
        EXPECT_PRED_FORMAT2(sameText, opening(60000) + wordPrompt + "\n", r.out);
        EXPECT_EQ("", r.err);
        if (HasFailure())
            return;
    }
}

// Memory runs out mid-word while standard output is full: the last line feed
// waits like every other byte.
TEST_F(ProgramMemory, EndsWithItsLineFeedWhenTheOutputIsFull)
{
    const std::string turn = turnFilling(page);
    const std::string shown = runInProcess(turn).output;
    ASSERT_EQ(page + 1u, shown.size());
    const ProgramRun r = runOnEndlessWordInTwiceTheRoom(turn, shown, fullPageOutput());
    EXPECT_TRUE(r.nonBlockingOut);
    EXPECT_EQ(page, r.outputPipeSize);
    EXPECT_TRUE(r.foundOutputFull) << "the program never found its output full";
    EXPECT_EQ(exited(1), describe(r.status));
    EXPECT_PRED_FORMAT2(sameText, shown, r.out);
}

} // namespace
