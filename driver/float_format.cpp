// driver/float_format.cpp -- "%.Nf" for floats by integer arithmetic on the exact binary value.
//
// A float is m * 2^E with m < 2^24 and -149 <= E <= 104. For E >= 0 it is a whole number below
// 2^128 and its decimals are zeros. For E < 0, value * 10^N = m * 10^N / 2^k (k = -E) is formed
// exactly in 64 bits (m * 10^3 < 2^34) and rounded half to even from the remainder; once 2^k
// exceeds twice the numerator the value rounds to 0.
#include "driver/float_format.h"

#include <cstdint>
#include <cstring>

namespace tavrigen {

namespace {

__extension__ typedef unsigned __int128 Uint128;

const uint64_t kPowersOfTen[] = {1, 10, 100, 1000};

// Writes the decimal digits of x into the end of buf[0..size) and returns where they start.
char* digits_backward(char* end, uint64_t x) {
    do {
        *--end = static_cast<char>('0' + x % 10);
        x /= 10;
    } while (x != 0);
    return end;
}

char* digits_backward_wide(char* end, Uint128 x) {
    while (x > UINT64_MAX) {
        *--end = static_cast<char>('0' + static_cast<unsigned>(x % 10));
        x /= 10;
    }
    return digits_backward(end, static_cast<uint64_t>(x));
}

}  // namespace

int format_fixed(char* buf, float value, int decimals) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    const uint32_t biased = (bits >> 23) & 0xffu;
    const uint32_t fraction = bits & 0x7fffffu;
    char* p = buf;
    if (negative) *p++ = '-';
    if (biased == 0xffu) {
        const char* word = fraction != 0 ? "nan" : "inf";
        std::memcpy(p, word, 3);
        return static_cast<int>(p - buf) + 3;
    }
    const uint64_t m = biased == 0 ? fraction : (fraction | 0x800000u);
    const int E = biased == 0 ? -149 : static_cast<int>(biased) - 150;

    char tmp[48];
    char* const end = tmp + sizeof tmp;
    char* start;
    if (E >= 0) {
        // A whole number: its digits, then zeros for the decimals.
        start = digits_backward_wide(end, static_cast<Uint128>(m) << E);
        const size_t len = static_cast<size_t>(end - start);
        std::memcpy(p, start, len);
        p += len;
        if (decimals > 0) {
            *p++ = '.';
            for (int i = 0; i < decimals; ++i) *p++ = '0';
        }
        return static_cast<int>(p - buf);
    }
    const int k = -E;
    const uint64_t num = m * kPowersOfTen[decimals];
    uint64_t q = 0;
    if (k < 63) {
        q = num >> k;
        const uint64_t r = num & ((uint64_t{1} << k) - 1);
        const uint64_t half = uint64_t{1} << (k - 1);
        if (r > half || (r == half && (q & 1u) != 0)) ++q;
    }
    // q = value * 10^decimals rounded; split it into the whole part and the decimals.
    const uint64_t scale = kPowersOfTen[decimals];
    start = digits_backward(end, q / scale);
    const size_t len = static_cast<size_t>(end - start);
    std::memcpy(p, start, len);
    p += len;
    if (decimals > 0) {
        *p++ = '.';
        uint64_t f = q % scale;
        for (int i = decimals - 1; i >= 0; --i) {
            p[i] = static_cast<char>('0' + f % 10);
            f /= 10;
        }
        p += decimals;
    }
    return static_cast<int>(p - buf);
}

int append_fixed(std::string* out, float value, int decimals) {
    char buf[48];
    const int k = format_fixed(buf, value, decimals);
    out->append(buf, static_cast<size_t>(k));
    return k;
}

}  // namespace tavrigen
