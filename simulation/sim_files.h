// simulation/sim_files.h -- opens and writes the simulation result files of
// a test; one that cannot be opened is reported and left out.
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

// Appends one run: to chis the statistic as "%.2f\t", to counts the n >= 1
// gene counts Y as "%.1f\t" each, the last as "%.1f\n". Each file is flushed
// so that an interrupted test keeps its finished runs. An empty handle
// (a file that could not be opened) is skipped.
void write_sim_run(std::FILE* chis, std::FILE* counts, float chi, const float* Y, int n);
