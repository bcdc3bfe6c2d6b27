// The promises that a transcript of the dialogue keeps, checked from its
// input and exit status alone: the fuzz target's oracle, written apart from
// the dialogue so that it does not share its mistakes.
#pragma once

#include <string_view>

// Returns the first promise that output, the transcript of input, and status,
// its exit status, break together, or nullptr when they keep them all: the
// bucket of every word in the table, a refusal naming the word stored there,
// a stored word changing no other bucket, exactly M buckets in every table
// line, and every word of the input reported in turn, none lost or made up.
[[nodiscard]] const char* brokenPromise(
    std::string_view input, std::string_view output, int status);

// Names the promise broken, if any, on standard error and aborts, which the
// fuzzer takes for a failure.
void keepPromises(std::string_view input, std::string_view output, int status);
