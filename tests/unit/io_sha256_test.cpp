// tests/unit/io_sha256_test.cpp -- SHA-256 against the test vectors of FIPS 180-4's examples
// (NIST), split in every way across block boundaries, and on files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "io/sha256.h"

using namespace tavrigen;

namespace {

// Messages and their known digests sit in one table: one test hashes each entry in a single call,
// another feeds the entry at index 3 to a hasher in two pieces. The file test needs no known
// digest, as it compares with the in-memory hash of the same bytes.
struct Vector {
    std::string message;
    const char* digest;
};

const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
    "nopqrstu";

// Must stay below k448 and k896, since globals in one file are initialized in order of definition.
// The split test relies on k896 being at index 3.
const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {k448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {k896, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

}  // namespace

TEST(Sha256, StandardVectors) {
    for (const Vector& v : kVectors)
        EXPECT_EQ(sha256_hex(v.message), v.digest) << v.message.size() << " bytes";
}

// The 896-bit message cut at every point: padding and block boundaries fall in either piece.
TEST(Sha256, DigestDoesNotDependOnHowTheBytesAreSplit) {
    // Cuts 0 and 112 count too, leaving one piece empty.
    for (size_t cut = 0; cut <= k896.size(); ++cut) {
        Sha256 h;
        h.update(k896.data(), cut);
        h.update(k896.data() + cut, k896.size() - cut);
        EXPECT_EQ(h.hex_digest(), kVectors[3].digest) << "cut at " << cut;
    }
}

TEST(Sha256, FileDigestIsThatOfItsBytesAndEmptyWhenUnreadable) {
    const std::string path = testing::TempDir() + "sha256_test_input.bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The zero byte and CR LF would expose a read that stops early or translates line ends.
    const std::string bytes = k448 + std::string(1, '\0') + "\r\n" + k448;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the buffered bytes before the file is hashed.
    std::fclose(f);
    EXPECT_EQ(sha256_file_hex(path.c_str()), sha256_hex(bytes));
    std::remove(path.c_str());
    EXPECT_EQ(sha256_file_hex(path.c_str()), std::nullopt);
    EXPECT_EQ(sha256_file_hex(testing::TempDir().c_str()), std::nullopt);  // a directory
}
