// tests/unit/driver_results_json_test.cpp -- the results document: figures that read back
// exactly, null and a note for what is not finite, the members that depend on the options, and
// the intervals hook. (The end-to-end runner checks every case's file against the schema and
// against what the run printed.)
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>

#include <gsl/gsl_rng.h>

#include "driver/results_json.h"
#include "estimation/fit_search.h"
#include "spectrum/tree_conditional.h"
#include "test_support.h"

using namespace tavrigen;

namespace {

// A run of three genomes as the stages would leave it; the tests change what they look at.
struct RunFixture {
    RunInputs inputs;
    RunRecord record{std::string(64, 'a'), "-", "3 -q 100", {}};  // "-": the spectrum was a pipe
    Random random{gsl_rng_taus2, 7};
    PreparedTree tree;
    NeutralResult neutral;
    SamplingBiasResult bias;
    ReportFigures report;

    RunFixture() {
        inputs.tree_path = "tree.nwk";
        inputs.gfs_path = "gfs.txt";
        inputs.n = 3;
        inputs.gfs = {5.0f, 2.0f, 1.0f};
        inputs.runs = 100;
        tree.preparation.scaled = true;
        tree.preparation.scale_factor = 1.0 / 3.0;
        neutral.theta = 0.1f;
        neutral.rho = 1.5f;
        neutral.core = 1.0f;
        neutral.fit_data.n = 3;
        neutral.expected = {1.0f, 0.5f, 0.25f};
        neutral.TG = {1.0f, 0.5f, 0.25f};
        neutral.fitted = true;
        neutral.fit_status = FitStatus::kIterationCap;
        neutral.fit_steps = 100;
        neutral.test_ran = true;
        neutral.pvalue = 0.25f;
        neutral.runs_done = 100;
        report.genes_per_individual = 0.1f / 1.5f + 1.0f;
    }

    ResultsJson json(std::optional<ResultIntervals> intervals = std::nullopt) const {
        return results_json(ResultsRecord{
            {"-q", "100"}, inputs, record, random, tree, neutral, bias, report, std::move(intervals)});
    }
};

// The document as the file holds it, read back.
ResultsJson round_trip(const ResultsJson& doc) { return ResultsJson::parse(doc.dump(2)); }

}  // namespace

TEST(ResultsJson, FiguresReadBackToTheSameFloatsAndDoubles) {
    const RunFixture run;
    const ResultsJson doc = round_trip(run.json());
    EXPECT_EQ(static_cast<float>(doc["estimates"]["theta"].get<double>()), 0.1f);
    EXPECT_EQ(doc["estimates"]["theta"].get<double>(), static_cast<double>(0.1f));
    EXPECT_EQ(static_cast<float>(doc["report"]["genes_per_individual"].get<double>()), 0.1f / 1.5f + 1.0f);
    EXPECT_EQ(doc["tree"]["scale_factor"].get<double>(), 1.0 / 3.0);
    // The spectrum given the tree in absolute numbers, computed as it is printed.
    EXPECT_EQ(static_cast<float>(doc["spectra"]["given_tree"][1].get<double>()), (0.5f * 0.1f) / 1.5f);
    // Minus the fit's objective at the point over classes 1 and 2 (counts 5 and 2), minus
    // log 5! + log 2! = log 240.
    const double objective = neg_log_likelihood(run.inputs.gfs.data(), run.neutral.TG.data(), 2, 0.1f, 1.5f);
    EXPECT_DOUBLE_EQ(doc["estimates"]["log_likelihood"].get<double>(), -objective - std::log(240.0));
    EXPECT_EQ(doc["estimates"]["likelihood_classes"], 2);
    EXPECT_EQ(doc["estimates"]["fit_status"], "iteration_cap");
    EXPECT_EQ(doc["inputs"]["tree_sha256"], std::string(64, 'a'));
    EXPECT_TRUE(doc["inputs"]["spectrum_sha256"].is_null());
    EXPECT_EQ(doc["inputs"]["random"]["type"], "taus2");
    EXPECT_EQ(doc["inputs"]["options"], ResultsJson::array({"-q", "100"}));
    EXPECT_FALSE(doc["estimates"].contains("notes"));
}

