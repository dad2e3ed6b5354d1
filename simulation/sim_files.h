// simulation/sim_files.h -- opens the simulation result files of a test;
// one that cannot be opened is reported and left out.
#pragma once

#include <cstdio>
#include <memory>

struct FileClose {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileClose>;

// Opens path for writing (emptied). On failure prints
// "WARNING: cannot write <path> - simulated values are not saved" and
// returns an empty handle.
FileHandle open_sim_file(const char* path);
