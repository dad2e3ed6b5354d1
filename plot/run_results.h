// plot/run_results.h -- reads what a finished tavrigen run left in its
// working directory: the fitted parameters, the simulated chi-square values
// and the p-value of the neutrality test, and the sampling-bias test of a run with -s.
#pragma once

#include <string>
#include <vector>

#include "io/run_record.h"
#include "tavrigen/files.h"

// The names the run writes, relative to its working directory.
constexpr const char* kParameterFileName = tavrigen::kParameterFile;
constexpr const char* kPvalueFileName = tavrigen::kPvalueFile;
constexpr const char* kChisFileName = tavrigen::kChisFile;
constexpr const char* kSamplingBiasFileName = tavrigen::kSamplingBiasFile;
constexpr const char* kBiasChisFileName = tavrigen::kBiasChisFile;

// Outcome of one reader. kMissing: the file cannot be opened (absent or not
// readable); kBad: it opens but does not hold what the run writes there.
enum class ReadStatus { kOk, kMissing, kBad };

// theta, rho and core as the run fitted them (or took them from the user).
// The run writes theta and rho as "%.10f" of a float, which reads back as the
// same float for any value from 1e-3 up; the core is written as "%.2f".
struct RunParameters {
    float theta = 0.0f;
    float rho = 0.0f;
    float core = 0.0f;
};

// Three numbers separated by white space and nothing else. "nan" and "inf"
// (which a run with impossible parameters writes) are numbers here. On kBad,
// *why says what is wrong, in a few words.
ReadStatus read_parameter_file(const char* path, RunParameters* out, std::string* why);

// The simulated chi-square values of the neutrality test, in file order,
// non-finite ones included (the run counts them in its p-value).
struct ChiValues {
    std::vector<float> values;
};

// Whitespace-separated numbers ("%.2f" of floats, "nan", "-nan", "inf").
// An empty file is kOk with no values. On kBad, *why names the first token
// that is not a number and its position (1 = first).
ReadStatus read_chis_file(const char* path, ChiValues* out, std::string* why);

// One number from 0 to 1 (the run writes it as "%.2f"), else kBad.
ReadStatus read_pvalue_file(const char* path, float* out);

// Number of values that are finite (the ones a histogram can show).
int count_finite(const ChiValues& chis);

// The share of simulated values above chi_obs, counted as the neutrality test
// counts it: a float count over all values, non-finite ones in the divisor
// (+inf counts as above). NaN for no values.
float share_above(const ChiValues& chis, float chi_obs);

// True when both files exist and `path` was last modified before
// `reference`. A run writes its p-value file just after its parameter file,
// so a p-value file older than the parameter file is left over from an
// earlier run (a run with -n or -a leaves both it and sims/ untouched).
bool modified_before(const char* path, const char* reference);

// What the figure and the summary show of the neutrality test.
struct TestResults {
    bool has_test = false;       // simulated values of this run are there
    std::string no_test_reason;  // why not, a few words for the figure
    ChiValues chis;
    float pvalue = 0.0f;
    int pvalue_decimals = 3;         // 2 when only the p-value file's value can be trusted
    std::vector<std::string> notes;  // "NOTE: ..." lines for standard output
};

// Gathers the test of the run whose files are in dir ("" for the working
// directory): sims/chis.sim when the p-value file is not older than the
// parameter file (else both are from an earlier run) and sims/chis.sim not
// newer than it (else it is from a later, interrupted run); otherwise the
// test is left out. The p-value is the share of simulated values above chi_obs, shown
// with three decimals, unless the p-value file disagrees with it at its two
// decimals; then the file's value is shown. Returns kBad, with *why, only for
// a chis.sim that holds something other than numbers.
// For directories of runs that left no record (tavrigen_inputs.txt) of their files.
ReadStatus collect_test_results(const std::string& dir, float chi_obs, TestResults* out, std::string* why);

// The same for a run that left its record: sims/chis.sim and the p-value file are used only
// when they hold what the run recorded for them; any other such file present is named in a note
// and left out (no file times are compared). A run that wrote no sims/chis.sim gives no test.
ReadStatus collect_recorded_test_results(const std::string& dir, const tavrigen::RunRecord& record,
                                         float chi_obs, TestResults* out, std::string* why);

// What a run with -s wrote to its sampling-bias file: the parameters under sampling bias (theta
// and rho as "%.10f" of floats, which read back as the same floats; the core as "%.2f"), the
// chi-square of the data against the biased expectation, the test's p-value (NaN when the test
// did not run to its end) and the number of runs it was asked for.
struct SamplingBiasParameters {
    float theta = 0.0f;
    float rho = 0.0f;
    float core = 0.0f;
    float chi = 0.0f;
    float pvalue = 0.0f;
    int runs = 0;
};

// Six fields separated by white space: five numbers ("nan" among them) and a whole number of
// runs from 0 up. On kBad, *why says what is wrong, in a few words.
ReadStatus read_samplingbias_file(const char* path, SamplingBiasParameters* out, std::string* why);

// What the figure and the summary show of the sampling-bias test.
struct BiasTestResults {
    bool drawn = false;  // both files are the run's: the figure shows the test
    SamplingBiasParameters params;
    ChiValues chis;                  // sims/chis_samplingbias.sim, non-finite values included
    std::vector<std::string> notes;  // "NOTE: ..." lines for standard output
};

// Gathers the sampling-bias test of the run whose files are in dir ("" for the working
// directory). With a record (not null), the test is drawn only when tavrigen_samplingbias.txt
// and sims/chis_samplingbias.sim both hold what the run recorded for them. Without one, only
// when both exist, the sampling-bias file is not older than the parameter file (else it is
// from an earlier run), the simulation file not newer than it (else it is from a later run that
// did not finish) and the simulation file holds the number of runs the sampling-bias file
// names, when that file gives a p-value. Files that are there but not drawn are named in a
// note, with the reason; a run without -s that left none of the two gives no note. Never fails:
// a file that cannot be read as what the run writes is left out with a note.
void collect_samplingbias_results(const std::string& dir, const tavrigen::RunRecord* record,
                                  BiasTestResults* out);

// The notes of a test that is not drawn end "; only the spectra are drawn". When the
// sampling-bias test or a test given the tree is drawn that is no longer so: they then end "; the
// neutrality test is not drawn".
void retell_notes_beside_bias_test(TestResults* test);