TEST(ResultsJson, NotFiniteFiguresAreNullWithANote) {
    RunFixture run;
    run.neutral.rho = 0.0f;  // every theta / rho is infinite
    run.report.genes_per_individual = INFINITY;
    run.report.genes_in_two = -HUGE_VAL;  // a double figure
    run.report.new_genes_next = NAN;
    const ResultsJson doc = round_trip(run.json());

    const ResultsJson& report = doc["report"];
    const std::pair<const char*, const char*> cases[] = {
        {"genes_per_individual", "Infinity"}, {"genes_in_two", "-Infinity"}, {"new_genes_next", "NaN"}};
    for (const auto& [key, note] : cases) {
        EXPECT_TRUE(report[key].is_null()) << key;
        EXPECT_EQ(report["notes"][key], note) << key;
    }
    EXPECT_EQ(report["notes"].size(), 3u);
    // The notes come last, after every figure.
    EXPECT_EQ(std::prev(report.end()).key(), "notes");

    EXPECT_TRUE(doc["estimates"]["log_likelihood"].is_null());
    EXPECT_EQ(doc["estimates"]["notes"]["log_likelihood"], "NaN");
    const ResultsJson& given = doc["spectra"]["given_tree"];
    ASSERT_EQ(given.size(), 3u);
    for (const ResultsJson& v : given) EXPECT_TRUE(v.is_null());
    EXPECT_EQ(doc["spectra"]["notes"]["given_tree"],
              "3 of 3 entries are not finite (NaN or infinite), the first in class 1");
    EXPECT_FALSE(doc["spectra"]["notes"].contains("observed"));
}

TEST(ResultsJson, MembersFollowTheOptions) {
    RunFixture run;
    ResultsJson doc = run.json();
    std::vector<std::string> keys;
    for (const auto& item : doc.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"layout", "version", "inputs", "tree", "estimates", "spectra",
                                              "neutrality_test", "report"}));
    EXPECT_FALSE(doc["neutrality_test"].contains("reason"));
    EXPECT_EQ(doc["neutrality_test"]["status"], "completed");

    // -a: no fit, no tests, and the sampling-bias stage did not run although -s was given.
    run.inputs.settings.skip_all = 1;
    run.inputs.settings.samplingbias = 1;
    run.neutral.fitted = false;
    run.neutral.test_ran = false;
    run.report.population = PopulationFigures{};
    run.report.population->effective_size = UINT64_MAX;
    doc = run.json();
    EXPECT_TRUE(doc["estimates"]["fit_status"].is_null());
    EXPECT_TRUE(doc["neutrality_test"]["chi_square"].is_null());
    EXPECT_TRUE(doc["neutrality_test"]["p_value"].is_null());
    EXPECT_EQ(doc["neutrality_test"]["reason"], "skipped with -a: no fit and no tests");
    EXPECT_EQ(doc["sampling_bias"],
              ResultsJson({{"ran", false}, {"reason", "skipped with -a: no fit and no tests"}}));
    EXPECT_EQ(doc["population"]["effective_size"].get<uint64_t>(), UINT64_MAX);
    // With -a the coalescent expectation comes from the given parameters, not the stage.
    EXPECT_FALSE(doc["spectra"]["coalescent"][0].is_null());

    // -n: the test alone is skipped; a sampling-bias test that did not finish has no p-value.
    run.inputs.settings.skip_all = 0;
    run.inputs.settings.skip_neutrality_test = 1;
    run.bias.ran = true;
    run.bias.runs = 100;
    doc = run.json();
    EXPECT_EQ(doc["neutrality_test"]["reason"], "skipped with -n");
    EXPECT_FALSE(doc["sampling_bias"]["test_ran"].get<bool>());
    EXPECT_TRUE(doc["sampling_bias"]["p_value"].is_null());
    EXPECT_FALSE(doc["sampling_bias"].contains("notes"));
}

