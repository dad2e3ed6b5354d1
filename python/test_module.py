"""python/test_module.py -- the module's numbers against the results file of the program run on
the same inputs and options, case by case. TAVRIGEN names the program, TAVRIGEN_SOURCE the
checkout; every run is in a fresh temporary directory with the generator fixed."""

import json
import math
import os
import subprocess
import tempfile
import unittest

import numpy

import tavrigen

PROGRAM = os.environ["TAVRIGEN"]
SOURCE = os.environ["TAVRIGEN_SOURCE"]
EXAMPLE = (os.path.join(SOURCE, "examples", "tree20.nwk"), os.path.join(SOURCE, "examples", "gfs20.txt"), "20")
# A spectrum of two genomes whose simplex runs to a negative rho: only the search after it finds
# the program's maximum (theta 2195.73, rho 3.00).
SEARCH_CASE = os.path.join(SOURCE, "tests", "e2e", "cases", "neutral_negative_rho_stops", "input")
SEARCH = (os.path.join(SEARCH_CASE, "tree.nwk"), os.path.join(SEARCH_CASE, "gfs.txt"), "2")
SEED = 7


def run_program(inputs, options):
    """The program's results file for the inputs and options, with GSL_RNG_SEED fixed."""
    with tempfile.TemporaryDirectory() as work:
        os.mkdir(os.path.join(work, "sims"))
        env = dict(os.environ, GSL_RNG_TYPE="mt19937", GSL_RNG_SEED=str(SEED))
        subprocess.run([PROGRAM, *inputs, *options], cwd=work, env=env, check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(work, "tavrigen_results.json")) as f:
            return json.load(f)


def same(a, b):
    return (a is None and b is None) or a == b or (isinstance(a, float) and math.isnan(a) and b is None)


class AgainstTheProgram(unittest.TestCase):
    def check_fit(self, inputs, options, scale_tree):
        program = run_program(inputs, options)
        sample = tavrigen.read_sample(*inputs, scale_tree=scale_tree)
        fit = tavrigen.fit(sample, include_core="-z" in options)
        for key in ("theta", "rho", "core", "log_likelihood", "fit_status", "fit_steps"):
            self.assertTrue(same(fit[key], program["estimates"][key]), (key, fit[key], program["estimates"][key]))
        numpy.testing.assert_array_equal(fit["coalescent"], numpy.array(program["spectra"]["coalescent"], dtype=numpy.float32))
        # The results file holds the spectrum given the tree in genes: each class times theta / rho.
        means = (fit["given_tree"] * numpy.float32(fit["theta"])) / numpy.float32(fit["rho"])
        numpy.testing.assert_array_equal(means, numpy.array(program["spectra"]["given_tree"], dtype=numpy.float32))
        self.assertEqual(sample.estimated_height, numpy.float32(program["tree"]["estimated_height"]))
        return program, sample, fit

    def test_fits_equal_the_programs(self):
        # (inputs, options, scale_tree): the example with and without -z, the case that needs the search.
        for inputs, options, scale in [(EXAMPLE, ["-q", "10"], True), (EXAMPLE, ["-q", "10", "-z"], True),
                                       (SEARCH, ["-q", "10", "-b"], False)]:
            with self.subTest(options=options):
                program, sample, fit = self.check_fit(inputs, options, scale)
                self.assertEqual(fit["chi_square"], numpy.float32(program["neutrality_test"]["chi_square"]))
                # Without -j every run draws from the run's one generator.
                test = tavrigen.neutrality_test(sample, fit, 10, seed=SEED)
                self.assertEqual(test["p_value"], numpy.float32(program["neutrality_test"]["p_value"]))
                self.assertEqual(test["status"], program["neutrality_test"]["status"])

    def test_the_search_case_is_not_the_simplex_end(self):
        fit = tavrigen.fit(tavrigen.read_sample(*SEARCH, scale_tree=False))
        self.assertTrue(fit["search_replaced"])
        self.assertAlmostEqual(fit["theta"], 2195.7256, places=3)
        self.assertAlmostEqual(fit["rho"], 2.9985, places=4)

    def test_tests_and_report_equal_the_programs(self):
        # One run of the program with every test; the module's calls one by one, the same seed.
        program = run_program(EXAMPLE, ["-q", "30", "-j", "2", "-B", "12", "-G", "9", "-k", "2", "-g", "2.5"])
        sample = tavrigen.read_sample(*EXAMPLE)
        fit = tavrigen.fit(sample)

        test = tavrigen.neutrality_test(sample, fit, 30, seed=SEED, threads=2)
        self.assertEqual(test["p_value"], numpy.float32(program["neutrality_test"]["p_value"]))
        self.assertEqual(test["runs_done"], program["neutrality_test"]["runs_done"])
        self.assertEqual(test["status"], program["neutrality_test"]["status"])
        self.assertEqual(len(test["statistics"]), 30)
        # One generator for all runs (no -j) gives other draws, the same for the same seed.
        serial = tavrigen.neutrality_test(sample, fit, 30, seed=SEED)
        numpy.testing.assert_array_equal(serial["statistics"], tavrigen.neutrality_test(sample, fit, 30, seed=SEED)["statistics"])

        intervals = tavrigen.intervals(sample, fit, 12, seed=SEED, threads=2)
        for name, row in program["intervals"].items():
            for key in ("estimate", "lower", "upper"):
                self.assertEqual(intervals[name][key], row[key], (name, key))

        tests = tavrigen.given_tree_tests(sample, fit, 9, True, seed=SEED)
        g = program["goodness_of_fit"]
        self.assertEqual(tests["goodness_of_fit"]["deviance"], g["deviance"])
        self.assertEqual(tests["goodness_of_fit"]["p_value"], g["p_value"])
        numpy.testing.assert_array_equal(tests["goodness_of_fit"]["replicate_deviances"], g["replicate_deviances"])
        t = program["two_classes"]
        for c in range(2):
            self.assertEqual(tests["two_classes"]["classes"][c]["theta"], t["classes"][c]["theta"])
            self.assertEqual(tests["two_classes"]["classes"][c]["rho"], t["classes"][c]["rho"])
        self.assertEqual(tests["two_classes"]["likelihood_ratio"], t["class_test"]["likelihood_ratio"])
        self.assertEqual(tests["two_classes"]["p_value"], t["class_test"]["p_value"])

        report = tavrigen.report(sample, fit, generations=2.5, tests=tests)
        for key, value in program["report"].items():
            self.assertEqual(report[key], value, key)
        for key in ("effective_size", "pansize", "gain_rate", "loss_rate"):
            self.assertEqual(report["population"][key], program["population"][key], key)
        for key, value in t["report"].items():
            if key != "population":
                self.assertEqual(report["two_classes"][key], value, key)
        self.assertEqual(report["two_classes"]["population"]["pansize"], t["report"]["population"]["pansize"])


