// python/tavrigen_module.cpp -- the Python module tavrigen over the public library: each
// function returns plain numbers, strings and numpy arrays in a dict, the keys named as in
// tavrigen_results.json where the results file has the same figure.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavrigen/tavrigen.h"

namespace py = pybind11;
using namespace tavrigen;

namespace {

// Copies the values into a new numpy array that owns its memory, so the result stays valid after
// the C++ vector is gone. The element type follows the vector, so a vector of float gives a
// float32 array, and an empty vector gives an array of length 0. It creates a Python object, so it
// must run with the GIL held.
template <typename T>
py::array_t<T> array_of(const std::vector<T>& values) {
    // The new array's elements are uninitialised; the loop below has to fill them all.
    py::array_t<T> out(static_cast<py::ssize_t>(values.size()));
    T* data = out.mutable_data();
    for (size_t i = 0; i < values.size(); ++i) data[i] = values[i];
    return out;
}

// Keeps the text of each diagnostic, in the order of the list. With no diagnostics the result is
// an empty list, not None.
py::list texts_of(const Diagnostics& list) {
    py::list out;
    for (const Diagnostic& d : list) out.append(d.text);
    return out;
}

// A Sample from a read, or the program's message as a ValueError.
Sample sample_of(const SampleRead& read) {
    // The check comes before the sample is handed on, so no PySample is built from a failed read.
    if (!read.ok) throw py::value_error(read.error);
    return read.sample;
}

// Builds the dict that fit and given return and that the later functions take back as their
// estimate. Of its keys, estimate_of reads theta, rho, core, include_core, estimated and
// fit_status; renaming one of these here without changing it there breaks that round trip. The
// other keys are output only.
py::dict estimate_dict(const Estimate& e) {
    py::dict d;
    d["estimated"] = e.estimated;
    d["theta"] = e.theta;
    d["rho"] = e.rho;
    d["core"] = e.core;
    d["log_likelihood"] = e.log_likelihood;
    d["fit_status"] = e.fit_status;
    d["fit_steps"] = e.simplex_steps;
    d["search_replaced"] = e.search_replaced;
    d["edge"] = e.edge;
    d["chi_square"] = e.chi_square;
    d["coalescent"] = array_of(e.expected);
    d["given_tree"] = array_of(e.tree_spectrum);
    d["warnings"] = texts_of(e.diagnostics);
    d["include_core"] = e.include_core;
    return d;
}

// The Estimate back from its dict (the arrays are recomputed, not read).
Estimate estimate_of(const Sample& sample, const py::dict& d) {
    // A dict without include_core counts as false: the contains test comes first because casting a
    // missing key raises KeyError. The 1 is the thread count, as in the FitOptions of fit.
    const FitOptions options{d.contains("include_core") && d["include_core"].cast<bool>(), 1};
    // The spectra and the chi-square come anew from the sample and the three rates, so a caller
    // who edits "coalescent" or "chi_square" in the dict changes nothing here, while one who edits
    // "theta" changes everything derived from it.
    Estimate e = given_rates(sample, d["theta"].cast<float>(), d["rho"].cast<float>(),
                             d["core"].cast<float>(), options);
    // How the rates were found cannot be told from their values, so these two are carried over
    // from the dict, after given_rates has built the rest of e.
    e.estimated = d["estimated"].cast<bool>();
    e.fit_status = d["fit_status"].cast<std::string>();
    return e;
}

// The two-class fit of given_tree_tests' result (its "two_classes"), where it has one, as the
// library's results hold it; two_classes_ran false otherwise.
GivenTreeTestResults two_classes_of(const std::optional<py::dict>& tests) {
    GivenTreeTestResults t;
    // Both a missing argument and a result without the key end here. given_tree_tests writes
    // "two_classes" only when that fit ran, so the presence of the key serves as the flag.
    if (!tests || !tests->contains("two_classes")) return t;
    const py::dict two = (*tests)["two_classes"].cast<py::dict>();
    const py::list classes = two["classes"].cast<py::list>();
    t.two_classes_ran = true;
    // Reads the first two entries and keeps their order. A shorter list raises IndexError, and
    // further entries are ignored.
    for (size_t c = 0; c < 2; ++c) {
        const py::dict k = classes[c].cast<py::dict>();
        t.classes[c] = {k["theta"].cast<double>(), k["rho"].cast<double>()};
    }
    // Only the rates and the core are restored. The likelihoods, ratios and p-values of the dict
    // are not copied, so code that takes t must not rely on them.
    t.two_core = two["core"].cast<double>();
    return t;
}

// Starts from the environment and lets each argument replace its own part: with seed=7 and no
// type, the type still comes from the environment. A seed of 0 is a value like any other and
// replaces the environment's, since only None leaves the optional empty. The type name is not
// checked here.
RandomSource random_of(const std::optional<std::string>& type, std::optional<unsigned long> seed) {
    RandomSource r = RandomSource::from_environment();
    if (type) r.type = *type;
    if (seed) r.seed = *seed;
    return r;
}

// The pangenome figures that the one-class and the two-class report share, named as in the
// results file.
template <typename Figures>
py::dict pangenome_figures(const Figures& r) {
    // ReportFigures and TwoClassFigures must both have all of these members under the same names.
    // A figure added here has to exist in both, or one of the two instantiations does not compile.
    py::dict d;
    d["genes_per_individual"] = r.genes_per_individual;
    d["genes_in_two"] = r.genes_in_two;
    d["genes_in_two_from_tree"] = r.genes_in_two_from_tree;
    d["genes_in_sample"] = r.genes_in_sample;
    d["genes_in_sample_from_tree"] = r.genes_in_sample_from_tree;
    d["genes_in_1000"] = r.genes_in_1000;
    d["genes_in_10000"] = r.genes_in_10000;
    d["genes_in_more_than_100_of_10000"] = r.genes_in_more_than_100_of_10000;
    d["new_genes_next"] = r.new_genes_next;
    d["persistent_pangenome"] = r.persistent_pangenome;
    return d;
}

// Turns the report into nested dicts. The shared figures stand at the top level for the one-class
// model and again inside "two_classes" for the two-class model, so the same key means the same
// figure at both levels.
py::dict figures_dict(const ReportFigures& r) {
    py::dict d = pangenome_figures(r);
    // When the block is empty its key is left out rather than set to None, so Python code has to
    // test for "population" before reading it. The same holds for "two_classes" below.
    if (r.population) {
        const PopulationFigures& p = *r.population;
        d["population"] =
            py::dict(py::arg("generations") = p.generations, py::arg("effective_size") = p.effective_size,
                     py::arg("pansize") = p.pansize, py::arg("gain_rate") = p.gain_rate,
                     py::arg("loss_rate") = p.loss_rate);
    }
    if (r.two_class) {
        const TwoClassFigures& t = *r.two_class;
        py::dict two = pangenome_figures(t);
        // The core is reported only for the two classes; the one-class dict has no such key.
        two["core"] = t.core;
        // The two-class population block is shorter than the one-class block: it has no
        // generations, gain rate or loss rate.
        if (t.population)
            two["population"] = py::dict(py::arg("effective_size") = t.population->effective_size,
                                         py::arg("pansize") = t.population->pansize);
        d["two_classes"] = two;
    }
    return d;
}

// A data set read once: its prepared tree stays in the library.
class PySample {
public:
    // Takes the sample by value and moves it into place, so the temporary from sample_of is not
    // copied a second time.
    explicit PySample(Sample s) : sample_(std::move(s)) {}
    // The reference is valid as long as this object lives. Python holds the arguments of a call
    // until it returns, which covers the stretches where the GIL is released.
    const Sample& sample() const { return sample_; }

private:
    Sample sample_;
};

}  // namespace