TEST(ResultsJson, IntervalsAreWrittenByQuantityInTheOrderGiven) {
    const RunFixture run;
    const ResultsJson doc =
        run.json(ResultIntervals{{{"theta", 1.5, 1.0, 2.0}, {"rho", 0.5, std::nan(""), 0.75}}});
    const ResultsJson& intervals = doc["intervals"];
    EXPECT_EQ(intervals.begin().key(), "theta");
    EXPECT_EQ(intervals["theta"], ResultsJson({{"estimate", 1.5}, {"lower", 1.0}, {"upper", 2.0}}));
    EXPECT_TRUE(intervals["rho"]["lower"].is_null());
    EXPECT_EQ(intervals["rho"]["notes"]["lower"], "NaN");
    EXPECT_EQ(std::prev(doc.end()).key(), "intervals");
}

// Three genomes, unit branches, rho 300: the branches keep a gene with probability e^-150,
// below float's range, so the float spectrum of class 2 is 0 and the float likelihood of its 2
// genes is -infinity; the long double spectra give the finite log-likelihood.
//     0   1
//      \ /
//       3   2
//        \ /
//         4
TEST(ResultsJson, LogLikelihoodIsFiniteWhereFloatSpectraUnderflow) {
    RunFixture run;
    const Tree tree =
        testsupport::tree_from_branches(3, {{3, 0, 1.0f}, {3, 1, 1.0f}, {4, 3, 1.0f}, {4, 2, 1.0f}});
    run.neutral.fit_data.tree = &tree;
    run.neutral.fit_data.gfs = run.inputs.gfs;
    run.neutral.theta = 3000.0f;
    run.neutral.rho = 300.0f;
    SpectrumWorkspace ws;
    tree_spectrum(tree, run.neutral.rho, ws, run.neutral.TG.data());
    ASSERT_EQ(run.neutral.TG[1], 0.0f);
    const ResultsJson doc = round_trip(run.json());
    const double expected = log_likelihood_at(run.neutral.fit_data, FitModel::kOnTree, 300.0f, 3000.0f);
    ASSERT_TRUE(std::isfinite(expected));
    EXPECT_EQ(doc["estimates"]["log_likelihood"].get<double>(), expected);
    EXPECT_FALSE(doc["estimates"].contains("notes"));
}

// A likelihood without a maximum at a positive rho: rho and the core are written null, which
// members are not estimates and why, and the point on the way beside them; a fit with a maximum
// writes none of these members.
TEST(ResultsJson, RhoAndCoreWithoutAMaximumAreNotEstimates) {
    RunFixture run;
    EXPECT_FALSE(round_trip(run.json())["estimates"].contains("not_estimated"));
    run.neutral.fit_edge = FitEdge::kRhoTowardsZero;
    const ResultsJson est = round_trip(run.json())["estimates"];
    EXPECT_TRUE(est["rho"].is_null());
    EXPECT_TRUE(est["core"].is_null());
    EXPECT_FALSE(est.contains("notes"));
    EXPECT_EQ(est["not_estimated"], ResultsJson::parse(R"(["rho", "core"])"));
    EXPECT_EQ(est["rho_on_the_way"].get<double>(), 1.5);
    EXPECT_EQ(est["core_on_the_way"].get<double>(), 1.0);
    EXPECT_EQ(est["theta"].get<double>(), static_cast<double>(0.1f));
    // Theta and rho given by the user are no fit: nothing to flag.
    run.neutral.fitted = false;
    EXPECT_FALSE(round_trip(run.json())["estimates"].contains("not_estimated"));
}
