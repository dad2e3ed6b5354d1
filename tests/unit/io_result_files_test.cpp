// tests/unit/io_result_files_test.cpp -- the pieces that keep results whole and tied to their
// inputs: SHA-256, the atomic writer, the run record, the directory lock, and a simulation file
// that cannot take a run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>

#include "driver/sim_files.h"
#include "io/atomic_file.h"
#include "io/directory_lock.h"
#include "io/run_record.h"
#include "io/sha256.h"
#include "test_support.h"

using namespace tavrigen;
using testsupport::read_file;
using testsupport::TempWorkDir;

namespace {

void put(const char* path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(Sha256, KnownDigestsWholeAndInPieces) {
    // FIPS 180-4 examples; the 56-byte text fills the last block to its length field, the
    // 112-byte one takes two blocks before its padding.
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
         "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sha256_hex(c.text), c.digest) << c.text.size();
        EXPECT_EQ(detail::sha256_plain_hex(c.text.data(), c.text.size()), c.digest) << c.text.size();
        Sha256 pieces;
        for (size_t i = 0; i < c.text.size(); i += 37) pieces.update(c.text.substr(i, 37));
        EXPECT_EQ(pieces.hex_digest(), c.digest) << c.text.size();
    }
}

// The compression chosen for this processor (the SHA instructions where it has them) against
// the plain one, on random bytes: every length up to past four blocks whole, and long messages
// fed in random pieces (empty ones too), so that whole blocks are taken from the caller's bytes
// at every offset and the tail is carried over between pieces. Without the SHA instructions
// both sides are the plain compression and this checks the piecewise feeding alone.
TEST(Sha256, ChosenCompressionMatchesPlain) {
    std::mt19937_64 random(20261222);
    const auto random_bytes = [&](size_t length) {
        std::string bytes(length, '\0');
        for (char& c : bytes) c = static_cast<char>(random() >> 56);
        return bytes;
    };
    for (size_t length = 0; length <= 300; ++length) {
        const std::string bytes = random_bytes(length);
        ASSERT_EQ(sha256_hex(bytes), detail::sha256_plain_hex(bytes.data(), length)) << length;
    }
    for (const size_t length : {size_t{4096}, size_t{65537}, size_t{1000003}}) {
        const std::string bytes = random_bytes(length);
        Sha256 pieces;
        for (size_t i = 0; i < length;) {
            const size_t take = std::min<size_t>(random() % 300, length - i);
            pieces.update(bytes.data() + i, take);
            i += take;
        }
        EXPECT_EQ(pieces.hex_digest(), detail::sha256_plain_hex(bytes.data(), length)) << length;
    }
}

TEST(AtomicFile, ReplacesWholeOrLeavesTheOldFile) {
    TempWorkDir dir;
    put("r.txt", "old\n");
    ASSERT_TRUE(write_file_atomically("r.txt", "new\n"));
    EXPECT_EQ(read_file("r.txt"), "new\n");

    // A directory at the second path fails before the first is replaced; no temporary is left.
    mkdir("d.txt", 0777);
    std::string failed;
    EXPECT_FALSE(write_files_atomically({{"r.txt", "newer\n"}, {"d.txt", "x"}}, &failed));
    EXPECT_EQ(failed, "d.txt");
    EXPECT_EQ(read_file("r.txt"), "new\n");
    EXPECT_FALSE(write_file_atomically("no/such/dir/r.txt", "x"));
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator("."))
        entries += e.path().filename().string()[0] == '.';
    EXPECT_EQ(entries, 0u) << "a temporary file was left behind";
    EXPECT_TRUE(can_create_files_in("."));
    EXPECT_FALSE(can_create_files_in("no/such/dir"));
}

