// include/tavrigen/files.h -- the names and layouts of the files that tavrigen, tavrigen-prep,
// tavrigen-plot and tavrigen-combine exchange, and the limits they share.
#pragma once

#include <cstddef>

namespace tavrigen {

// Bounds on the number of genomes that the programs accept.
inline constexpr int kMinLeaves = 2;
inline constexpr int kMaxLeaves = 100000;

// Longest tree text read: a tree of kMaxLeaves leaves with long branch lengths takes some 5
// million characters, and the reader needs a few times the text's size in memory.
inline constexpr size_t kMaxTreeText = 16777216;
// Longest token of the gene frequency file.
inline constexpr size_t kMaxGfsToken = 4999;

// Result files of a run, in its working directory. The parameter file holds one line
// "theta\trho\tcore\n" ("%.10f\t%.10f\t%.2f"); the p-value file one line "%.2f\n", written
// only when the neutrality test ran.
inline constexpr const char kParameterFile[] = "tavrigen_estimatedparameters.txt";
inline constexpr const char kPvalueFile[] = "tavrigen_pvalue.txt";

// A result file of a fit that found no point with a finite likelihood holds this line instead
// of its numbers.
inline constexpr const char kNotEstimatedLine[] = "theta and rho were not estimated\n";

// The bootstrap intervals of a run with -B: a header line "quantity\testimate\tlower\tupper",
// then one line per quantity (theta, rho, core, theta_over_rho, genes_per_genome), the numbers
// as "%.6f", the interval the 2.5 % and 97.5 % percentiles of the refitted data sets.
inline constexpr const char kIntervalsFile[] = "tavrigen_intervals.txt";

// The sampling-bias results of a run with -s, one line "theta_b\trho_b\tcore_b\tchi\tp\truns\n"
// ("%.10f\t%.10f\t%.2f\t%.2f\t%.5f\t%d"); p is "nan" when the test did not run to its end.
inline constexpr const char kSamplingBiasFile[] = "tavrigen_samplingbias.txt";

// The record of what a run's results belong to (io/run_record.h): the digests of its tree and
// spectrum files, its arguments, and the digest of every result and simulation file it wrote.
// With -f: one line per gene family (its intensity, gain branch, single-gain score, classes),
// and one per branch of the tree (the gains the model and the families put there).
inline constexpr const char kFamiliesFile[] = "tavrigen_families.tsv";
inline constexpr const char kBranchesFile[] = "tavrigen_branches.tsv";

// Written last, after the other result files (the results file included).
inline constexpr const char kInputsFile[] = "tavrigen_inputs.txt";

// The machine-readable results of a run, one JSON object whose layout
// doc/tavrigen_results.schema.json describes. Written with the other result files, but not listed
// in the record: it holds the program's version, so its digest would change every record with it.
inline constexpr const char kResultsFile[] = "tavrigen_results.json";

// Simulation files of the two tests, one run per line or value: the statistic as "%.2f\t",
// the gene counts as "%.1f\t" each, the last "%.1f\n". The directory sims/ is the user's.
inline constexpr const char kSimsDirectory[] = "sims";
inline constexpr const char kChisFile[] = "sims/chis.sim";
inline constexpr const char kCountsFile[] = "sims/GFS.sim";
inline constexpr const char kBiasChisFile[] = "sims/chis_samplingbias.sim";
inline constexpr const char kBiasCountsFile[] = "sims/GFS_samplingbias.sim";

// The part of the neutrality test that `tavrigen ... --runs A:B` makes, in its working
// directory; tavrigen-combine joins parts that cover every run into the simulation files and
// the p-value file of one whole test. Text lines, fields separated by tabs, floats written
// exactly ("%a"):
//   tavrigen part 2
//   version <the version of tavrigen>
//   generator <GSL_RNG_TYPE> <GSL_RNG_SEED>
//   tree <digest>   spectrum <digest>   (one line each, as in the record)
//   options <N and the options that decide theta, rho and the runs>
//   runs <runs of the whole test>
//   range <A> <B>
//   n <genomes>
//   theta <theta>   rho <rho>   observed <the observed statistic>  (one line each)
//   then one line per run made, in run order: <run> <statistic> <its sims/GFS.sim line>
//   end <completed | stopped | not-finite | too-large> <runs made>
// Parts of one test agree on every header line but the range, or tavrigen-combine refuses them.
// "stopped": a run met a class mean too large to draw, and the part ends before it;
// "not-finite" and "too-large": the test could not run at all (no run lines).
inline constexpr const char kPartFile[] = "tavrigen_part.txt";

}  // namespace tavrigen