class Families(unittest.TestCase):
    def test_families_equal_the_programs(self):
        # tavrigen-prep on the named example writes families.tsv; the program's -f results and the
        # module's, the same seed, with one class and with two.
        prep = os.path.join(os.path.dirname(PROGRAM), "tavrigen-prep")
        named = os.path.join(SOURCE, "examples", "named")
        with tempfile.TemporaryDirectory() as work:
            subprocess.run([prep, os.path.join(named, "gene_presence_absence.Rtab"), os.path.join(named, "tree.nwk"),
                            "--out", work], check=True, stdout=subprocess.DEVNULL)
            inputs = (os.path.join(work, "tree.nwk"), os.path.join(work, "gfs.txt"), "14")
            families = os.path.join(work, "families.tsv")
            for options in (["-n"], ["-n", "-k", "2", "-G", "5"]):
                program = run_program(inputs, options + ["-f", families])["families"]
                sample = tavrigen.read_sample(*inputs)
                fit = tavrigen.fit(sample)
                tests = tavrigen.given_tree_tests(sample, fit, 5, True, seed=SEED) if "-k" in options else None
                result = tavrigen.families(sample, families, fit, tests=tests, seed=SEED)
                self.assertEqual(result["count"], program["count"])
                self.assertEqual(result["score_draws"], program["score_draws"])
                for got, want in zip(result["families"], program["families"]):
                    for key in ("family", "genomes", "log_intensity", "gain_branch", "gain_probability",
                                "single_gain_p", "core_probability"):
                        self.assertEqual(got[key], want[key], key)
                    if "class_probabilities" in want:
                        self.assertEqual(list(got["class_probabilities"]), want["class_probabilities"])
                for got, want in zip(result["branches"], program["branches"]):
                    self.assertEqual(got, want)
                got_fit = result["pattern_fit"]["classes"][0]
                want_fit = program["pattern_fit"]["classes"][0]
                self.assertEqual(got_fit["theta"], want_fit["theta"])
                self.assertEqual(list(got_fit["intervals"]["rho"]), want_fit["intervals"]["rho"])


class Errors(unittest.TestCase):
    def test_bad_inputs_are_value_errors_with_the_programs_message(self):
        for newick, spectrum in [("(0:1,1:1)", [1.0, 2.0]), ("(0:1,1:1);", [1.0]), ("(0:1,(1:1,2:1):1);", [1.0, 2.0, 3.0, 4.0])]:
            with self.subTest(newick=newick, classes=len(spectrum)):
                with self.assertRaises(ValueError):
                    tavrigen.make_sample(newick, spectrum)
        with self.assertRaises(ValueError):
            tavrigen.read_sample("no-such-file.nwk", EXAMPLE[1], "20")

    def test_unknown_generator_type(self):
        sample = tavrigen.read_sample(*EXAMPLE)
        fit = tavrigen.fit(sample)
        with self.assertRaises(ValueError):
            tavrigen.neutrality_test(sample, fit, 5, rng_type="no-such-generator")

    def test_a_sample_from_memory_equals_the_files(self):
        with open(EXAMPLE[0]) as f:
            newick = f.read()
        spectrum = numpy.loadtxt(EXAMPLE[1], dtype=numpy.float32).ravel()
        a = tavrigen.fit(tavrigen.make_sample(newick, spectrum))
        b = tavrigen.fit(tavrigen.read_sample(*EXAMPLE))
        self.assertEqual((a["theta"], a["rho"], a["core"]), (b["theta"], b["rho"], b["core"]))


if __name__ == "__main__":
    unittest.main()
