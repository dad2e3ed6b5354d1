// driver/part_file.h -- the part file of a neutrality test split by --runs: written by tavrigen,
// read by tavrigen-combine (the layout is in tavrigen/files.h).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "driver/sim_files.h"
#include "simulation/simulation_run.h"

namespace tavrigen {

// What every part of one test must agree on.
struct PartHeader {
    int runs = 0;
    int first = 0;
    int last = 0;
    int n = 0;
    float theta = 0.0f;
    float rho = 0.0f;
    float observed = 0.0f;
};

// Writes the runs of a part, in order, to a temporary file beside path; commit() puts the
// finished part in place under path (written, synced, renamed), so a part file is whole or
// missing. An observer that ends without commit() leaves no file. Each run's warnings are
// printed as the whole test prints them.
class PartFileObserver : public RunObserver {
public:
    PartFileObserver(const char* path, const PartHeader& header);
    ~PartFileObserver() override;
    PartFileObserver(const PartFileObserver&) = delete;
    PartFileObserver& operator=(const PartFileObserver&) = delete;

    bool on_run(const SimulatedRun& run) override;
    // Ends the part with the test's outcome. false, with nothing in place, when the file could
    // not be written.
    [[nodiscard]] bool commit(const SimulationTestResult& result);

private:
    void write_buffer();

    std::string path_;
    std::string temporary_;
    struct Close {
        void operator()(std::FILE* f) const {
            if (f) std::fclose(f);
        }
    };
    std::unique_ptr<std::FILE, Close> file_;
    std::string buffer_;
    std::string counts_;
    bool failed_ = false;
};

// One run as a part holds it.
struct PartRun {
    int index = 0;
    float chi = 0.0f;
    std::string counts_line;  // the sims/GFS.sim line, its line end included
};

struct PartFile {
    PartHeader header;
    std::string end;  // completed, stopped, not-finite or too-large
    std::vector<PartRun> runs;
};

// Reads a part file. false with *error set ("<path>:<line>: what is wrong") when it cannot be
// read or is not a whole part file.
[[nodiscard]] bool read_part_file(const std::string& path, PartFile* part, std::string* error);

// The end word of a test's outcome.
const char* part_end_word(TestStatus status);

}  // namespace tavrigen
