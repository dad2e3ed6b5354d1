// driver/part_file.h -- the part file of a neutrality test split by --runs: written by tavrigen,
// read by tavrigen-combine (the layout is in tavrigen/files.h).
#pragma once

#include <string>
#include <vector>

#include "driver/inputs.h"
#include "driver/sim_files.h"
#include "io/atomic_file.h"
#include "simulation/random.h"
#include "simulation/simulation_run.h"

namespace tavrigen {

// Where a part comes from: the program, the generator and the inputs. Parts of one test agree
// on all of it.
struct PartOrigin {
    std::string version;     // the version of tavrigen that made the part
    std::string generator;   // GSL_RNG_TYPE's generator name
    unsigned long seed = 0;  // GSL_RNG_SEED
    std::string tree;        // the digests of the tree and spectrum files (io/run_record.h)
    std::string spectrum;
    // N and the options that decide theta, rho and the runs, in one canonical form (values of
    // -t, -r and -c exactly, "%a"), so that parts agree whatever else differs in their command
    // lines (-d, -p, -j: each run draws from a stream of its own).
    std::string options;
};

// What every part of one test must agree on, and the range of runs this one holds.
struct PartHeader {
    int runs = 0;
    int first = 0;
    int last = 0;
    int n = 0;
    float theta = 0.0f;
    float rho = 0.0f;
    float observed = 0.0f;
    PartOrigin origin;
};

// The origin's options text of a run, as described above.
std::string part_options_text(const RunInputs& in);

// Writes the runs of a part, in order, through the atomic writer (io/atomic_file.h); commit()
// puts the finished part in place under path, so a part file is whole or missing. An observer that ends
// without commit() leaves no file. Each run's warnings are printed as the whole test prints them.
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

    AtomicFileWriter file_;
    std::string buffer_;
    std::string counts_;
};

// The origin of a part made by this run: version, generator, input digests and options.
PartOrigin part_origin(const RunInputs& in, const Random& random);

// A shard (--runs) takes theta and rho from the fit of the whole data set when the working
// directory holds its results file (tavrigen_results.json, linked or copied there by whoever
// splits the test): the shard then neither refits nor bootstraps, and every part of the test
// simulates from the same parameters, bit for bit. kNone: no results file (the shard fits, as a
// whole run does); kForeign: the file belongs to other inputs or settings, *why says which, and
// the shard refuses to run.
enum class EarlierFit { kNone, kTaken, kForeign };
struct EarlierFitValues {
    float theta = 0.0f;
    float rho = 0.0f;
    bool fitted = false;
};
[[nodiscard]] EarlierFit earlier_fit(const RunInputs& in, EarlierFitValues* fit, std::string* why);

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

// The largest part file read: a test of 10^9 runs split in a thousand parts of 1000 genomes
// stays well below it, while a file that never ends is refused before it fills the memory.
inline constexpr long long kMaxPartBytes = 16LL << 30;

// Reads a part file: only a regular file of at most kMaxPartBytes, every line checked (the
// header's fields, each run's index, statistic and n counts as tavrigen writes them, no NUL or
// carriage return) before any of it is used. false with *error set ("<path>:<line>: what is
// wrong") when it cannot be read or is not a whole part file.
[[nodiscard]] bool read_part_file(const std::string& path, PartFile* part, std::string* error);

// The end word of a test's outcome.
const char* part_end_word(TestStatus status);

}  // namespace tavrigen
