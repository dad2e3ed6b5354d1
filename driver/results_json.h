// driver/results_json.h -- the machine-readable results of a run (tavrigen_results.json): what
// went in, the tree's preparation, the estimates, the spectra, the tests and the report's figures.
//
// The layout is described, member by member, in doc/tavrigen_results.schema.json; change the two
// together and raise kResultsLayout when a member is renamed, moved or removed. Every float is
// written as the double it converts to, in the shortest form that reads back to that double, so
// the figures read back exactly. JSON has no NaN or infinity: such a figure is written null, and
// the object holding it gets a member "notes" that says, under the figure's name, "NaN",
// "Infinity" or "-Infinity" (for a list: how many of its entries are null and the first class).
// Other nulls mean "does not apply" and are described in the schema.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/stages.h"
#include "io/run_record.h"
#include "tavrigen/report_figures.h"

namespace tavrigen {

// The results document: its members in the order they are written.
using ResultsJson = nlohmann::ordered_json;

// The version of the layout of the results file.
inline constexpr int kResultsLayout = 1;

// An interval for one quantity, as the "intervals" object records it.
struct QuantityInterval {
    std::string name;  // "theta", "rho", "core", ...
    double estimate = 0.0;
    double lower = 0.0;
    double upper = 0.0;
};

// Intervals of the estimates, written as {"intervals": {"<name>": {"estimate", "lower", "upper"}}}
// in the order given. A run that computes intervals fills one and hands it to the writer.
struct ResultIntervals {
    std::vector<QuantityInterval> quantities;
};

// Everything the results file is made from; the stages' results after the report.
struct ResultsRecord {
    std::vector<std::string> arguments;  // the options as given: argv from index 4 on
    const RunInputs& inputs;
    const RunRecord& record;  // the digests of the two input files ("-": no regular file)
    const Random& random;     // the generator of the run, for its type and seed
    const PreparedTree& tree;
    const NeutralResult& neutral;
    const SamplingBiasResult& bias;
    const ReportFigures& report;
    std::optional<ResultIntervals> intervals;
    const FamilyStageResult* families = nullptr;  // -f
};

// The options as given on the command line: argv[4] to argv[argc - 1].
[[nodiscard]] std::vector<std::string> given_options(int argc, char** argv);

// The results document. Prints nothing.
[[nodiscard]] ResultsJson results_json(const ResultsRecord& record);

// The text of the results file: the document, indented by two, with a final line end. A file
// name that is not UTF-8 has its stray bytes replaced (U+FFFD): JSON text is UTF-8.
[[nodiscard]] std::string results_json_text(const ResultsRecord& record);
[[nodiscard]] std::string results_json_text(const ResultsJson& doc);

// The "neutrality_test" member of a test run in parts and joined by tavrigen-combine: what the
// whole test in one run writes for the same outcome.
[[nodiscard]] ResultsJson joined_neutrality_json(float chi, const SimulationTestResult& test, int runs);

}  // namespace tavrigen
