// simulation/sim_files.cpp -- opens the simulation result files of a test.
#include "simulation/sim_files.h"

FileHandle open_sim_file(const char* path) {
    FileHandle f(std::fopen(path, "w"));
    // sims/ is not created by the program; a test without its file still runs.
    if (!f) std::printf("WARNING: cannot write %s - simulated values are not saved\n", path);
    return f;
}
