// io/sha256.h -- the SHA-256 digest (FIPS 180-4) of bytes and of files, as lowercase hex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrigen {

namespace detail {
// Compresses blocks whole 64-byte blocks at data into the eight state words.
using Sha256Compress = void (*)(uint32_t* state, const unsigned char* data, size_t blocks);
// For the tests and benchmarks: the hex digest of length bytes at data with the plain C
// compression whatever the processor has, and whether Sha256 uses the SHA instructions here.
std::string sha256_plain_hex(const void* data, size_t length);
bool sha256_uses_sha_instructions();
}  // namespace detail

// An incremental digest: feed the bytes in any number of pieces, then take the hex digest.
// The digest of the pieces equals the digest of their concatenation. Whole blocks are compressed
// straight from the caller's bytes; only a piece's ragged head and tail are copied. The
// compression is the processor's SHA instructions where it has them (x86 SHA extensions,
// checked once per process), else plain C; both give the same digest.
class Sha256 {
public:
    Sha256();
    void update(const void* data, size_t length);
    void update(const std::string& bytes) { update(bytes.data(), bytes.size()); }
    // 64 lowercase hex digits. Ends the digest: call update no more after it.
    std::string hex_digest();

private:
    friend std::string detail::sha256_plain_hex(const void* data, size_t length);
    explicit Sha256(detail::Sha256Compress compress);
    detail::Sha256Compress compress_;
    uint32_t state_[8];
    unsigned char block_[64];
    size_t filled_ = 0;    // bytes waiting in block_
    uint64_t length_ = 0;  // bytes fed so far
};

// The hex digest of bytes.
std::string sha256_hex(const std::string& bytes);

// The hex digest of the file at path, read in pieces (memory independent of its size). False
// when it cannot be opened or read.
[[nodiscard]] bool sha256_of_file(const std::string& path, std::string* hex);

}  // namespace tavrigen
