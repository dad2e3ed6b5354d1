// io/sha256.cpp -- SHA-256 after FIPS 180-4: plain C, and the x86 SHA extensions where present.
#include "io/sha256.h"

#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define TAVRIGEN_SHA256_X86 1
#endif

namespace tavrigen {

namespace {

alignas(16) const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline uint32_t rotr(uint32_t x, int k) { return (x >> k) | (x << (32 - k)); }

void compress_plain(uint32_t* state, const unsigned char* p, size_t blocks) {
    for (; blocks > 0; --blocks, p += 64) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            w[i] = (static_cast<uint32_t>(p[4 * i]) << 24) | (static_cast<uint32_t>(p[4 * i + 1]) << 16) |
                   (static_cast<uint32_t>(p[4 * i + 2]) << 8) | static_cast<uint32_t>(p[4 * i + 3]);
        }
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 =
                h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
            const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#ifdef TAVRIGEN_SHA256_X86

#define TAVRIGEN_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// The SHA instructions keep the working variables in two registers, lane 0 lowest:
// abef = (F, E, B, A) and cdgh = (H, G, D, C). sha256rnds2(cdgh, abef, wk) runs two rounds
// with the message-plus-constant words in wk's lanes 0 and 1 and returns the new (F, E, B, A);
// the new (H, G, D, C) is the old abef, since two rounds shift A, B to C, D and E, F to G, H.

// Rounds i to i + 3, with w holding the message words W[i..i+3].
TAVRIGEN_SHA_TARGET inline void four_rounds(__m128i& abef, __m128i& cdgh, __m128i w, int i) {
    const __m128i wk = _mm_add_epi32(w, _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + i)));
    __m128i next = _mm_sha256rnds2_epu32(cdgh, abef, wk);
    cdgh = abef;
    abef = next;
    next = _mm_sha256rnds2_epu32(cdgh, abef, _mm_shuffle_epi32(wk, 0x0e));  // lanes 2, 3 down
    cdgh = abef;
    abef = next;
}

// W[t..t+3] from w16 = W[t-16..], w12 = W[t-12..], w8 = W[t-8..], w4 = W[t-4..]:
// W[t] = sigma1(W[t-2]) + W[t-7] + sigma0(W[t-15]) + W[t-16]. sha256msg1 adds the sigma0
// terms to W[t-16..], the W[t-7..t-4] are w8's upper three lanes and w4's lowest, and
// sha256msg2 adds the sigma1 terms, two of them on words it has just made.
TAVRIGEN_SHA_TARGET inline __m128i next_words(__m128i w16, __m128i w12, __m128i w8, __m128i w4) {
    const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(w16, w12), _mm_alignr_epi8(w4, w8, 4));
    return _mm_sha256msg2_epu32(partial, w4);
}

TAVRIGEN_SHA_TARGET void compress_sha_ni(uint32_t* state, const unsigned char* p, size_t blocks) {
    // The message is big-endian words: reverse the bytes of each 32-bit lane.
    const __m128i byte_swap = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    __m128i abef = _mm_set_epi32(static_cast<int>(state[0]), static_cast<int>(state[1]),
                                 static_cast<int>(state[4]), static_cast<int>(state[5]));
    __m128i cdgh = _mm_set_epi32(static_cast<int>(state[2]), static_cast<int>(state[3]),
                                 static_cast<int>(state[6]), static_cast<int>(state[7]));
    for (; blocks > 0; --blocks, p += 64) {
        const __m128i abef_in = abef, cdgh_in = cdgh;
        const __m128i* in = reinterpret_cast<const __m128i*>(p);
        __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128(in), byte_swap);
        __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), byte_swap);
        __m128i w2 = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), byte_swap);
        __m128i w3 = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), byte_swap);
        four_rounds(abef, cdgh, w0, 0);
        four_rounds(abef, cdgh, w1, 4);
        four_rounds(abef, cdgh, w2, 8);
        four_rounds(abef, cdgh, w3, 12);
        for (int i = 16; i < 64; i += 16) {
            w0 = next_words(w0, w1, w2, w3);
            four_rounds(abef, cdgh, w0, i);
            w1 = next_words(w1, w2, w3, w0);
            four_rounds(abef, cdgh, w1, i + 4);
            w2 = next_words(w2, w3, w0, w1);
            four_rounds(abef, cdgh, w2, i + 8);
            w3 = next_words(w3, w0, w1, w2);
            four_rounds(abef, cdgh, w3, i + 12);
        }
        abef = _mm_add_epi32(abef, abef_in);
        cdgh = _mm_add_epi32(cdgh, cdgh_in);
    }
    uint32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), abef);  // F, E, B, A
    state[0] = lanes[3];
    state[1] = lanes[2];
    state[4] = lanes[1];
    state[5] = lanes[0];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), cdgh);  // H, G, D, C
    state[2] = lanes[3];
    state[3] = lanes[2];
    state[6] = lanes[1];
    state[7] = lanes[0];
}

