// The practice dialogue: a bucket count, then words, each stored in its
// bucket or refused with the word that already holds it.
#pragma once

#include <iosfwd>

// The largest bucket count the dialogue accepts: a table line of this many
// buckets is still a few megabytes.
inline constexpr int maxBuckets = 1000000;

// Runs the whole dialogue, reading from in and writing to out, until in ends
// or fails, and writes a last line feed. Returns 0 when the input ends after
// the table was built; 1 when it ends before a usable bucket count, when out
// can no longer be written, or when memory runs out after the table was built.
[[nodiscard]] int runDialogue(std::istream& in, std::ostream& out);
