#!/usr/bin/env python3
"""tests/e2e/check_results.py -- checks the tavrigen_results.json that a run left in its working
directory: valid against doc/tavrigen_results.schema.json, and holding the figures the run printed
and wrote elsewhere.

Usage: check_results.py WORKDIR STDOUT ARG...   (ARG: the run's arguments; the environment is
the run's, for GSL_RNG_TYPE and GSL_RNG_SEED)

Besides the schema it checks: the version is the project's; the inputs are the arguments, the
generator is the one in effect and the hashes are those of the input files; the spectra have n
classes; every note names a null; the result files hold the JSON's figures in their own formats;
and the standard output shows the JSON's figures where it prints them (tree preparation, fit,
log-likelihood, chi-square, p-values, the report and the -g block), each compared in the printed
format.
Prints every difference and exits 1 if there is one.
"""
import hashlib
import json
import math
import os
import re
import sys

import jsonschema

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCHEMA = os.path.join(ROOT, "doc", "tavrigen_results.schema.json")
RESULTS = "tavrigen_results.json"

# How C's printf writes what the JSON holds as null, by the note.
NON_FINITE = {"NaN": {"nan", "-nan"}, "Infinity": {"inf"}, "-Infinity": {"-inf"}}

problems = []


def problem(text):
    problems.append(text)


def printed(obj, key, fmt):
    """The texts printf(fmt) may have made of obj[key]: one, or the forms of a non-finite value."""
    value = obj[key]
    if value is None:
        note = (obj.get("notes") or {}).get(key)
        if note not in NON_FINITE:
            problem("%s is null without a note" % key)
            return set()
        return NON_FINITE[note]
    return {fmt % value}


class Output:
    """The standard output, searched front to back: each figure is looked for after the last."""

    def __init__(self, text):
        self.text = text
        self.pos = 0

    def skip_to(self, literal):
        at = self.text.find(literal, self.pos)
        if at < 0:
            problem("stdout lacks %r" % literal)
            return False
        self.pos = at + len(literal)
        return True

    def expect(self, template, *figures):
        """template holds {} for each figure, a pair (set of acceptable texts, label)."""
        parts = template.split("{}")
        pattern = r"(\S+?)".join(re.escape(p) for p in parts)
        m = re.compile(pattern).search(self.text, self.pos)
        if not m:
            problem("stdout lacks a line like %r" % template)
            return
        self.pos = m.end()
        for got, (want, label) in zip(m.groups(), figures):
            if got not in want:
                problem("%s: stdout shows %s, the JSON gives %s" % (label, got, " or ".join(sorted(want))))


