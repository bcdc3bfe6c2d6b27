// Notes each skipped test and its reason in the file that the environment's
// HASH_PRACTICE_SKIPPED names: ctest says that a test was skipped, but not
// why, so its last step shows this file. Linked into every test program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class SkipNotes : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo& test) override
    {
        const char* notes = std::getenv("HASH_PRACTICE_SKIPPED");
        if (!test.result()->Skipped() || !notes || !*notes)
            return;
        std::string why;
        for (int i = 0; i < test.result()->total_part_count(); ++i)
            if (const auto& part = test.result()->GetTestPartResult(i); part.skipped())
                why += part.message();
        for (char& c : why)
            if (c == '\n')
                c = ' ';
        std::ofstream(notes, std::ios::app)
            << test.test_suite_name() << '.' << test.name() << " was skipped: " << why << '\n';
    }
};

[[maybe_unused]] const bool noted = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new SkipNotes);
    return true;
}();

} // namespace
