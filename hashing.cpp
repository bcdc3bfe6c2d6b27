#include "hashing.h"

#include <iostream>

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

std::uint32_t fold(std::string s)
{
    constexpr std::size_t bytesPerNumber = 4;
    constexpr unsigned bitsPerByte = 8;

    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Sign-extend first, so a byte above 0x7F fills every bit above it.
        const auto val
            = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(s[i])));
        const unsigned shift = static_cast<unsigned>(i % bytesPerNumber) * bitsPerByte;
        const std::uint32_t shifted = val << shift;
        std::cout << "  fold(): shift " << s[i] << " by " << shift << " bits = " << shifted << '\n'
                  << std::flush;
        sum += shifted;
    }
    return sum;
}
