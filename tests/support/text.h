// Comparing texts of any length, so that a failure on megabytes of output
// stays a few lines long.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

// Returns the text of the project's file at path, relative to its folder;
// fails the test if there is none.
std::string sourceFile(const std::string& path);

// Returns roff text, from a manual page, as it prints: its escapes for a
// hyphen, a quote, a caret and a backslash, and its zero-width mark; "?" in
// place of any other escape.
std::string unescaped(const std::string& roff);

// Returns text with line feeds and bytes outside printable ASCII escaped.
std::string escaped(std::string_view text);

// For EXPECT_PRED_FORMAT2: passes when the texts are equal; otherwise gives
// both lengths, the offset of the first difference, the 200 bytes before it
// and the 200 bytes of each text from it.
testing::AssertionResult sameText(const char* expectedExpression, const char* actualExpression,
    std::string_view expected, std::string_view actual);
