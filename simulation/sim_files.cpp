// simulation/sim_files.cpp -- opens and writes the simulation result files of a test.
#include "simulation/sim_files.h"

FileHandle open_sim_file(const char* path) {
    FileHandle f(std::fopen(path, "w"));
    // sims/ is not created by the program; a test without its file still runs.
    if (!f) std::printf("WARNING: cannot write %s - simulated values are not saved\n", path);
    return f;
}

void write_sim_run(std::FILE* chis, std::FILE* counts, float chi, const float* Y, int n) {
    if (chis) {
        std::fprintf(chis, "%.2f\t", static_cast<double>(chi));
        std::fflush(chis);
    }
    if (counts) {
        for (int j = 0; j < n - 1; ++j) std::fprintf(counts, "%.1f\t", static_cast<double>(Y[j]));
        std::fprintf(counts, "%.1f\n", static_cast<double>(Y[n - 1]));
        std::fflush(counts);
    }
}
