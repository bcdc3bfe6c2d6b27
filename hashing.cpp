#include "hashing.h"

int myHash(std::string s, int M)
{
    // A 64-bit sum stays exact up to 2^56 bytes, far more than fits in memory,
    // so long words and high bytes never wrap it.
    long long sum = 0;
    for (char c : s)
        sum += static_cast<signed char>(c);

    // A plain remainder keeps the sign of a negative sum; adding M once brings
    // it into the table without changing any result for sums of 0 or more.
    const long long r = sum % M;
    return static_cast<int>(r < 0 ? r + M : r);
}
