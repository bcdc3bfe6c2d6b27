// Hash functions over a word, for practising hash tables.
#pragma once

#include <cstdint>
#include <string>

// Returns the bucket of s in a table of M buckets: the sum of the bytes of s,
// each taken as a signed 8-bit code (0x80 to 0xFF count -128 to -1), reduced
// to 0..M-1 by the non-negative remainder. M must be 1 or more. Any
// rearrangement of s lands in the same bucket; the empty text lands in 0.
[[nodiscard]] int myHash(std::string s, int M);

// Returns the folding hash of s: its bytes, each sign-extended to 32 bits,
// packed four to a number with the first in the lowest byte, and the numbers
// added modulo 2^32. Writes one trace line per byte to standard output; the
// empty text returns 0 and writes nothing.
[[nodiscard]] std::uint32_t fold(std::string s);
