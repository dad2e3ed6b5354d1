// tests/fuzz/fuzz_support.h -- shared pieces of the fuzz targets: a quiet
// stdout and input files that live in memory.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "simulation/random.h"
#include "tavrigen/gsl_errors.h"

namespace fuzzsupport {

// The program's messages would only flood the terminal and slow the run;
// libFuzzer itself reports on stderr, which stays open.
inline void silence_stdout() {
    if (!std::freopen("/dev/null", "w", stdout)) std::fclose(stdout);
}

// A file in memory that the readers open by name, as they open any input.
class MemoryFile {
public:
    explicit MemoryFile(const char* name) : fd_(memfd_create(name, 0)) {
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() {
        if (fd_ >= 0) close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Replaces the file's content; false when memory files are not available.
    bool assign(const uint8_t* data, size_t size) {
        if (fd_ < 0 || ftruncate(fd_, 0) != 0) return false;
        size_t done = 0;
        while (done < size) {
            const ssize_t k = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (k <= 0) return false;
            done += static_cast<size_t>(k);
        }
        return true;
    }
    bool assign(const std::string& text) {
        return assign(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    const char* path() const { return path_.c_str(); }

private:
    int fd_;
    std::string path_;
};

// The two input files of a target that runs the program, made once at
// start-up together with a quiet stdout and the generator; the tree file
// holds tree_text, the gene frequency file gfs_text.
struct ProgramFiles {
    MemoryFile tree{"tree"};
    MemoryFile gfs{"gfs"};
    tavrigen::Random random{gsl_rng_mt19937, 0};
};
inline ProgramFiles* start_program(const std::string& tree_text, const std::string& gfs_text) {
    tavrigen::report_gsl_errors_as_values();
    silence_stdout();
    std::optional<tavrigen::Random> random = tavrigen::Random::from_environment();
    if (!random) __builtin_trap();
    ProgramFiles* files = new ProgramFiles;
    files->random = std::move(*random);
    if (!files->tree.assign(tree_text) || !files->gfs.assign(gfs_text)) __builtin_trap();
    return files;
}

}  // namespace fuzzsupport