// SHA (CPUID leaf 7, EBX bit 29), SSSE3 (leaf 1, ECX bit 9) and SSE4.1 (leaf 1, ECX bit 19).
bool cpu_has_sha_ni() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool ssse3 = (ecx >> 9) & 1u, sse41 = (ecx >> 19) & 1u;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return ssse3 && sse41 && ((ebx >> 29) & 1u);
}

#endif  // TAVRIGEN_SHA256_X86

// The processor cannot change under a running process: look once (a function-local static,
// initialised once even when threads race to it).
detail::Sha256Compress chosen_compress() {
#ifdef TAVRIGEN_SHA256_X86
    static const detail::Sha256Compress chosen = cpu_has_sha_ni() ? compress_sha_ni : compress_plain;
    return chosen;
#else
    return compress_plain;
#endif
}

const uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

}  // namespace

Sha256::Sha256() : Sha256(chosen_compress()) {}

Sha256::Sha256(detail::Sha256Compress compress) : compress_(compress), block_{} {
    std::memcpy(state_, kInitialState, sizeof state_);
}

void Sha256::update(const void* data, size_t length) {
    if (length == 0) return;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    length_ += length;
    if (filled_ > 0) {
        const size_t take = length < 64 - filled_ ? length : 64 - filled_;
        std::memcpy(block_ + filled_, p, take);
        filled_ += take;
        p += take;
        length -= take;
        if (filled_ < 64) return;
        compress_(state_, block_, 1);
        filled_ = 0;
    }
    const size_t blocks = length / 64;
    if (blocks > 0) {
        compress_(state_, p, blocks);
        p += 64 * blocks;
        length -= 64 * blocks;
    }
    if (length > 0) {
        std::memcpy(block_, p, length);
        filled_ = length;
    }
}

std::string Sha256::hex_digest() {
    // The padding: a one bit, zeros up to 8 bytes short of a block's end, the length in bits
    // as a big-endian 64-bit number; one block more when fewer than 9 bytes are left.
    const uint64_t bits = length_ * 8;
    unsigned char pad[72] = {0x80};
    const size_t at = filled_ < 56 ? 56 - filled_ : 120 - filled_;
    for (size_t i = 0; i < 8; ++i) pad[at + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    update(pad, at + 8);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (uint32_t word : state_) {
        for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(word >> shift) & 0xf];
    }
    return out;
}

std::string sha256_hex(const std::string& bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.hex_digest();
}

bool sha256_of_file(const std::string& path, std::string* hex) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    Sha256 digest;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) digest.update(buffer, got);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) return false;
    *hex = digest.hex_digest();
    return true;
}

namespace detail {

std::string sha256_plain_hex(const void* data, size_t length) {
    Sha256 digest(compress_plain);
    digest.update(data, length);
    return digest.hex_digest();
}

bool sha256_uses_sha_instructions() {
#ifdef TAVRIGEN_SHA256_X86
    return chosen_compress() == compress_sha_ni;
#else
    return false;
#endif
}

}  // namespace detail

}  // namespace tavrigen
