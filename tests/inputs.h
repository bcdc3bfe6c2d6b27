// Inputs of many turns, shared by the dialogue's tests and the program's.
#pragma once

#include "tests/in_process.h"

#include <cstddef>
#include <string>

// Returns count distinct words, w0 to w(count - 1), one per line.
inline std::string manyWords(int count)
{
    std::string words;
    for (int i = 0; i < count; ++i)
        words.append("w").append(std::to_string(i)).append("\n");
    return words;
}

// Returns count answers to the size prompt that are not a number, one per line.
inline std::string wrongCounts(int count)
{
    std::string answers;
    for (int i = 0; i < count; ++i)
        answers += "x\n";
    return answers;
}

// Returns a count of 10 and one word whose whole output, but for the last
// line feed, is exactly bytes long.
inline std::string turnFilling(std::size_t bytes)
{
    const std::size_t fixed = runInProcess("10\na\n").output.size() - std::string("a\n").size();
    return "10\n" + std::string(bytes - fixed, 'a') + "\n";
}
