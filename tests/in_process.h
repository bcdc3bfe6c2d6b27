// The dialogue run in-process, on a string, as the tests' reference.
#pragma once

#include "dialogue.h"

#include <sstream>
#include <string>

struct InProcessRun {
    int status;
    std::string output;
};

// Returns what the dialogue writes for input, and its exit status, when
// nothing goes wrong around it.
inline InProcessRun runInProcess(const std::string& input)
{
    std::istringstream in(input);
    std::ostringstream out;
    const int status = runDialogue(in, out);
    return { status, out.str() };
}