def fig(obj, key, fmt):
    return (printed(obj, key, fmt), key)


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(tavrigen VERSION ([0-9.]+)", f.read()).group(1)


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def check_notes(node, where):
    """Every note names a member that is null or a list holding null."""
    if isinstance(node, dict):
        for key, note in (node.get("notes") or {}).items():
            value = node.get(key, "missing")
            if not (value is None or (isinstance(value, list) and None in value)):
                problem("%s.notes.%s: %r names no null" % (where, key, note))
        for key, value in node.items():
            check_notes(value, where + "." + key)



def check_upper_bound(test, completed, problem):
    """p_value_upper_bound is 1/runs exactly when a finished test's p_value is 0, else null."""
    bound = test.get("p_value_upper_bound", "missing")
    want = 1.0 / test["runs"] if completed and test["p_value"] == 0.0 else None
    if bound != want:
        problem("p_value_upper_bound is %s, want %s" % (bound, want))

def check_files(workdir, doc):
    """The text result files against the JSON's figures, in the files' formats."""
    est = doc["estimates"]
    with open(os.path.join(workdir, "tavrigen_estimatedparameters.txt")) as f:
        text = f.read()
    if text == "theta and rho were not estimated\n":
        # A fit that failed: the JSON says it fitted nothing.
        if est["fitted"] is not False:
            problem("parameter file: not estimated, the JSON gives fitted %s" % est["fitted"])
        fields = []
    else:
        fields = text.rstrip("\n").split("\t")
    for got, (key, fmt) in zip(fields, (("theta", "%.10f"), ("rho", "%.10f"), ("core", "%.2f"))):
        if got not in printed(est, key, fmt):
            problem("parameter file: %s is %s, the JSON gives %s" % (key, got, est[key]))
    test = doc["neutrality_test"]
    if test["ran"]:
        with open(os.path.join(workdir, "tavrigen_pvalue.txt")) as f:
            got = f.read().rstrip("\n")
        if got not in printed(test, "p_value", "%.2f"):
            problem("p-value file holds %s, the JSON %s" % (got, test["p_value"]))
        check_upper_bound(test, test["status"] == "completed", problem)
    bias = doc.get("sampling_bias")
    bias_file = os.path.join(workdir, "tavrigen_samplingbias.txt")
    with open(bias_file) if bias and bias["ran"] else open(os.devnull) as f:
        bias_text = f.read()
    # A sampling-bias fit that failed writes its line instead of the figures.
    if bias and bias["ran"] and bias_text != "theta and rho were not estimated\n":
        fields = bias_text.rstrip("\n").split("\t")
        formats = (("theta", "%.10f"), ("rho", "%.10f"), ("core", "%.2f"), ("chi_square", "%.2f"))
        for got, (key, fmt) in zip(fields, formats):
            if got not in printed(bias, key, fmt):
                problem("sampling-bias file: %s is %s, the JSON gives %s" % (key, got, bias[key]))
        want_p = printed(bias, "p_value", "%.5f") if bias["test_ran"] else {"nan", "-nan"}
        if fields[4] not in want_p or fields[5] != str(bias["runs"]):
            problem("sampling-bias file: p-value and runs are %s %s" % (fields[4], fields[5]))
        if bias["test_ran"]:
            check_upper_bound(bias, True, problem)
    intervals_file = os.path.join(workdir, "tavrigen_intervals.txt")
    intervals = doc.get("intervals")
    if os.path.exists(intervals_file) != (intervals is not None):
        problem("intervals file present: %s, intervals in the JSON: %s" % (os.path.exists(intervals_file),
                                                                          intervals is not None))
    elif intervals is not None:
        with open(intervals_file) as f:
            rows = [line.rstrip("\n").split("\t") for line in f.readlines()[1:]]
        if [r[0] for r in rows] != list(intervals):
            problem("intervals file names %s, the JSON %s" % ([r[0] for r in rows], list(intervals)))
        for name, *values in rows:
            for got, key in zip(values, ("estimate", "lower", "upper")):
                if name in intervals and got not in printed(intervals[name], key, "%.6f"):
                    problem("intervals file: %s %s is %s, the JSON gives %s" % (name, key, got,
                                                                               intervals[name][key]))
    if (bias is not None) != doc["inputs"]["settings"]["samplingbias"]:
        problem("sampling_bias object present: %s, -s given: %s" % (bias is not None, not bias))


def check_stdout(out, doc):
    inputs, tree, est = doc["inputs"], doc["tree"], doc["estimates"]
    settings = inputs["settings"]
    n = inputs["n"]
    verbose = settings["verbose"]
    if verbose:
        out.expect("\nNumber of leaves is {}\n", ({str(n)}, "n"))
        out.expect("Tree height is: {}\t", fig(tree, "height_as_read", "%.2f"))
        if tree["scaled"]:
            out.expect("Scale factor is thus: {}\n", fig(tree, "scale_factor", "%.4f"))
            out.expect("tree height is for the moment: {}\t", fig(tree, "height_expected", "%.2f"))
            out.expect("Faktor is: {}\n", fig(tree, "time_factor", "%.2f"))
            out.expect("Estimated Height is: {}\n", fig(tree, "estimated_height", "%.2f"))
        out.expect("Tree height is now: {}\n", fig(tree, "final_height", "%.2f"))
    if est["fitted"] and est["fit_status"] == "converged" and est["log_likelihood"] is not None:
        # The fit's last line shows its objective at the point it returns: minus the
        # log-likelihood without the terms log(k!).
        fit_text = out.text[out.pos : out.text.find("parameters for neutral evolution:", out.pos)]
        values = re.findall(r" f\(\) = +(\S+) size = ", fit_text)
        classes = doc["spectra"]["observed"][: est["likelihood_classes"]]
        objective = -est["log_likelihood"] - sum(math.lgamma(k + 1.0) for k in classes)
        # A point the wider search found replaced the simplex's: f() is the simplex's objective.
        replaced = "A wider search" in fit_text
        if not replaced and (not values or abs(float(values[-1]) - objective) > 0.0005 + 1e-9 * abs(objective)):
            problem("log_likelihood %s does not match the fit's f() %s" % (est["log_likelihood"], values[-1:]))
    if not settings["skip_all"]:
        # Without a maximum at a positive rho the core line says that rho and the core are not
        # estimated (est holds the point on the way here).
        no_maximum = "not_estimated" in est
        out.expect("parameters for neutral evolution:\t theta = {} \t rho = {}\n",
                   fig(est, "theta", "%f"), fig(est, "rho", "%f"))
        if no_maximum:
            out.expect("core size and rho are not estimated: the likelihood has no maximum at a positive rho\n")
        elif est["fitted"]:
            out.expect("estimated core size = {}\n", fig(est, "core", "%.2f"))
        test = doc["neutrality_test"]
        if verbose:
            out.expect("\n\nChi^2:\t{}\n\n", fig(test, "chi_square", "%.2f"))
        if test["ran"] and test["status"] == "completed":
            p = test["p_value"]
            if p == 0.0:
                out.expect("p-value is below 1/{} (", ({str(test["runs"])}, "runs"))
            else:
                out.expect("p-value is {}\n\n", fig(test, "p_value", "%.5f" if p is not None and p < 0.05 else "%.3f"))
    bias = doc.get("sampling_bias")
    if bias and bias["ran"]:
        out.expect("parameters under samplingbias:\ttheta = {} \t rho = {}\n",
                   fig(bias, "theta", "%f"), fig(bias, "rho", "%f"))
        if "not_estimated" in bias:
            out.expect("core size and rho under sampling bias are not estimated: the likelihood has no maximum "
                       "at a positive rho\n")
        elif settings["estimate"]:
            out.expect("estimated core size under sampling bias = {}\n", fig(bias, "core", "%.2f"))

    if not out.skip_to("Some characteristics of a typical population with parameters:\n"):
        return
    r = doc["report"]
    out.expect("theta = {} \t rho = {} \t core = {}\n\n\n",
               fig(est, "theta", "%.2f"), fig(est, "rho", "%.2f"), fig(est, "core", "%.2f"))
    out.expect("The average number of genes per individual:\t\t\t\t\t{}\n", fig(r, "genes_per_individual", "%.2f"))
    out.expect("For each fixed tree this number is still the same: \t\t\t\t{}\n\n",
               fig(r, "genes_per_individual", "%.2f"))
    out.expect("The average number of genes in two individuals:\t\t\t\t\t{}\n", fig(r, "genes_in_two", "%.2f"))
    out.expect("Expected number of genes within two individuals taken from the given tree:\t\t{}\n\n",
               fig(r, "genes_in_two_from_tree", "%.2f"))
    out.expect("The average number of genes in %d individuals:\t\t\t\t\t{}\n" % n, fig(r, "genes_in_sample", "%.2f"))
    out.expect("The average number of genes in %d individuals for the given tree:\t\t{}\n\n" % n,
               fig(r, "genes_in_sample_from_tree", "%.2f"))
    out.expect("The average number of genes in 1000 individuals:\t\t\t\t{}\n\n", fig(r, "genes_in_1000", "%.2f"))
    out.expect("The average number of genes in 10000 individuals:\t\t\t\t{}\n", fig(r, "genes_in_10000", "%.2f"))
    out.expect("The average number of genes present in more than 100 of 10000 individuals:\t{}\n\n",
               fig(r, "genes_in_more_than_100_of_10000", "%.2f"))
    out.expect("The average number of new genes found in the %d'ths individual:\t\t\t{}\n\n" % (n + 1),
               fig(r, "new_genes_next", "%.2f"))
    out.expect("population) is:\t{}\n\n", fig(r, "persistent_pangenome", "%f"))
    pop = doc.get("population")
    if pop:
        out.expect("The effective population size is given by {}\n", ({str(pop["effective_size"])}, "effective_size"))
        out.expect("The average number of genes in the population (pansize) is:\t{}\n", fig(pop, "pansize", "%.2f"))
        for rate, label in (("gain_rate_printed", "per generation rate of gene gain:\t\t "),
                            ("loss_rate_printed", "per generation rate of gene loss for each gene:\t ")):
            shown = pop[rate]
            out.expect(label + "{} * 10^-{}\n", fig(shown, "mantissa", "%f"), ({str(shown["exponent"])}, rate))
            # The printed form is the rate itself, brought to a mantissa of at least 1 in float steps.
            value = pop[rate.replace("_printed", "")]
            if value is not None and shown["mantissa"] is not None and value > 0:
                if abs(shown["mantissa"] * 10.0 ** -shown["exponent"] / value - 1.0) > 1e-5:
                    problem("%s does not show %s" % (rate, value))
    else:
        out.expect(" -a -t {} -r {} -c {} -g [float]\n",
                   fig(est, "theta", "%.5f"), fig(est, "rho", "%.5f"), fig(est, "core", "%.2f"))
    if ("population" in doc) != settings["generations_given"]:
        problem("population object present: %s, -g given: %s" % ("population" in doc, settings["generations_given"]))


def main():
    workdir, stdout_path, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(SCHEMA) as f:
        schema = json.load(f)
    with open(os.path.join(workdir, RESULTS)) as f:
        doc = json.load(f)
    for error in jsonschema.Draft202012Validator(schema).iter_errors(doc):
        problem("schema: %s at %s" % (error.message, "/".join(str(p) for p in error.absolute_path)))
    if problems:
        print("\n".join(problems))
        return 1

    if doc["version"] != project_version():
        problem("version %s, the project's is %s" % (doc["version"], project_version()))
    inputs = doc["inputs"]
    if [inputs["tree_file"], inputs["spectrum_file"]] + inputs["options"] != args[:2] + args[3:]:
        problem("inputs do not match the arguments %s" % args)
    for key, name in (("tree_sha256", "tree_file"), ("spectrum_sha256", "spectrum_file")):
        path = os.path.join(workdir, inputs[name])
        if inputs[key] != sha256_of(path):
            problem("%s is not the SHA-256 of %s" % (key, inputs[name]))
    random = inputs["random"]
    want = (os.environ.get("GSL_RNG_TYPE", "mt19937"), int(os.environ.get("GSL_RNG_SEED", "0")))
    if (random["type"], random["seed"]) != want:
        problem("generator %s, in effect %s" % (random, want))
    for key, spectrum in doc["spectra"].items():
        if key != "notes" and len(spectrum) != inputs["n"]:
            problem("spectra.%s has %d classes, n is %d" % (key, len(spectrum), inputs["n"]))
    check_notes(doc, "")
    est = doc["estimates"]
    bias = doc.get("sampling_bias")
    on_the_way = dict(est)
    bias_on_the_way = bias
    for_files = dict(doc)
    if "not_estimated" in est:
        # No maximum at a positive rho: rho and the core are null, the parameter file holds nan
        # for them, and what was printed is the point on the way (rho_on_the_way, core_on_the_way).
        for key in est["not_estimated"]:
            if est[key] is not None:
                problem("estimates.%s is not estimated but written %s" % (key, est[key]))
        for_files["estimates"] = dict(est, notes=dict(est.get("notes") or {}, rho="NaN", core="NaN"))
        on_the_way.update(rho=est["rho_on_the_way"], core=est["core_on_the_way"])
    if bias and "not_estimated" in bias:
        # The same for the -s -n fit, in tavrigen_samplingbias.txt.
        for key in bias["not_estimated"]:
            if bias[key] is not None:
                problem("sampling_bias.%s is not estimated but written %s" % (key, bias[key]))
        for_files["sampling_bias"] = dict(bias, notes=dict(bias.get("notes") or {}, rho="NaN", core="NaN"))
        bias_on_the_way = dict(bias, rho=bias["rho_on_the_way"], core=bias["core_on_the_way"])
    check_files(workdir, for_files)
    with open(stdout_path, errors="replace") as f:
        check_stdout(Output(f.read()), dict(doc, estimates=on_the_way, sampling_bias=bias_on_the_way))
    if problems:
        print("\n".join(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
