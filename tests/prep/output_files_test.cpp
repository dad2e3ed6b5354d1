// tests/prep/output_files_test.cpp -- output files appear complete or not at all; a full disk is noticed.
#include "prep/output_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/prep-test.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        path_ = mkdtemp(name.data()) ? name.data() : "";
    }
    ~TempDir() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") out.push_back(name);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(OutputFiles, AFullDiskIsAFailure) {
    std::FILE* f = std::fopen("/dev/full", "w");
    if (!f) GTEST_SKIP() << "no /dev/full here";
    EXPECT_FALSE(write_and_close(f, std::string(100, 'x')));
}

TEST(OutputFiles, WritesAllFilesAndTheDirectory) {
    TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    const std::string dir = tmp.path() + "/a/b//c";
    ASSERT_TRUE(make_directories(dir));
    std::string failed;
    ASSERT_TRUE(
        write_prep_outputs({{dir + "/x.txt", "1\t2\n"}, {dir + "/y.txt", ""}}, dir + "/sims", &failed));
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"sims", "x.txt", "y.txt"}));
    std::string text;
    ASSERT_TRUE(read_whole_file(dir + "/x.txt", &text));
    EXPECT_EQ(text, "1\t2\n");
    // Written again over the old ones, with the directory already there.
    ASSERT_TRUE(write_prep_outputs({{dir + "/x.txt", "3\n"}}, dir + "/sims", &failed));
    ASSERT_TRUE(read_whole_file(dir + "/x.txt", &text));
    EXPECT_EQ(text, "3\n");
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"sims", "x.txt", "y.txt"}));
}

TEST(OutputFiles, AFailureLeavesNothingBehind) {
    TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    std::string failed;
    // The second file's directory does not exist: the first must not appear either.
    EXPECT_FALSE(
        write_prep_outputs({{tmp.path() + "/x.txt", "1\n"}, {tmp.path() + "/no/y.txt", "2\n"}}, "", &failed));
    EXPECT_EQ(failed, tmp.path() + "/no/y.txt");
    EXPECT_TRUE(entries(tmp.path()).empty());
    // The simulation directory cannot be made where a file of that name stands.
    ASSERT_TRUE(write_prep_outputs({{tmp.path() + "/sims", ""}}, "", &failed));
    EXPECT_FALSE(write_prep_outputs({{tmp.path() + "/x.txt", "1\n"}}, tmp.path() + "/sims", &failed));
    EXPECT_EQ(failed, tmp.path() + "/sims");
    EXPECT_EQ(entries(tmp.path()), (std::vector<std::string>{"sims"}));
    EXPECT_FALSE(make_directories(tmp.path() + "/sims/deeper"));
}

}  // namespace