TEST(AtomicFile, WriterInPiecesPutsTheFileInPlaceOnlyOnCommit) {
    TempWorkDir dir;
    put("p.txt", "old\n");
    {
        // Destroyed without a commit: the old file stays.
        AtomicFileWriter writer("p.txt");
        ASSERT_TRUE(writer.ok());
        EXPECT_TRUE(writer.append("half"));
    }
    EXPECT_EQ(read_file("p.txt"), "old\n");
    {
        AtomicFileWriter writer("p.txt");
        EXPECT_TRUE(writer.append("a\n"));
        EXPECT_TRUE(writer.append("b\n"));
        EXPECT_EQ(read_file("p.txt"), "old\n");
        ASSERT_TRUE(writer.commit());
    }
    EXPECT_EQ(read_file("p.txt"), "a\nb\n");
    // No directory for it, or a directory at the path: nothing is put in place.
    AtomicFileWriter nowhere("no/such/dir/p.txt");
    EXPECT_FALSE(nowhere.ok());
    EXPECT_FALSE(nowhere.append("x"));
    EXPECT_FALSE(nowhere.commit());
    mkdir("d.txt", 0777);
    AtomicFileWriter over_directory("d.txt");
    EXPECT_TRUE(over_directory.append("x"));
    EXPECT_FALSE(over_directory.commit());
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator("."))
        entries += e.path().filename().string()[0] == '.';
    EXPECT_EQ(entries, 0u) << "a temporary file was left behind";
}

TEST(RunRecord, RoundTripAndMatching) {
    TempWorkDir dir;
    put("tree.nwk", "(0:1,1:1);\n");
    put("sims/chis.sim", "1.00\t");
    RunRecord r;
    r.tree = input_digest("tree.nwk");
    r.spectrum = input_digest("/dev/null");  // no regular file
    char a0[] = "x", a1[] = "20", a2[] = "-q", a3[] = "a\tb\\";
    char* argv[] = {a0, a1, a2, a3};
    r.options = options_text(4, argv, 1);
    r.files.push_back({"sims/chis.sim", sha256_hex("1.00\t")});
    put("rec.txt", record_text(r));

    RunRecord back;
    ASSERT_EQ(read_record_file("rec.txt", &back), RecordStatus::kOk);
    EXPECT_EQ(back.tree, sha256_hex("(0:1,1:1);\n"));
    EXPECT_EQ(back.spectrum, "-");
    EXPECT_EQ(back.options, "20 -q a\\tb\\\\");
    EXPECT_TRUE(matches_record(back, "sims/chis.sim", ""));
    put("sims/chis.sim", "2.00\t");
    EXPECT_FALSE(matches_record(back, "sims/chis.sim", ""));
    EXPECT_FALSE(matches_record(back, "tavrigen_pvalue.txt", ""));

    for (const char* bad :
         {"", "tree\tabc\n", "spectrum\t-\ntree\t-\noptions\t4\n", "tree\t-\nspectrum\t-\noptions\t4"}) {
        put("bad.txt", bad);
        EXPECT_EQ(read_record_file("bad.txt", &back), RecordStatus::kBad) << bad;
    }
    EXPECT_EQ(read_record_file("absent.txt", &back), RecordStatus::kMissing);
}

TEST(DirectoryLock, SecondHolderIsTurnedAway) {
    TempWorkDir dir;
    DirectoryLock first, second, reader;
    ASSERT_EQ(first.acquire(".", true), LockStatus::kHeld);
    EXPECT_EQ(second.acquire(".", true), LockStatus::kBusy);
    EXPECT_EQ(reader.acquire(".", false), LockStatus::kBusy);
    first.release();
    EXPECT_EQ(reader.acquire(".", false), LockStatus::kHeld);
    EXPECT_EQ(second.acquire(".", false), LockStatus::kHeld);
    EXPECT_EQ(first.acquire(".", true), LockStatus::kBusy);
    EXPECT_EQ(first.acquire("no/such/dir", true), LockStatus::kUnavailable);
}

TEST(SimFiles, AFullDeviceEndsTheRunsAndCutsThePairBack) {
    TempWorkDir dir;
    testing::internal::CaptureStdout();
    FileHandle chis = open_sim_file("sims/chis.sim");
    FileHandle counts = open_sim_file("/dev/full");  // every write fails with ENOSPC
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(chis && counts);
    const float Y[2] = {1.0f, 2.0f};
    EXPECT_EQ(write_sim_run(chis.get(), nullptr, 3.0f, Y, 2), nullptr);
    EXPECT_EQ(write_sim_run(chis.get(), counts.get(), 4.0f, Y, 2), counts.get());
    // The run's statistic went in and came out again: the file keeps the first run only.
    EXPECT_EQ(read_file("sims/chis.sim"), "3.00\t");
    EXPECT_TRUE(counts->failed());
    EXPECT_EQ(counts->digest(), "-");
    EXPECT_EQ(chis->digest(), "-");  // cut back: it no longer stands for what was written
}

}  // namespace