// A caller first gets a Sample from read_sample or make_sample, then an estimate dict from fit or
// given, and passes both to the other functions. Nothing but the Sample is kept on the C++ side
// between calls: each function rebuilds its Estimate from the dict, and report and families
// rebuild the two-class fit from the dict of given_tree_tests.
PYBIND11_MODULE(tavrigen, m) {
    m.doc() =
        "tavrigen: the population genetics of a bacterial pangenome from a tree and its gene frequency "
        "spectrum, with the numbers the program tavrigen prints.";
    // Runs once, at import, before any function of the module can be called. GSL's default error
    // handler aborts the process, which inside Python would take the whole interpreter down.
    report_gsl_errors_as_values();

    // There is no init binding, so Python code cannot construct a Sample itself and has to go
    // through read_sample or make_sample. The properties are read-only, and "spectrum" builds a
    // new array at each access, so writing into that array leaves the sample as it was.
    py::class_<PySample>(m, "Sample",
                         "A tree of n genomes and their spectrum, the tree prepared as tavrigen does.")
        .def_property_readonly("n", [](const PySample& s) { return s.sample().n; })
        .def_property_readonly("spectrum", [](const PySample& s) { return array_of(s.sample().spectrum); })
        .def_property_readonly("scaled", [](const PySample& s) { return s.sample().scaled; })
        .def_property_readonly("height_as_read", [](const PySample& s) { return s.sample().height_as_read; })
        .def_property_readonly("estimated_height", [](const PySample& s) { return s.sample().real_height; })
        .def_property_readonly("final_height", [](const PySample& s) { return s.sample().height; });

    m.def(
        "read_sample",
        [](const std::string& tree, const std::string& spectrum, const py::object& n, bool scale_tree) {
            // n passes through Python's str(), so 20 and "20" reach the library as the same text.
            // A float arrives with its decimal point, as "20.0".
            return PySample(
                sample_of(read_sample(tree, spectrum, py::str(n).cast<std::string>(), scale_tree)));
        },
        py::arg("tree_file"), py::arg("spectrum_file"), py::arg("n"), py::arg("scale_tree") = true,
        "Reads the tree and spectrum files as tavrigen does (n as its text or a number); scale_tree=False is "
        "-b.");
    m.def(
        "make_sample",
        [](const std::string& newick, const std::vector<float>& spectrum, bool scale_tree) {
            // n is the length of the spectrum rather than an argument: five counts mean n = 5,
            // with the genes found in one genome at index 0 and the core class at index 4.
            return PySample(
                sample_of(make_sample(newick, spectrum, static_cast<int>(spectrum.size()), scale_tree)));
        },
        py::arg("newick"), py::arg("spectrum"), py::arg("scale_tree") = true,
        "A sample from a Newick text and a spectrum of n counts (class k at k-1).");

    m.def(
        "fit",
        [](const PySample& s, bool include_core, int threads) {
            // Declared outside the block so that the result outlives it: the block fills e without
            // the GIL, and estimate_dict reads it once the GIL is held again.
            Estimate e;
            {
                // Lets other Python threads run during the fit. Until the closing brace takes the
                // GIL back, no Python object may be created, read or released, so the block holds
                // library calls on C++ data only.
                py::gil_scoped_release release;
                e = estimate_rates(s.sample(), FitOptions{include_core, threads});
            }
            return estimate_dict(e);
        },
        py::arg("sample"), py::arg("include_core") = false, py::arg("threads") = 1,
        "theta and rho fitted as tavrigen fits them, the core, the spectra and the chi-square.");
    m.def(
        "given",
        [](const PySample& s, float theta, float rho, float core, bool include_core) {
            // Returns the same keys as fit, so rates chosen by hand can go on to intervals, report
            // and the rest just like fitted ones.
            return estimate_dict(given_rates(s.sample(), theta, rho, core, FitOptions{include_core, 1}));
        },
        py::arg("sample"), py::arg("theta"), py::arg("rho"), py::arg("core"), py::arg("include_core") = false,
        "The spectra and the chi-square of rates given (tavrigen -a -t -r -c).");

    m.def(
        "intervals",
        [](const PySample& s, const py::dict& estimate, int replicates, std::optional<std::string> rng_type,
           std::optional<unsigned long> seed, int threads) {
            // The dict and the optional arguments are turned into C++ values here, while the GIL
            // is still held; the bootstrap below works on those values alone.
            const Estimate e = estimate_of(s.sample(), estimate);
            const RandomSource random = random_of(rng_type, seed);
            Intervals iv;
            {
                py::gil_scoped_release release;
                iv = bootstrap(s.sample(), e, replicates, random, threads);
            }
            // One flag covers both causes, which is why the message names both.
            if (!iv.ok)
                throw py::value_error(
                    "no intervals: the estimate has no finite likelihood or the generator type is unknown");
            py::dict d;
            d["replicates"] = iv.replicates;
            d["failed"] = iv.failed;
            // The rows sit beside "replicates" and "failed" in the same dict, keyed by their own
            // names, so a row with either of those names would overwrite the count.
            for (const Interval& row : iv.rows) {
                py::dict r;
                r["estimate"] = row.estimate;
                r["lower"] = row.lower;
                r["upper"] = row.upper;
                d[py::str(row.name)] = r;
            }
            return d;
        },
        py::arg("sample"), py::arg("estimate"), py::arg("replicates"), py::arg("rng_type") = py::none(),
        py::arg("seed") = py::none(), py::arg("threads") = 1,
        "tavrigen -B: 95 % bootstrap intervals (the generator from GSL_RNG_TYPE / GSL_RNG_SEED unless "
        "given).");

    // The default of threads is -1 here, not 1 as in fit and intervals. It selects how random
    // numbers are drawn, not only how many threads work, so threads=1 and the default can give
    // different p-values for the same seed.
    m.def(
        "neutrality_test",
        [](const PySample& s, const py::dict& estimate, int runs, std::optional<std::string> rng_type,
           std::optional<unsigned long> seed, int threads) {
            Estimate e = estimate_of(s.sample(), estimate);
            const RandomSource random = random_of(rng_type, seed);
            NeutralityTest t;
            {
                py::gil_scoped_release release;
                t = neutrality_test(s.sample(), e, runs, random, threads);
            }
            if (!t.ran) throw py::value_error("unknown generator type");
            py::dict d;
            // Taken from e, which estimate_of has recomputed, and not from the dict that was
            // passed in.
            d["chi_square"] = e.chi_square;
            d["p_value"] = t.p_value;
            d["runs"] = t.runs;
            d["runs_done"] = t.runs_done;
            d["status"] = t.status;
            d["statistics"] = array_of(t.statistics);
            return d;
        },
        py::arg("sample"), py::arg("estimate"), py::arg("runs"), py::arg("rng_type") = py::none(),
        py::arg("seed") = py::none(), py::arg("threads") = -1,
        "The neutrality test by coalescent simulation; threads=-1 draws all runs from one generator as "
        "tavrigen "
        "without -j, threads >= 0 gives each run a stream of its own (tavrigen -j).");

    m.def(
        "given_tree_tests",
        [](const PySample& s, const py::dict& estimate, int goodness_replicates, bool two_classes,
           std::optional<std::string> rng_type, std::optional<unsigned long> seed) {
            const Estimate e = estimate_of(s.sample(), estimate);
            const RandomSource random = random_of(rng_type, seed);
            GivenTreeTestResults t;
            {
                py::gil_scoped_release release;
                t = given_tree_tests(s.sample(), e, goodness_replicates, two_classes, random);
            }
            py::dict d;
            // Tests that did not run raise no exception here, unlike in intervals and
            // neutrality_test: the caller gets ran = False with the reason. "one_class" is filled
            // in either way, so check "ran" before using its figures.
            d["ran"] = t.ran;
            d["reason"] = t.reason;
            d["one_class"] =
                py::dict(py::arg("theta") = t.one.theta, py::arg("rho") = t.one.rho,
                         py::arg("log_likelihood") = t.one_log_likelihood, py::arg("aic") = t.aic_one);
            // Each optional part appears only if it ran, so a missing key means the part was not
            // computed.
            if (t.goodness_ran)
                d["goodness_of_fit"] =
                    py::dict(py::arg("deviance") = t.deviance, py::arg("p_value") = t.goodness_p_value,
                             py::arg("failed") = t.goodness_failed,
                             py::arg("replicate_deviances") = array_of(t.deviances));
            if (t.two_classes_ran) {
                // two_classes_of reads this list and the "core" beside it when the dict comes back
                // as tests, so "classes", "theta", "rho" and "core" must keep their names and the
                // classes their order.
                py::list classes;
                for (const GeneClassRates& c : t.classes)
                    classes.append(py::dict(py::arg("theta") = c.theta, py::arg("rho") = c.rho));
                d["two_classes"] = py::dict(
                    py::arg("classes") = classes, py::arg("core") = t.two_core,
                    py::arg("log_likelihood") = t.two_log_likelihood, py::arg("aic") = t.aic_two,
                    py::arg("likelihood_ratio") = t.ratio, py::arg("p_value") = t.class_p_value,
                    py::arg("failed") = t.class_failed, py::arg("replicate_ratios") = array_of(t.ratios));
            }
            return d;
        },
        py::arg("sample"), py::arg("estimate"), py::arg("goodness_replicates") = -1,
        py::arg("two_classes") = false, py::arg("rng_type") = py::none(), py::arg("seed") = py::none(),
        "tavrigen -G N (goodness_replicates=N) and -k 2 (two_classes=True) after a fit.");

    m.def(
        "report",
        [](const PySample& s, const py::dict& estimate, std::optional<float> generations,
           std::optional<py::dict> tests) {
            const Estimate e = estimate_of(s.sample(), estimate);
            const GivenTreeTestResults t = two_classes_of(tests);
            // Whenever tests is given the pointer is set, even if the dict has no two-class fit;
            // t.two_classes_ran then tells the library so. It is null only for tests=None.
            return figures_dict(report(s.sample(), e, generations, tests ? &t : nullptr));
        },
        py::arg("sample"), py::arg("estimate"), py::arg("generations") = py::none(),
        py::arg("tests") = py::none(),
        "The report's figures (with generations, tavrigen -g, the population block; with given_tree_tests' "
        "result "
        "of a two-class fit, the two-class report).");

    m.def(
        "families",
        [](const PySample& s, const std::string& path, const py::dict& estimate,
           std::optional<py::dict> tests, bool fit, int score_draws, std::optional<std::string> rng_type,
           std::optional<unsigned long> seed) {
            const Estimate e = estimate_of(s.sample(), estimate);
            const GivenTreeTestResults t = two_classes_of(tests);
            FamiliesOptions options;
            options.fit = fit;
            options.score_draws = score_draws;
            options.random = random_of(rng_type, seed);
            FamiliesResult r;
            {
                py::gil_scoped_release release;
                // Unlike in report, the pointer is null unless a two-class fit is really there, so
                // a tests dict without one gives the same call as tests=None.
                r = analyse_families(s.sample(), path, e, t.two_classes_ran ? &t : nullptr, options);
            }
            // Thrown after the block above has ended, because building the Python error needs the
            // GIL.
            if (!r.ok) throw py::value_error(r.error);
            py::list families;
            for (const FamilyFigures& f : r.families) {
                py::dict d;
                d["family"] = f.name;
                d["genomes"] = f.genomes;
                d["log_intensity"] = f.log_intensity;
                d["gain_branch"] = f.gain_branch;
                d["gain_probability"] = f.gain_probability;
                d["single_gain_p"] = f.single_gain_p;
                d["core_probability"] = f.core_probability;
                // Left out when there are no class probabilities, so that an empty list need not
                // be told apart from a real one.
                if (!f.class_probabilities.empty()) d["class_probabilities"] = f.class_probabilities;
                families.append(d);
            }
            py::list branches;
            // The index is reported as "branch", so a branch's number is also its position in the
            // returned list.
            for (size_t v = 0; v < r.branches.size(); ++v) {
                const BranchFigures& b = r.branches[v];
                // A negative genome number becomes None, while 0 is a real genome and stays 0;
                // Python code should therefore test with "is None" and not by truth value. The
                // cast to py::object gives both arms of the conditional a common type.
                branches.append(py::dict(
                    py::arg("branch") = v, py::arg("parent") = b.parent,
                    py::arg("genome") = b.genome >= 0 ? py::object(py::int_(b.genome)) : py::none(),
                    py::arg("genomes") = b.genomes, py::arg("length") = b.length,
                    py::arg("gains_model") = b.gains_model, py::arg("gains_families") = b.gains_families));
            }
            // Shared by the one-class and two-class fits, so both have the same layout. Each
            // interval is a (lower, upper) tuple.
            const auto fit_dict = [](const PatternRatesFit& p) {
                py::list classes;
                for (const PatternClassRates& c : p.classes)
                    classes.append(
                        py::dict(py::arg("theta") = c.theta, py::arg("rho") = c.rho,
                                 py::arg("intervals") =
                                     py::dict(py::arg("theta") = py::make_tuple(c.theta_lower, c.theta_upper),
                                              py::arg("rho") = py::make_tuple(c.rho_lower, c.rho_upper))));
                return py::dict(py::arg("fitted") = p.fitted, py::arg("log_likelihood") = p.log_likelihood,
                                py::arg("classes") = classes);
            };
            py::dict d;
            d["count"] = r.families.size();
            d["score_draws"] = r.score_draws;
            d["scores_computed"] = r.scores_computed;
            // The two-class fit is nested in the dict of the one-class fit, so it is reported only
            // when the one-class fit ran too.
            if (r.one.ran) {
                py::dict pattern_fit = fit_dict(r.one);
                if (r.two.ran) pattern_fit["two_classes"] = fit_dict(r.two);
                d["pattern_fit"] = pattern_fit;
            }
            d["branches"] = branches;
            d["families"] = families;
            return d;
        },
        py::arg("sample"), py::arg("path"), py::arg("estimate"), py::arg("tests") = py::none(),
        py::arg("fit") = true, py::arg("score_draws") = 0, py::arg("rng_type") = py::none(),
        py::arg("seed") = py::none(),
        "tavrigen -f PATH: the families' presence patterns under the estimate (or the two classes of "
        "given_tree_tests' result), keys as in tavrigen_results.json's \"families\".");
}
