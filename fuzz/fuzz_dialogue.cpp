// Feeds arbitrary bytes to the dialogue as its standard input and checks that
// the transcript keeps the table's promises, not merely that nothing crashed.
#include "dialogue.h"
#include "fuzz/promises.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// Each stored word writes the whole table, so a big bucket count makes a run
// slow without reaching any new code: keep numbers to three digits.
constexpr std::size_t maxDigitRun = 3;

bool hasLongNumber(std::string_view input)
{
    std::size_t run = 0;
    for (char c : input) {
        run = (c >= '0' && c <= '9') ? run + 1 : 0;
        if (run > maxDigitRun)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (hasLongNumber(input))
        return -1;
    std::istringstream in(input);
    std::ostringstream out;
    const int status = runDialogue(in, out);
    keepPromises(input, out.str(), status);
    return 0;
}
