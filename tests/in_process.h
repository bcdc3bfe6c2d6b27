// Helpers shared by the dialogue's tests and the program's: the dialogue run
// in-process, inputs of many turns, and a comparison of long texts.
#pragma once

#include "dialogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

struct Transcript {
    int status;
    std::string output;
};

// Returns what the dialogue writes for input, and its exit status, when
// nothing goes wrong around it.
inline Transcript run(const std::string& input)
{
    std::istringstream in(input);
    std::ostringstream out;
    const int status = runDialogue(in, out);
    return { status, out.str() };
}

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

// Returns text with line feeds and bytes outside printable ASCII escaped.
inline std::string escaped(std::string_view text)
{
    std::string shown;
    for (const char c : text) {
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\\' || c < ' ' || c > '~') {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(c));
            shown += code;
        } else {
            shown += c;
        }
    }
    return shown;
}

// For EXPECT_PRED_FORMAT2: passes when the texts are equal; otherwise gives
// both lengths, the offset of the first difference, the 200 bytes before it
// and the 200 bytes of each text from it, so that a failure on megabytes of
// output stays a few lines long.
inline testing::AssertionResult sameText(const char* expectedExpression,
    const char* actualExpression, std::string_view expected, std::string_view actual)
{
    if (expected == actual)
        return testing::AssertionSuccess();
    constexpr std::size_t context = 200;
    const std::size_t at = static_cast<std::size_t>(
        std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first
        - expected.begin());
    const std::size_t from = at > context ? at - context : 0;
    const auto after = [&](std::string_view text) {
        const std::string_view part = text.substr(at, context);
        return '"' + escaped(part) + '"' + (at + part.size() < text.size() ? "..." : "");
    };
    return testing::AssertionFailure()
        << expectedExpression << " and " << actualExpression << " differ from byte " << at
        << " (lengths " << expected.size() << " and " << actual.size() << ")"
        << "\n  both before it: " << (from > 0 ? "..." : "") << '"'
        << escaped(expected.substr(from, at - from)) << '"' << "\n  " << expectedExpression
        << " from it: " << after(expected) << "\n  " << actualExpression
        << " from it: " << after(actual);
}
