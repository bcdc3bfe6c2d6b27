// The built program when memory runs out: at the start, for the table, and
// in a turn. What the program needs differs from build to build, so each test
// finds the limits it needs with lowestLimit.
#include "tests/in_process.h"
#include "tests/support/runs.h"
#include "tests/transcript.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace transcript;

#ifdef HASH_PRACTICE_COVERAGE
constexpr bool underCoverage = true;
#else
constexpr bool underCoverage = false;
#endif

// Returns the output when a count of M is refused for memory: its line is
// dropped, and the lines after it, rest, are answered from the size prompt on.
std::string refusedForMemory(int M, const std::string& rest)
{
    return banner + sizePrompt + notEnoughMemory(M) + run(rest).output.substr(banner.size());
}

// A million buckets take 32 MB, and the program some more. Across 20 MB of
// limits around the one where they start to fit, the table is either built
// whole or refused with the message, and the count asked again builds the
// small one.
TEST(ProgramMemory, BuildsATableWholeOrRefusesItAtEveryLimit)
{
    if (underAddressSanitizer)
        GTEST_SKIP() << noLimitUnderAddressSanitizer;
    const std::string input = "1000000\n10\nx\n";
    const std::string built = run(input).output;
    const std::string refused = refusedForMemory(1000000, "10\nx\n");
    constexpr rlim_t step = megabyte / 4;
    const rlim_t fits = addressSpaceFor(input, step);
    ASSERT_GT(fits, 10 * megabyte) << "the table is built under every limit tried";
    bool sawRefused = false, sawBuilt = false;
    for (rlim_t bytes = fits - 10 * megabyte; bytes <= fits + 10 * megabyte; bytes += step) {
        SCOPED_TRACE(std::to_string(static_cast<double>(bytes) / megabyte) + " MB");
        const Result r = runPiped(input, { .setUp = addressSpace(bytes) });
        EXPECT_EQ(exited(0), describe(r.status));
        sawRefused |= r.out == refused;
        sawBuilt |= r.out == built;
        EXPECT_TRUE(r.out == built || r.out == refused) << escaped(r.out.substr(0, 400));
        EXPECT_EQ("", r.err);
    }
    EXPECT_TRUE(sawRefused);
    EXPECT_TRUE(sawBuilt);
}

// Below some data limit the program cannot be loaded at all. At every limit
// in the megabyte above the first where it writes its banner, it ends in one
// of its own ways: the dialogue's end, the message for the count, or its
// output whole and a line feed with status 1; never by a signal, never with a
// word on standard error.
TEST(ProgramMemory, NeverAbortsUnderATinyDataLimit)
{
    if (underAddressSanitizer)
        GTEST_SKIP() << noLimitUnderAddressSanitizer;
    if (underCoverage)
        GTEST_SKIP() << "the coverage runtime writes its counts at exit with memory of its own, "
                        "and crashes there when the program has left it none";
    const std::string input = "10\na\n";
    const std::string full = run(input).output;
    // The word is then taken for a count.
    const std::string refused = refusedForMemory(10, "a\n");
    const auto atDataLimit = [&](rlim_t bytes) {
        return runPiped(input, { .setUp = [bytes] { limit(RLIMIT_DATA, bytes); } });
    };
    constexpr rlim_t step = 8 << 10;
    const rlim_t first = lowestLimit(64 << 10, 64 * megabyte, step,
        [&](rlim_t bytes) { return atDataLimit(bytes).out.starts_with(banner); });
    ASSERT_GT(first, 0u) << "the program never started under a data limit of 64 MB";
    int started = 0;
    for (rlim_t bytes = first; bytes <= first + megabyte; bytes += step) {
        const Result r = atDataLimit(bytes);
        // Loading can fail on either side of the first limit that passed.
        if (!r.out.starts_with(banner))
            continue;
        ++started;
        const std::string how = describe(r.status);
        SCOPED_TRACE(std::to_string(bytes >> 10) + " KB, " + how + ": " + escaped(r.out));
        if (how == exited(0)) {
            EXPECT_EQ(full, r.out);
        } else {
            EXPECT_EQ(exited(1), how);
            const bool cutShort
                = r.out.ends_with("\n") && full.starts_with(r.out.substr(0, r.out.size() - 1));
            EXPECT_TRUE(r.out == refused || cutShort);
        }
        EXPECT_EQ("", r.err);
    }
    EXPECT_GT(started, 0) << "no run in the megabyte above " << first << " bytes started";
}

TEST(ProgramMemory, RunsOnASmallStack)
{
    if (underAddressSanitizer)
        GTEST_SKIP() << noLimitUnderAddressSanitizer;
    const Result r = runPiped(exampleInput, { .setUp = [] {
        clearenv(); // arguments and environment may take only a quarter of the stack
        limit(RLIMIT_STACK, 16 << 10);
    } });
    EXPECT_EQ(exited(0), describe(r.status));
    EXPECT_EQ(exampleOutput, r.out);
}

// Whether memory runs out while the word is read or while it is hashed and
// stored, the program stops at once, cleanly, with status 1.
TEST(ProgramMemory, StopsWhenMemoryRunsOutInATurn)
{
    if (underAddressSanitizer)
        GTEST_SKIP() << noLimitUnderAddressSanitizer;
    {
        SCOPED_TRACE("an endless word");
        // Any room for a small table runs out on an endless word; twice the
        // least, so that nothing but the word runs short.
        const rlim_t least = addressSpaceFor("5\na\n");
        ASSERT_GT(least, 0u);
        Fd feed;
        Child writer = endlessWordAfter("5\n", feed);
        const Result r = runFrom(feed.get(), { .setUp = addressSpace(2 * least) });
        feed.close();
        writer.wait();
        EXPECT_EQ(exited(1), describe(r.status));
        EXPECT_EQ(start(5) + wordPrompt + "\n", r.out);
        EXPECT_EQ("", r.err);
    }
    {
        SCOPED_TRACE("a 40 MB word");
        // The word read whole takes less memory than the word copied, hashed
        // and stored: at the least room for the first, the second fails. The
        // input is a file, whose offset the program shares: it shows that the
        // word was read to its end.
        const std::string input = "10\n" + std::string(40000000, 'a') + "\n";
        std::map<rlim_t, Result> runs;
        const rlim_t readWhole
            = lowestLimit(8 * megabyte, 1024 * megabyte, megabyte, [&](rlim_t bytes) {
                  const Fd in = fileWith(input);
                  runs[bytes] = runFrom(in.get(), { .setUp = addressSpace(bytes) });
                  return lseek(in.get(), 0, SEEK_CUR) == static_cast<off_t>(input.size());
              });
        ASSERT_GT(readWhole, 0u) << "the word is not read whole within a gigabyte";
        const rlim_t stored = addressSpaceFor(input);
        ASSERT_LT(readWhole, stored) << "the word is stored wherever it is read whole";
        const Result& r = runs[readWhole];
        EXPECT_EQ(exited(1), describe(r.status));
        EXPECT_EQ(start(10) + wordPrompt + "\n", r.out);
        EXPECT_EQ("", r.err);
    }
}

} // namespace
