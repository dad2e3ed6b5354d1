// analysis/analysis.cpp -- the public analysis in plain values, over the library's own units:
// each step as the program's stages take it, so that a caller gets the program's numbers.
#include "tavrigen/analysis.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include <gsl/gsl_rng.h>

#include "analysis/family_analysis.h"
#include "analysis/given_tree.h"
#include "analysis/neutral_model.h"
#include "analysis/report_on_tree.h"
#include "analysis/status_names.h"
#include "estimation/bootstrap.h"
#include "estimation/core_size.h"
#include "estimation/fit.h"
#include "estimation/fit_search.h"
#include "io/family_file.h"
#include "io/input_files.h"
#include "parallel/run_pool.h"
#include "parallel/thread_pool.h"
#include "simulation/chisquare.h"
#include "simulation/neutral_simulation.h"
#include "simulation/random.h"
#include "spectrum/pair_difference.h"
#include "spectrum/tree_conditional.h"
#include "theory/expected_spectrum.h"
#include "tree/newick.h"
#include "tree/preparation.h"

namespace tavrigen {

// Runs the analysis steps on a sample and hands back plain values: reading and preparing the tree,
// estimating or taking rates, then bootstrap, tests, report and family patterns. A Sample holds
// its prepared tree through a shared pointer to this struct, and the later steps read that tree
// and the spectrum. An Estimate, from estimate_rates or given_rates, carries the rates, spectra
// and chi-square those steps take as input, so it has to be made first and from the same sample.
// The results of given_tree_tests are optional input to report and analyse_families. Failures come
// back as an error text, a reason or an unset flag in the result.
struct SampleTree {
    Tree tree;
};

namespace {

// The generator type named, or null.
const gsl_rng_type* rng_type_named(const std::string& name) {
    // GSL's table of generator types ends in a null pointer, which stops the loop. The match is
    // exact, case included, and callers must test for null before they draw.
    for (const gsl_rng_type** t = gsl_rng_types_setup(); *t != nullptr; ++t)
        if (name == (*t)->name) return *t;
    return nullptr;
}

// The result only points at the sample's tree, so the sample must outlive it.
FitData fit_data_of(const Sample& sample, bool include_core, int threads) {
    FitData data;
    data.n = sample.n;
    data.tree = &sample.tree->tree;
    data.gfs = sample.spectrum;
    data.include_core = include_core;
    data.threads = threads;
    return data;
}

// The parsed tree prepared, into the sample.
SampleRead prepared_sample(const std::string& tree_text, const std::vector<float>& spectrum, int n,
                           bool scale_tree, SampleRead read) {
    TreeParse parse = parse_tree(tree_text, n);
    // Joined before the parse is checked, so that a failed read still returns its diagnostics,
    // after those the caller had already put into read.
    read.diagnostics.insert(read.diagnostics.end(), parse.diagnostics.begin(), parse.diagnostics.end());
    if (!parse.ok) {
        read.error = parse.error.message;
        return read;
    }
    auto tree = std::make_shared<SampleTree>();
    tree->tree = std::move(parse.tree);
    // The tree is changed in place, so the sample keeps the prepared tree and not the one parsed.
    // The estimated height, stored as real_height, is the one that bootstrap and report use later.
    const TreePreparation p = prepare_tree(tree->tree, scale_tree);
    read.diagnostics.insert(read.diagnostics.end(), p.diagnostics.begin(), p.diagnostics.end());
    read.sample.n = n;
    read.sample.spectrum = spectrum;
    read.sample.scaled = p.scaled;
    read.sample.height_as_read = p.height_as_read;
    read.sample.real_height = p.estimated_height;
    read.sample.height = p.final_height;
    // The sample gets its tree only on this path. Callers must check ok first, because the later
    // steps dereference this pointer directly.
    read.sample.tree = std::move(tree);
    read.ok = true;
    return read;
}

// The spectra, the core and the chi-square of rates theta and rho, as the neutral stage forms them.
void complete_estimate(const Sample& sample, Estimate* e) {
    // Reads theta, rho, include_core and threads from e, so the caller must have set all four
    // before the call.
    NeutralSpectra spectra = neutral_spectra(sample.tree->tree, sample.n, e->theta, e->rho);
    e->expected = std::move(spectra.expected);
    e->tree_spectrum = std::move(spectra.on_tree);
    const FitData data = fit_data_of(sample, e->include_core, e->threads);
    e->log_likelihood = fit_log_likelihood(data, sample.spectrum, e->tree_spectrum, e->theta, e->rho);
    // The chi-square compares the observed spectrum with the expected one, while the likelihood
    // above uses the spectrum on this tree. neutrality_test later takes this chi-square as its
    // observed value.
    e->chi_square = chi_square(sample.spectrum.data(), e->expected.data(), sample.n, &e->diagnostics);
}

}  // namespace

SampleRead make_sample(const std::string& tree_text, const std::vector<float>& spectrum, int n,
                       bool scale_tree) {
    SampleRead read;
    // The range of n is tested before the cast, so a negative n never reaches size_t. A spectrum
    // of 5 values with n = 6 is refused here.
    if (n < kMinLeaves || n > kMaxLeaves || spectrum.size() != static_cast<size_t>(n)) {
        read.error = "ERROR: the spectrum must have n classes, n from 2 to 100000\n";
        return read;
    }
    // The text as a file holds it: the white space around the tree is no part of it.
    const char* blank = " \t\r\n";
    // For " (a,b);\n" the first kept character is at 1 and the last at 6, so 6 - 1 + 1 = 6
    // characters remain. Text of nothing but white space gives npos, which substr would throw on;
    // it is passed on as an empty tree for the parser to judge.
    const size_t first = tree_text.find_first_not_of(blank);
    const std::string tree = first == std::string::npos
                                 ? ""
                                 : tree_text.substr(first, tree_text.find_last_not_of(blank) - first + 1);
    return prepared_sample(tree, spectrum, n, scale_tree, std::move(read));
}

SampleRead read_sample(const std::string& tree_path, const std::string& gfs_path, const std::string& n_text,
                       bool scale_tree) {
    SampleRead read;
    const InputFiles in = read_input_files(tree_path.c_str(), gfs_path.c_str(), n_text.c_str());
    // Both warnings are added before in.ok is looked at, so they reach the caller even when the
    // read fails.
    if (in.beyond_n > 0) add_warning(&read.diagnostics, beyond_n_warning(in.beyond_n));
    if (in.short_of_n) add_warning(&read.diagnostics, kShortOfNWarning);
    if (!in.ok) {
        read.error = in.error;
        return read;
    }
    return prepared_sample(in.tree_text, in.gfs, in.n, scale_tree, std::move(read));
}

Estimate estimate_rates(const Sample& sample, const FitOptions& options) {
    Estimate e;
    e.include_core = options.include_core;
    e.threads = options.threads;
    const FitData data = fit_data_of(sample, options.include_core, options.threads);
    // The rates kept are those after the search, which may have replaced the simplex's point;
    // search_replaced tells the caller so.
    const SearchedFit fit = fit_and_search(data, FitModel::kOnTree);
    e.theta = fit.theta;
    e.rho = fit.rho;
    e.estimated = fit.estimated;
    // As in the results file: a simplex stopped at its cap says so even where the search then
    // found a better point.
    e.fit_status = fit_status_name(fit_outcome(fit).status);
    e.simplex_steps = static_cast<int>(fit.simplex.steps.size());
    e.search_replaced = fit.replaced;
    e.edge = fit_edge_name(fit.edge);
    // Must come before the core size, which reads the tree_spectrum filled in here.
    complete_estimate(sample, &e);
    // Index i of a spectrum stands for genes found in i + 1 genomes, so n - 1 is the class of
    // genes present in all: index 4 for 5 genomes. The core is worked out from the observed and
    // the modelled value of that class.
    const size_t all = static_cast<size_t>(sample.n - 1);
    e.core = core_size(sample.spectrum[all], e.tree_spectrum[all], e.theta, e.rho);
    return e;
}

// Skips the fit but forms the same spectra, likelihood and chi-square as estimate_rates. Setting
// estimated lets bootstrap and analyse_families accept the rates, while the status "given" keeps
// given_tree_tests from running and analyse_families from fitting the patterns. The exact word
// matters, as both compare against it.
Estimate given_rates(const Sample& sample, float theta, float rho, float core, const FitOptions& options) {
    Estimate e;
    e.include_core = options.include_core;
    e.threads = options.threads;
    e.estimated = true;
    e.theta = theta;
    e.rho = rho;
    e.core = core;
    e.fit_status = "given";
    complete_estimate(sample, &e);
    return e;
}

RandomSource RandomSource::from_environment() {
    // Read as GSL reads them, but without gsl_rng_env_setup: it prints the seed and sets GSL's
    // process-wide defaults. An unknown type is found out by the calculation that draws.
    RandomSource source;
    // A variable that is not set leaves the default of RandomSource in place.
    if (const char* type = std::getenv("GSL_RNG_TYPE")) source.type = type;
    // Base 0 lets the prefix choose the base: "0x10" is 16, "010" is 8 and "10" is 10. Text that
    // does not start with a number gives 0.
    if (const char* seed = std::getenv("GSL_RNG_SEED")) source.seed = std::strtoul(seed, nullptr, 0);
    return source;
}

Intervals bootstrap(const Sample& sample, const Estimate& estimate, int replicates,
                    const RandomSource& random, int threads) {
    Intervals out;
    const gsl_rng_type* type = rng_type_named(random.type);
    // Without usable rates or a known generator type the result goes back with ok unset and no
    // rows.
    if (!estimate.estimated || type == nullptr) return out;
    // The fit data keep the thread count of the estimate; the threads argument is passed
    // separately to the bootstrap.
    const FitData data = fit_data_of(sample, estimate.include_core, estimate.threads);
    // A time scale estimated from the tree puts its error into theta's and rho's intervals, and
    // the tree's height gets one of its own, as the program gives them.
    const BootstrapIntervals intervals =
        neutral_bootstrap_intervals(data, estimate.theta, estimate.rho, estimate.core, replicates, threads,
                                    sample.scaled, sample.real_height, type, random.seed);
    out.ok = true;
    out.replicates = intervals.replicates;
    out.failed = intervals.failed;
    for (const BootstrapInterval& row : intervals.rows)
        out.rows.push_back({row.name, row.estimate, row.lower, row.upper});
    return out;
}

namespace {

// Keeps each run's statistic.
class StatisticsObserver : public RunObserver {
public:
    explicit StatisticsObserver(std::vector<float>* statistics) : statistics_(statistics) {}
    bool on_run(const SimulatedRun& run) override {
        statistics_->push_back(run.chi);
        return true;
    }

private:
    // Borrowed, not owned: it points at the result's own vector in neutrality_test, which must
    // stay alive while runs are reported.
    std::vector<float>* statistics_;
};

}  // namespace

NeutralityTest neutrality_test(const Sample& sample, const Estimate& estimate, int runs,
                               const RandomSource& random, int threads) {
    NeutralityTest out;
    out.runs = runs;
    // Not a number until the test has run, so that a test that was not run cannot be read as a
    // p-value of 0.
    out.p_value = std::numeric_limits<float>::quiet_NaN();
    const gsl_rng_type* type = rng_type_named(random.type);
    if (type == nullptr) return out;
    StatisticsObserver observer(&out.statistics);
    SimulationTestResult test;
    // With 0 or more threads the test gets the type and seed and draws from streams; below 0 it
    // draws from the single generator made here. Changing the sign of threads therefore changes
    // the way the random numbers are drawn.
    if (threads >= 0) {
        RunStreams streams;
        streams.type = type;
        streams.seed = random.seed;
        streams.threads = threads;
        test = neutrality_simulation_test(sample.n, estimate.theta, estimate.rho, runs, estimate.chi_square,
                                          streams, observer);
    } else {
        Random generator(type, random.seed);
        test = neutrality_simulation_test(sample.n, estimate.theta, estimate.rho, runs, estimate.chi_square,
                                          generator, observer);
    }
    out.ran = true;
    out.status = test_status_name(test.status);
    out.p_value = test.pvalue;
    out.runs_done = test.runs_done;
    return out;
}

namespace {

GivenTreeTests given_tree_tests_of(const Sample& sample, const Estimate& estimate, int goodness_replicates,
                                   bool two_classes, const gsl_rng_type* type, unsigned long seed) {
    const FitData data = fit_data_of(sample, estimate.include_core, estimate.threads);
    // class_replicates and threads stay at -1. The class test then takes goodness_replicates where
    // that is 0 or more, else 99: 200 gives 200, and -1 gives 99. The replicates run on one
    // thread.
    GivenTreeRequest request;
    request.goodness_replicates = goodness_replicates;
    request.two_classes = two_classes;
    // given_rates sets estimated as well, so the status is needed to tell given rates from fitted
    // ones.
    const bool fitted = estimate.estimated && estimate.fit_status != "given";
    return run_given_tree_tests(data, fitted, estimate.rho, request, type, seed);
}

}  // namespace

GivenTreeTestResults given_tree_tests(const Sample& sample, const Estimate& estimate, int goodness_replicates,
                                      bool two_classes, const RandomSource& random) {
    GivenTreeTestResults out;
    const gsl_rng_type* type = rng_type_named(random.type);
    if (type == nullptr) {
        out.reason = "unknown generator type";
        return out;
    }
    const GivenTreeTests t =
        given_tree_tests_of(sample, estimate, goodness_replicates, two_classes, type, random.seed);
    // A stop does not end the copying below: when the two-class fit finds no point, the one-class
    // fit and the goodness of fit done before it are still valid. If no test was asked for, ran
    // stays false and reason stays empty.
    switch (t.stop) {
        case GivenTreeStop::kNone: break;
        case GivenTreeStop::kNotFitted: out.reason = "theta and rho were not fitted"; break;
        case GivenTreeStop::kNoOneClassMaximum:
            out.reason = "the likelihood has no maximum at a finite rho";
            break;
        case GivenTreeStop::kNoTwoClassPoint:
            out.reason = "two classes: no point with a finite likelihood";
            break;
    }
    out.ran = t.ran;
    out.one = {t.one.theta, t.one.rho};
    out.one_log_likelihood = t.one.log_likelihood;
    out.goodness_ran = t.goodness_ran;
    out.deviance = t.goodness.deviance;
    out.goodness_p_value = t.goodness.p_value;
    out.goodness_failed = t.goodness.failed;
    out.deviances = t.goodness.deviances;
    out.two_classes_ran = t.two_classes_ran;
    for (int c = 0; c < 2; ++c) out.classes[c] = {t.two.classes[c].theta, t.two.classes[c].rho};
    out.two_core = t.two.core;
    out.two_log_likelihood = t.two.log_likelihood;
    out.aic_one = t.aic_one;
    out.aic_two = t.aic_two;
    out.ratio = t.class_test.ratio;
    out.class_p_value = t.class_test.p_value;
    out.class_failed = t.class_test.failed;
    out.ratios = t.class_test.ratios;
    return out;
}

ReportFigures report(const Sample& sample, const Estimate& estimate, std::optional<float> generations,
                     const GivenTreeTestResults* tests) {
    const Tree& tree = sample.tree->tree;
    // Declared before threads, which keeps a pointer to it, and alive until report_on_tree has
    // returned.
    ThreadPool pool;  // the threads of this call, ended with it
    const Threads threads{&pool, worker_count(estimate.threads)};
    const float pair_term = pair_difference_on_tree(tree, estimate.theta, estimate.rho, threads) / 2.0f;
    // Only the two-class rates and core are carried back into the library's type; the other fields
    // keep their defaults. With null tests, or without a two-class fit, the flag stays false.
    GivenTreeTests two;
    if (tests != nullptr && tests->two_classes_ran) {
        two.two_classes_ran = true;
        for (int c = 0; c < 2; ++c) two.two.classes[c] = {tests->classes[c].theta, tests->classes[c].rho};
        two.two.core = tests->two_core;
    }
    return report_on_tree(tree, sample.n, estimate.theta, estimate.rho, estimate.core, estimate.tree_spectrum,
                          pair_term, generations, sample.real_height, two, threads);
}

namespace {

// ran and fitted are separate: a fit can have run without finding rates.
PatternRatesFit pattern_rates_fit(bool ran, const PatternFit& fit) {
    PatternRatesFit out;
    out.ran = ran;
    out.fitted = fit.fitted;
    out.log_likelihood = fit.log_likelihood;
    // The values are placed by position, theta before rho and lower before upper, so a change in
    // the order of the fields must be made here too.
    for (const PatternClass& c : fit.classes)
        out.classes.push_back({c.theta, c.rho, c.theta_interval.lower, c.theta_interval.upper,
                               c.rho_interval.lower, c.rho_interval.upper});
    return out;
}

}  // namespace

FamiliesResult analyse_families(const Sample& sample, const std::string& families_path,
                                const Estimate& estimate, const GivenTreeTestResults* tests,
                                const FamiliesOptions& options) {
    FamiliesResult out;
    const gsl_rng_type* type = rng_type_named(options.random.type);
    if (type == nullptr) {
        out.error = "unknown generator type";
        return out;
    }
    const FamilyFile file = read_family_file(families_path);
    if (!file.ok) {
        // Only the first error of the file is returned; the general text stands in when the reader
        // gave none.
        out.error = file.errors.empty() ? "cannot read " + families_path : file.errors.front();
        return out;
    }
    const Tree& tree = sample.tree->tree;
    const PlacedFamilies placed = place_families(file.families, tree, sample.spectrum);
    if (!placed.ok) {
        out.error = placed.error;
        return out;
    }
    // Written as !(x > 0) so that a rate that is not a number is refused too, which x <= 0 would
    // let through. The analysis takes the logarithm of theta, so it needs a positive one.
    if (!estimate.estimated || !(estimate.rho > 0.0f) || !(estimate.theta > 0.0f)) {
        out.error = "theta and rho are not positive estimates";
        return out;
    }
    const bool two = tests != nullptr && tests->two_classes_ran;
    GeneClass classes[2];
    if (two)
        for (int c = 0; c < 2; ++c) classes[c] = {tests->classes[c].theta, tests->classes[c].rho};
    // The patterns are fitted only if the caller asks and the rates were not given. Two classes
    // are fitted to the patterns exactly when given_tree_tests had fitted two, whose rates then
    // also form the model and the starting point.
    const FamilyRun run =
        family_run(static_cast<double>(estimate.theta), static_cast<double>(estimate.rho),
                   static_cast<double>(estimate.core), options.fit && estimate.fit_status != "given",
                   two ? classes : nullptr, two ? tests->two_core : 0.0, two, estimate.include_core,
                   sample.scaled, type, options.random.seed);
    FamilyRequest request = run.request;
    request.score_draws = options.score_draws;
    const FamilyAnalysis a = analyse_families(tree, placed.leaves, run.model, request);
    // Row f is joined to its name by index, which relies on placed.leaves keeping the families in
    // file order.
    for (size_t f = 0; f < a.families.size(); ++f) {
        const FamilyRow& r = a.families[f];
        out.families.push_back({escape_family_name(file.families[f].name), r.genomes, r.log_intensity,
                                r.gain_branch, r.gain_probability, r.single_gain_p, r.core_probability,
                                r.class_probability});
    }
    for (const BranchRow& b : a.branches)
        out.branches.push_back({b.parent, b.genome, b.genomes, b.length, b.gains_model, b.gains_families});
    // The number of draws used, which differs from the option when that was 0 or less and the
    // analysis chose for itself.
    out.score_draws = a.score_draws;
    out.scores_computed = a.scores_computed;
    out.one = pattern_rates_fit(a.fit_ran, a.one);
    out.two = pattern_rates_fit(a.two_ran, a.two);
    out.ok = true;
    return out;
}

}  // namespace tavrigen
