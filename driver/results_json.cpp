// driver/results_json.cpp -- the results file: the run's inputs, tree, estimates, spectra,
// tests and report as one JSON object.
#include "driver/results_json.h"

#include <cmath>

#include <gsl/gsl_rng.h>

#include "analysis/neutral_model.h"
#include "analysis/status_names.h"
#include "estimation/fit.h"
#include "estimation/fit_search.h"
#include "tavrigen/version.h"
#include "theory/expected_spectrum.h"

namespace tavrigen {

namespace {

using json = ResultsJson;

// Takes a figure already known not to be finite; a finite one would be named an infinity. NaN is
// tested first because it fails x > 0.0 and would come out as "-Infinity".
const char* non_finite_name(double x) {
    if (std::isnan(x)) return "NaN";
    return x > 0.0 ? "Infinity" : "-Infinity";
}

// Builds one JSON object, member by member: figures that are not finite become null with a note.
class Object {
public:
    // A float goes in as the double it converts to, which reads back to the same float.
    Object& number(const char* key, float x) { return number(key, static_cast<double>(x)); }
    // Keeps the key in place with null and puts the reason under the same key in notes_, so a
    // reader can tell a figure that is not finite from one that does not apply, which is null
    // without a note.
    Object& number(const char* key, double x) {
        if (std::isfinite(x)) {
            value_[key] = x;
        } else {
            value_[key] = nullptr;
            notes_[key] = non_finite_name(x);
        }
        return *this;
    }
    // The list keeps its length and positions, with null where an entry is not finite, and one
    // note covers the whole list. Classes count from 1: {1, NaN, Infinity} is written [1, null,
    // null] with a note that 2 of 3 entries are not finite, the first in class 2.
    Object& numbers(const char* key, const std::vector<float>& xs) {
        json list = json::array();
        size_t missing = 0;
        size_t first = 0;
        for (size_t i = 0; i < xs.size(); ++i) {
            const double x = static_cast<double>(xs[i]);
            if (std::isfinite(x)) {
                list.push_back(x);
            } else {
                // The old value of missing is 0 just at the first bad entry, so first is set once
                // and later ones add to the count alone.
                if (missing++ == 0) first = i + 1;
                list.push_back(nullptr);
            }
        }
        value_[key] = std::move(list);
        if (missing > 0) {
            notes_[key] = std::to_string(missing) + " of " + std::to_string(xs.size()) +
                          " entries are not finite (NaN or infinite), the first in class " +
                          std::to_string(first);
        }
        return *this;
    }
    // A member that is not a measured figure: an integer, a string, a flag, null or an object.
    Object& set(const char* key, json x) {
        // Makes no check for NaN or infinity and adds no note, so a measured figure belongs in
        // number() or numbers().
        value_[key] = std::move(x);
        return *this;
    }
    // The object, its notes (if any) last.
    json done() {
        // The notes go in last because ordered_json keeps the order of insertion. Both members are
        // moved out here, so done() ends the use of the object: call it once, after the last
        // figure.
        if (!notes_.empty()) value_["notes"] = std::move(notes_);
        return std::move(value_);
    }

private:
    // Starts as an empty object rather than null, so a builder given no members still yields {}.
    json value_ = json::object();
    json notes_ = json::object();
};

// A digest of the run record; "-" (no regular file) is null.
json digest(const std::string& text) { return text == "-" ? json(nullptr) : json(text); }

// The settings held as integer flags are compared with 0 so that they are written as true or
// false, not as numbers. The number of runs is taken from the inputs, not from the settings.
json settings_json(const RunInputs& in) {
    const RunSettings& s = in.settings;
    return Object()
        .set("skip_all", s.skip_all != 0)
        .set("skip_neutrality_test", s.skip_neutrality_test != 0)
        .set("samplingbias", s.samplingbias != 0)
        .set("estimate", s.estimate != 0)
        .number("user_theta", s.user_theta)
        .number("user_rho", s.user_rho)
        .number("user_core", s.user_core)
        .set("runs", in.runs)
        .set("generations_given", s.generations_given != 0)
        .number("generations", s.generations)
        .set("scale_tree", s.scale_tree != 0)
        .set("include_core", s.include_core)
        .set("verbose", s.verbose != 0)
        .set("print_tree", s.print_tree != 0)
        .done();
}

json inputs_json(const ResultsRecord& r) {
    const RunInputs& in = r.inputs;
    // from_environment seeded the generator with GSL's default seed, which GSL_RNG_SEED sets.
    const json random = Object()
                            .set("type", gsl_rng_name(r.random.get()))
                            .set("seed", static_cast<unsigned long>(gsl_rng_default_seed))
                            .done();
    // "options" holds the arguments as they were typed, while "settings" holds the values the run
    // worked with, so what was asked and what took effect can be compared.
    return Object()
        .set("tree_file", in.tree_path)
        .set("tree_sha256", digest(r.record.tree))
        .set("spectrum_file", in.gfs_path)
        .set("spectrum_sha256", digest(r.record.spectrum))
        .set("n", in.n)
        .set("options", r.arguments)
        .set("settings", settings_json(in))
        .set("random", random)
        .done();
}

json tree_json(const TreePreparation& p) {
    json warnings = json::array();
    for (const Diagnostic& d : p.diagnostics) {
        // Works on a copy, so the diagnostic keeps its line ends; they serve printed text and
        // would show up as \n inside the JSON string.
        std::string text = d.text;
        while (!text.empty() && text.back() == '\n') text.pop_back();
        warnings.push_back(text);
    }
    Object o;
    o.number("height_as_read", p.height_as_read).set("scaled", p.scaled);
    // Without scaling the factors were never computed: they do not apply.
    if (p.scaled) {
        o.number("scale_factor", p.scale_factor)
            .number("height_expected", p.height_expected)
            .number("time_factor", p.time_factor);
    } else {
        o.set("scale_factor", nullptr).set("height_expected", nullptr).set("time_factor", nullptr);
    }
    return o.number("estimated_height", p.estimated_height)
        .number("final_height", p.final_height)
        .set("warnings", warnings)
        .done();
}

// Writes theta, rho and the core with the fit that gave them. The log likelihood is computed again
// here, at the final theta and rho, so it is there also when nothing was fitted and the parameters
// came from elsewhere.
json estimates_json(const RunInputs& in, const NeutralResult& nr) {
    const int classes = likelihood_classes(nr.fit_data);
    const double log_likelihood = fit_log_likelihood(nr.fit_data, in.gfs, nr.TG, nr.theta, nr.rho);
    // Decides twice below: first whether "rho" and "core" are null, then whether the values
    // reached are added under names of their own.
    const bool no_maximum = rho_not_estimated(nr);
    Object o;
    o.number("theta", nr.theta);
    // A rho on the way to 0 bounds rho, it does not estimate it; nor the core at that rho.
    if (no_maximum) {
        o.set("rho", nullptr).set("core", nullptr);
    } else {
        o.number("rho", nr.rho).number("core", nr.core);
    }
    o.number("log_likelihood", log_likelihood).set("likelihood_classes", classes).set("fitted", nr.fitted);
    if (nr.fitted) {
        o.set("fit_status", fit_status_name(nr.fit_status)).set("fit_steps", nr.fit_steps);
    } else {
        // Without a fit there is no status or step count; null keeps the members present and keeps
        // a zero step count from being read as a fit that took no steps.
        o.set("fit_status", nullptr).set("fit_steps", nullptr);
    }
    if (no_maximum) {
        // The values where the search stood are still recorded, but under other names, so that a
        // program reading "rho" or "core" cannot take a bound for an estimate.
        o.set("not_estimated", json::array({"rho", "core"}))
            .set("no_maximum", "the likelihood still rises as rho goes towards 0")
            .number("rho_on_the_way", nr.rho)
            .number("core_on_the_way", nr.core);
    }
    return o.done();
}

// The three spectra are the observed one, the coalescent expectation and the expectation given the
// tree, the last brought to absolute numbers here.
json spectra_json(const RunInputs& in, const NeutralResult& nr) {
    const int n = in.n;
    // With -a the neutral stage computed no coalescent expectation; the user's parameters give it.
    std::vector<float> coalescent = nr.expected;
    // Fills the copy in place through a raw pointer, which cannot make the vector grow:
    // nr.expected must already have its full size, even with -a. The neutral result itself is left
    // unchanged.
    if (in.settings.skip_all) expected_spectrum(coalescent.data(), n, nr.theta, nr.rho, 0.0f);
    // Absolute numbers, as the spectrum given the tree is printed: each class times theta / rho.
    std::vector<float> given_tree(static_cast<size_t>(n));
    // Multiplies before dividing, in float, in the same order as print_spectrum, so the rounding
    // matches the printed figures. A rho of 0 would give infinity or NaN, which numbers() turns
    // into null with a note.
    for (int i = 0; i < n; ++i) given_tree[i] = (nr.TG[i] * nr.theta) / nr.rho;
    return Object()
        .numbers("observed", in.gfs)
        .numbers("coalescent", coalescent)
        .numbers("given_tree", given_tree)
        .done();
}

// 1/runs when a finished test found no simulated data set that fits worse (p_value 0), else null.
json pvalue_upper_bound(bool completed, float pvalue, int runs) {
    // The test against exactly 0 is meant: one worse data set is enough to make the p-value itself
    // usable. With 1000 completed runs and p-value 0 the bound is 0.001; a stopped test gets null,
    // since its runs fall short of the number divided by.
    return completed && pvalue == 0.0f && runs > 0 ? json(1.0 / runs) : json(nullptr);
}

// The outcome of a neutrality test that ran, alike for one run and for a test joined from parts;
// when no simulated data set fitted worse than the data, the p-value is below 1/runs.
Object& test_outcome(Object& o, float pvalue, int runs, int runs_done, TestStatus status) {
    // Adds to the caller's object and returns it, so the caller can go on or finish with done().
    // The bound is written even when it is null, so the members are the same for every outcome of
    // a test that ran.
    return o.number("p_value", pvalue)
        .set("runs", runs)
        .set("runs_done", runs_done)
        .set("status", test_status_name(status))
        .set("p_value_upper_bound", pvalue_upper_bound(status == TestStatus::kCompleted, pvalue, runs));
}

// Writes the test's outcome if it ran, or else nulls with the reason. The chi-square stands apart
// from this: with -n it is still written although no p-value is.
json neutrality_json(const RunInputs& in, const NeutralResult& nr) {
    const RunSettings& s = in.settings;
    Object o;
    o.set("ran", nr.test_ran);
    // With -a the chi-square is not computed.
    if (s.skip_all) {
        o.set("chi_square", nullptr);
    } else {
        o.number("chi_square", nr.chi);
    }
    if (nr.test_ran) {
        test_outcome(o, nr.pvalue, in.runs, nr.runs_done, nr.test_status);
    } else {
        o.set("p_value", nullptr).set("runs", nullptr).set("runs_done", nullptr).set("status", nullptr);
        // The setting behind -a is looked at first, so it gives the reason when both options were
        // set.
        o.set("reason", s.skip_all ? "skipped with -a: no fit and no tests" : "skipped with -n");
    }
    return o.done();
}

// The figures of the report, alike for one class and for two.
template <class Figures>
Object& report_figures(Object& o, const Figures& f) {
    // Being a template, this takes any type with these member names, so the one-class and the
    // two-class report get the same keys in the same order. A figure added here must exist in both
    // types.
    return o.number("genes_per_individual", f.genes_per_individual)
        .number("genes_in_two", f.genes_in_two)
        .number("genes_in_two_from_tree", f.genes_in_two_from_tree)
        .number("genes_in_sample", f.genes_in_sample)
        .number("genes_in_sample_from_tree", f.genes_in_sample_from_tree)
        .number("genes_in_1000", f.genes_in_1000)
        .number("genes_in_10000", f.genes_in_10000)
        .number("genes_in_more_than_100_of_10000", f.genes_in_more_than_100_of_10000)
        .number("new_genes_next", f.new_genes_next)
        .number("persistent_pangenome", f.persistent_pangenome);
}

json report_json(const ReportFigures& r) {
    Object o;
    return report_figures(o, r).done();
}

// Gain and loss rates are written twice: as plain numbers and as the mantissa and exponent that
// are printed. A mantissa that is not finite gets its note inside its own small object, as that is
// a builder of its own.
json population_json(const PopulationFigures& p) {
    const auto printed = [](float mantissa, int exponent) {
        return Object().number("mantissa", mantissa).set("exponent", exponent).done();
    };
    return Object()
        .number("generations", p.generations)
        .set("effective_size", p.effective_size)
        .number("pansize", p.pansize)
        .number("gain_rate", p.gain_rate)
        .number("loss_rate", p.loss_rate)
        .set("gain_rate_printed", printed(p.gain_mantissa, p.gain_exponent))
        .set("loss_rate_printed", printed(p.loss_mantissa, p.loss_exponent))
        .done();
}

// Follows the shape of the neutral estimates and test, but in one object. If the stage did not
// run, the object holds just "ran" and the reason, and the other members are absent, not null.
json sampling_bias_json(const SamplingBiasResult& b) {
    Object o;
    o.set("ran", b.ran);
    if (!b.ran) return o.set("reason", "skipped with -a: no fit and no tests").done();
    // As for the neutral fit: a rho on the way to 0 is a bound, and the core there no estimate.
    const bool no_maximum = rho_not_estimated(b);
    o.number("theta", b.theta);
    if (no_maximum) {
        o.set("rho", nullptr).set("core", nullptr);
    } else {
        o.number("rho", b.rho).number("core", b.core);
    }
    o.number("chi_square", b.chi);
    o.set("test_ran", b.test_ran);
    if (b.test_ran) {
        o.number("p_value", b.pvalue);
    } else {
        o.set("p_value", nullptr);
    }
    o.set("runs", b.runs);
    // Passes true for completed because this result is judged by test_ran alone, and divides by
    // the runs of this test, b.runs. Without a test the member is left out, whereas "p_value" is
    // null.
    if (b.test_ran) o.set("p_value_upper_bound", pvalue_upper_bound(true, b.pvalue, b.runs));
    if (no_maximum) {
        o.set("not_estimated", json::array({"rho", "core"}))
            .set("no_maximum", "the likelihood still rises as rho goes towards 0")
            .number("rho_on_the_way", b.rho)
            .number("core_on_the_way", b.core);
    }
    return o.done();
}

// The quantity's name becomes the key, so names must differ: a repeated name would replace the
// earlier interval. An empty list gives {}.
json intervals_json(const ResultIntervals& intervals) {
    json all = json::object();
    for (const QuantityInterval& q : intervals.quantities) {
        all[q.name] =
            Object().number("estimate", q.estimate).number("lower", q.lower).number("upper", q.upper).done();
    }
    return all;
}

// Unlike numbers(), leaves null for an entry that is not finite without adding a note; the
// positions in the list are kept.
json doubles(const std::vector<double>& xs) {
    json list = json::array();
    for (double x : xs) list.push_back(std::isfinite(x) ? json(x) : json(nullptr));
    return list;
}

// NaN here stands for a p-value that could not be given, so it becomes a plain null. Going through
// number() instead would add a "NaN" note.
json p_value_or_null(double p) { return std::isnan(p) ? json(nullptr) : json(p); }

// The theta and rho written are those of the fit in t.one, the one this test belongs to, and not
// those of the "estimates" object. Without such a fit the object ends after the reason.
json goodness_of_fit_json(const GivenTreeTests& t) {
    Object o;
    o.set("ran", t.goodness_ran);
    if (!t.goodness_ran) return o.set("reason", "theta and rho were not fitted to a finite maximum").done();
    const GoodnessOfFitTest& g = t.goodness;
    return o.number("theta", t.one.theta)
        .number("rho", t.one.rho)
        .number("deviance", g.deviance)
        .set("degrees_of_freedom", g.degrees)
        .set("p_value", p_value_or_null(g.p_value))
        .set("replicates", g.replicates)
        .set("failed", g.failed)
        .set("replicate_deviances", doubles(g.deviances))
        .done();
}

json class_figures_json(const ClassFigures& c) {
    return Object()
        .number("theta", c.theta)
        .number("rho", c.rho)
        .number("genes_per_genome", c.genes_per_genome)
        .number("share", c.share)
        .done();
}

// The common figures come first, through report_figures, and the population part follows only if
// the report has one; its rates are listed in the order of the classes.
json two_class_report_json(const TwoClassFigures& f) {
    Object o;
    report_figures(o, f);
    if (f.population) {
        json rates = json::array();
        for (const ClassRatesPerGeneration& r : f.population->classes)
            rates.push_back(
                Object().number("gain_rate", r.gain_rate).number("loss_rate", r.loss_rate).done());
        o.set("population", Object()
                                .set("effective_size", f.population->effective_size)
                                .number("pansize", f.population->pansize)
                                .set("classes", rates)
                                .done());
    }
    return o.done();
}

// Puts the two-class fit at the top level and the one-class fit beside it under "one_class", each
// with its log likelihood and AIC, so the two can be compared directly.
json two_classes_json(const GivenTreeTests& t, const ReportFigures& report) {
    Object o;
    o.set("fitted", t.two_classes_ran);
    if (!t.two_classes_ran)
        return o.set("reason", "theta and rho were not fitted to a finite maximum").done();
    const TwoClassFit& fit = t.two;
    json classes = json::array();
    // report.two_class is read without a check, here and for "report" below, so the report must
    // hold the two-class figures whenever two_classes_ran is set.
    for (const ClassFigures& c : report.two_class->classes) classes.push_back(class_figures_json(c));
    const ClassNumberTest& c = t.class_test;
    const json test = Object()
                          .number("likelihood_ratio", c.ratio)
                          .set("p_value", p_value_or_null(c.p_value))
                          .set("replicates", c.replicates)
                          .set("failed", c.failed)
                          .set("replicate_ratios", doubles(c.ratios))
                          .done();
    const json one = Object()
                         .number("theta", t.one.theta)
                         .number("rho", t.one.rho)
                         .number("log_likelihood", t.one.log_likelihood)
                         .number("aic", t.aic_one)
                         .done();
    return o.set("classes", classes)
        .number("core", fit.core)
        .number("log_likelihood", fit.log_likelihood)
        .number("aic", t.aic_two)
        .set("one_class", one)
        .set("class_test", test)
        .set("given_tree", doubles(fit.means))
        .set("report", two_class_report_json(*report.two_class))
        .done();
}

// An interval is a pair [lower, upper]; a side that is not finite becomes null, so 0.5 to infinity
// is written [0.5, null]. Both places are kept, so the reader knows which side is open.
json rate_interval_json(const RateInterval& i) {
    json pair = json::array();
    for (const double x : {i.lower, i.upper}) pair.push_back(std::isfinite(x) ? json(x) : json(nullptr));
    return pair;
}

// Serves the one-class and the two-class fit alike. A fit that failed is just {"fitted": false},
// so read that member before the others.
json pattern_fit_json(const PatternFit& fit) {
    Object o;
    o.set("fitted", fit.fitted);
    if (!fit.fitted) return o.done();
    json classes = json::array();
    for (const PatternClass& c : fit.classes) {
        // The braces after "intervals" make an object and not a list, because the JSON library
        // reads a list of pairs that begin with a string as members.
        classes.push_back(Object()
                              .number("theta", c.theta)
                              .number("rho", c.rho)
                              .set("intervals", json{{"theta", rate_interval_json(c.theta_interval)},
                                                     {"rho", rate_interval_json(c.rho_interval)}})
                              .done());
    }
    return o.number("log_likelihood", fit.log_likelihood).set("classes", classes).done();
}

// The file, its digest and the number of families are written before the check of r.ran, so they
// are recorded even when the analysis did not run and the reason takes the place of its results.
json families_json(const RunInputs& in, const FamilyStageResult& r) {
    Object o;
    o.set("file", in.settings.families_file).set("sha256", r.sha256).set("count", r.leaves.size());
    o.set("analysed", r.ran);
    if (!r.ran) return o.set("reason", r.why_not).done();
    const FamilyAnalysis& a = r.analysis;
    o.set("score_draws", a.score_draws).set("scores_computed", a.scores_computed);
    if (a.fit_ran) {
        json fit = pattern_fit_json(a.one);
        // The two-class fit is nested inside the one-class fit, and so appears only when the
        // pattern fit ran at all.
        if (a.two_ran) fit["two_classes"] = pattern_fit_json(a.two);
        o.set("pattern_fit", fit);
    }
    json branches = json::array();
    for (size_t v = 0; v < a.branches.size(); ++v) {
        const BranchRow& b = a.branches[v];
        // The branch number is the row's position in a.branches, so the rows must stay in that
        // order. A negative genome index means the branch has no genome of its own and is written
        // as null.
        branches.push_back(Object()
                               .set("branch", v)
                               .set("parent", b.parent)
                               .set("genome", b.genome >= 0 ? json(b.genome) : json(nullptr))
                               .set("genomes", b.genomes)
                               .number("length", b.length)
                               .number("gains_model", b.gains_model)
                               .number("gains_families", b.gains_families)
                               .done());
    }
    json families = json::array();
    for (size_t f = 0; f < a.families.size(); ++f) {
        const FamilyRow& row = a.families[f];
        Object one;
        // Names and rows are matched by position: r.names must hold a name for every row of
        // a.families, in the same order.
        one.set("family", r.names[f])
            .set("genomes", row.genomes)
            .number("log_intensity", row.log_intensity)
            .set("gain_branch", row.gain_branch)
            .number("gain_probability", row.gain_probability)
            .number("single_gain_p", row.single_gain_p)
            .number("core_probability", row.core_probability);
        // Left out, not written as an empty list, when the row has no class probabilities.
        if (!row.class_probability.empty()) one.set("class_probabilities", doubles(row.class_probability));
        families.push_back(one.done());
    }
    return o.set("branches", branches).set("families", families).done();
}

}  // namespace

// Copies the arguments into strings, so the result does not depend on argv. With argc 7 it holds
// argv[4] to argv[6]; with argc 4 or less it is empty.
std::vector<std::string> given_options(int argc, char** argv) {
    std::vector<std::string> options;
    for (int i = 4; i < argc; ++i) options.emplace_back(argv[i]);
    return options;
}

// Members appear in the file in the order they are assigned here. Those down to "report" are
// present in every document, with nulls or a reason inside where a stage was skipped; the later
// ones depend on the settings or on results being there, so a reader must expect them to be
// absent.
ResultsJson results_json(const ResultsRecord& r) {
    json doc = json::object();
    doc["layout"] = kResultsLayout;
    doc["version"] = kVersion;
    doc["inputs"] = inputs_json(r);
    doc["tree"] = tree_json(r.tree.preparation);
    doc["estimates"] = estimates_json(r.inputs, r.neutral);
    doc["spectra"] = spectra_json(r.inputs, r.neutral);
    doc["neutrality_test"] = neutrality_json(r.inputs, r.neutral);
    doc["report"] = report_json(r.report);
    if (r.report.population) doc["population"] = population_json(*r.report.population);
    // This and the members for goodness of fit and two classes follow the setting, not the
    // outcome: a stage that was asked for but could not run still gets its object, with the reason
    // in it.
    if (r.inputs.settings.samplingbias) doc["sampling_bias"] = sampling_bias_json(r.bias);
    if (r.intervals) doc["intervals"] = intervals_json(*r.intervals);
    const GivenTreeTests& tests = r.neutral.given_tree;
    if (r.inputs.settings.given_tree_replicates > 0) doc["goodness_of_fit"] = goodness_of_fit_json(tests);
    if (r.inputs.settings.gene_classes == 2) doc["two_classes"] = two_classes_json(tests, r.report);
    // The pointer may be null, so it is tested before asked is read.
    if (r.families != nullptr && r.families->asked) doc["families"] = families_json(r.inputs, *r.families);
    return doc;
}

// Sets the same members in the same order as neutrality_json does for a test that ran, and shares
// test_outcome with it; change the two together. Here runs is the number for the whole test, not
// for one part, since the bound 1/runs rests on it.
ResultsJson joined_neutrality_json(float chi, const SimulationTestResult& test, int runs) {
    Object o;
    o.set("ran", true).number("chi_square", chi);
    return test_outcome(o, test.pvalue, runs, test.runs_done, test.status).done();
}

std::string results_json_text(const ResultsJson& doc) {
    // The false leaves characters beyond ASCII as they are instead of escaping them. The replace
    // handler matters: by default dump() throws on a string that is not valid UTF-8, and one odd
    // file name would cost the whole results file.
    return doc.dump(2, ' ', false, ResultsJson::error_handler_t::replace) + "\n";
}

std::string results_json_text(const ResultsRecord& record) { return results_json_text(results_json(record)); }

}  // namespace tavrigen
