/*
 * Reads project files, decodes roff escapes and compares texts for the tests. When two texts
 * differ, sameText finds the first differing byte, cuts a bounded window around it and passes each
 * excerpt through escaped, so control bytes stay visible in the failure message. The functions
 * share no mutable state.
 */
#include "tests/support/text.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

std::string sourceFile(const std::string& path)
{
    const std::string whole = std::string(SOURCE_DIR) + "/" + path;
    std::ifstream file(whole, std::ios::binary);
    // The failure is non-fatal, so the function goes on and returns an empty string.
    if (!file)
        ADD_FAILURE() << "cannot read " << whole;
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

std::string unescaped(const std::string& roff)
{
    static const std::map<std::string, std::string> printed
        = { { "-", "-" }, { "&", "" }, { "e", "\\" }, { "(aq", "'" }, { "(ha", "^" } };
    std::string text;
    for (std::size_t i = 0; i < roff.size(); ++i) {
        if (roff[i] != '\\') {
            text += roff[i];
            continue;
        }
        // A backslash at the very end gives an empty escape, which prints as "?". For \(aq the
        // escape is the three characters (aq; skipping them leaves i on the q, and the loop's own
        // step passes it.
        const std::string escape = roff.substr(i + 1, roff[i + 1] == '(' ? 3 : 1);
        const auto known = printed.find(escape);
        text += known == printed.end() ? "?" : known->second;
        i += escape.size();
    }
    return text;
}

std::string escaped(std::string_view text)
{
    std::string shown;
    for (const char c : text) {
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\\' || c < ' ' || c > '~') {
            char code[5];
            // The cast keeps a negative char from widening to more than two hex digits; five bytes
            // hold \xff and its terminator.
            std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(c));
            shown += code;
        } else {
            shown += c;
        }
    }
    return shown;
}

testing::AssertionResult sameText(const char* expectedExpression, const char* actualExpression,
    std::string_view expected, std::string_view actual)
{
    if (expected == actual)
        return testing::AssertionSuccess();
    constexpr std::size_t context = 200;
    // Given both ends, mismatch stops at the shorter text, so at never exceeds either length and
    // substr cannot throw. With "abc" and "abcd", at is 3.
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
