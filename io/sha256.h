// io/sha256.h -- SHA-256 digests (FIPS 180-4) of byte strings and files, for recording which
// inputs a run read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tavrigen {

// An incremental SHA-256: update() with the bytes in any pieces, then hex_digest() once. The
// digest does not depend on how the bytes were split.
class Sha256 {
public:
    Sha256();
    void update(const void* data, size_t size);
    // The 64 lowercase hexadecimal digits of the digest. Ends the calculation: call it once.
    std::string hex_digest();

private:
    void compress(const uint8_t* block);

    std::array<uint32_t, 8> state_;
    std::array<uint8_t, 64> buffer_;
    size_t buffered_ = 0;
    uint64_t length_ = 0;  // bytes seen so far
};

// The digest of a byte string, as 64 lowercase hexadecimal digits.
std::string sha256_hex(const std::string& bytes);

// The digest of a file's whole content, read in binary; empty when the file cannot be opened or
// read to its end.
std::optional<std::string> sha256_file_hex(const char* path);

}  // namespace tavrigen
