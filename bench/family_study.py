#!/usr/bin/env python3
"""bench/family_study.py -- the families analysis (tavrigen -f) on gene families simulated on known
trees, run as a user runs it: tavrigen-prep on a presence/absence table and a named tree, tavrigen
on what it wrote, tavrigen-plot after it.

Usage: bench/family_study.py BUILD [--sets K] [--boot B] [--jobs J] [--seed S] [--only NAME]
       bench/family_study.py BUILD --quick                   (a minute: two data sets a setting)
       bench/family_study.py BUILD --speed [--genomes N] [--families F] [--keep DIR]
       bench/family_study.py BUILD --make N SEED DIR [--classes one|two] [--twice SHARE] [--own-scale]

BUILD is the build directory holding tavrigen, tavrigen-prep and tavrigen-plot. NAME is one of
one, two, twice (the families below); --make writes one data set (table, named tree, truth) into
DIR and runs tavrigen-prep on it into DIR/run, for trying.

Each data set is a Kingman coalescent tree of n genomes and gene families simulated on it family
by family (examples/pangenome_simulation.py, simulate_families): the root holds Poisson(theta/rho)
families, every branch gains Poisson(theta L / 2) at uniform points, each family is lost on every
lineage below at rate rho/2; with two classes, two such processes, each family keeping its class;
a core of CORE families is in every genome. The table is an Rtab matrix of genomes G001.., the tree
named Newick, either in coalescent units as simulated (run with -b) or, as users have it, in
substitutions per site (the tree times 0.05 over the coalescent's expected height 2(1 - 1/n)) with
the default scaling. The program runs as
    tavrigen-prep table.Rtab tree.nwk --out run
    tavrigen tree.nwk gfs.txt N -f families.tsv -n -d -j 1 [-k 2] [-B BOOT] [-b]
with -B only for one class (the spectrum fit's intervals; the two-class fit has none), and
tavrigen-plot once per setting, on its first data set, to see that it draws; that data set is also
run with its tree unrooted, as tree builders write it (a basal trifurcation), whose intensities
and class probabilities must be the rooted run's. The settings:
  one    one class (theta 1000, rho 2), n = 30 and 100, both tree forms;
  two    two classes (theta 1000, rho 20 and theta 100, rho 0.3), -k 2, n = 30 and 100, both forms;
  twice  one class as above with 5 % more families gained twice: one gain in each of the root's
         two subtrees (below the root's own two branches), merged into one family.
Each family's true gain branch is found among the program's branches by its set of genomes
(tavrigen_branches.tsv's parent links and genome labels, names.tsv's names). Reported per setting:
  - class: families (not core) whose posterior of their own class is above 0.5 (-k 2), overall,
    of 2 or more genomes and per class;
  - gain: families of 2 or more genomes gained once (or present at the root) whose most likely
    gain branch is the true one; also without the families in every genome (their gain is the
    root and nothing else);
  - beside both, what the truth allows: the same posteriors computed here (pattern_weights) on the
    true tree with the true rates, which no estimate can beat on average;
  - level: one-gain families with single_gain_p <= 0.05, of 2 to n-1 genomes and of 1 to n-1;
  - power: twice-gained families with single_gain_p <= 0.05;
  - calibration: the mean gain_probability of the chosen branches (against the share recovered),
    the mean class1_probability (against the share of the faster class), and among the families
    in every genome the mean core_probability against the share that is core;
  - the full-pattern fit (results' families.pattern_fit) and the spectrum fit: bias and median of
    the relative error of theta and rho (per class with -k 2), coverage and median half-width of
    the 95 % intervals (with the default scaling the truth is in coalescent units, so the time
    scale's error counts), and how often each lands nearer the truth on the same data set;
  - the expected gains of the model summed over the branches against the model's total (the
    spectrum given the tree summed, computed here on the branches' lengths in double precision,
    plus the core), and the expected gains given the families summed against their number;
  - the program's log_intensity, gain_branch, gain_probability and class probabilities against
    this script's own account of each pattern under the run's model on the program's branches.
Shares are pooled over the data sets, with the standard error of the per-data-set shares.
--quick ends with status 1 and a FAULT line for every data set that failed, a run without the
families figure, numbers away from the script's own account, or an unrooted tree's run that
differs (a test runs it).
--speed: 10000 families (by default) on 1000 genomes, `tavrigen -f -n -a -t T -r R -j 1` pinned to
one core, its wall and processor time.
"""
import argparse
import concurrent.futures
import json
import math
import os
import random
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # a run, as a test, leaves nothing in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))
import pangenome_simulation as sim  # noqa: E402

CORE = 100
ONE = [(1000.0, 2.0)]
TWO = [(1000.0, 20.0), (100.0, 0.3)]  # the faster class first, as the program numbers them
TWICE_SHARE = 0.05
SUBSTITUTIONS = 0.05  # tree height in substitutions per site, as users have it
FAMILIES = {"one": (ONE, 0.0), "two": (TWO, 0.0), "twice": (ONE, TWICE_SHARE)}


def expected_height(n):
    return 2.0 * (1.0 - 1.0 / n)


def make_data_set(n, classes, twice, seed, directory, own_scale, core=CORE):
    """Writes table.Rtab, tree.nwk (named) and truth.tsv into directory; returns the truth."""
    rng = random.Random(seed)
    children, time_, root = sim.coalescent(n, rng)
    length = sim.branch_lengths(children, time_)
    families = sim.simulate_families(children, length, root, n, classes, rng, core, twice)
    genomes = ["G%03d" % (v + 1) for v in range(n)]
    names = ["fam%05d" % (i + 1) for i in range(len(families))]
    scale = 1.0 if own_scale else SUBSTITUTIONS / expected_height(n)
    sim.write_presence_table(os.path.join(directory, "table.Rtab"), genomes, names, families)
    with open(os.path.join(directory, "tree.nwk"), "w") as f:
        f.write(sim.newick_of_lengths(children, [x * scale for x in length], root,
                                      label=lambda v: genomes[v]) + "\n")
    with open(os.path.join(directory, "unrooted.nwk"), "w") as f:
        f.write(sim.newick_unrooted(children, [x * scale for x in length], root, label=lambda v: genomes[v]) + "\n")
    sim.write_family_truth(os.path.join(directory, "truth.tsv"), genomes, names, families, children, root)
    return {"children": children, "length": length, "root": root, "families": dict(zip(names, families)),
            "genomes": genomes}


def read_tsv(path):
    with open(path) as f:
        lines = f.read().splitlines()
    header = lines[0].split("\t")
    return [dict(zip(header, line.split("\t"))) for line in lines[1:] if line]


def read_names(path):
    """names.tsv: label and genome name per line (a header line, if any, is skipped)."""
    out = {}
    with open(path) as f:
        for line in f.read().splitlines():
            label, _, name = line.partition("\t")
            if label.isdigit():
                out[int(label)] = name
    return out


def branch_tree(rows):
    """The program's tree from tavrigen_branches.tsv: (children, length, genome label per node)."""
    size = len(rows)
    children = [[] for _ in range(size)]
    length = [0.0] * size
    label = [None] * size
    for r in rows:
        b = int(r["branch"])
        parent = int(r["parent"])
        if parent >= 0:
            children[parent].append(b)
        length[b] = float(r["length"])
        if r["genome"] != "-":
            label[b] = int(r["genome"])
    return children, length, label


def branch_of_genome_set(children, label, names):
    """Per branch (the node below it) its set of genome names, as a map from the set to the id."""
    below = {}
    for v in reversed(range(len(children))):  # pre-order numbering: children after their parent
        below[v] = frozenset([names[label[v]]]) if label[v] is not None else frozenset().union(
            *(below[c] for c in children[v]))
    return {s: v for v, s in below.items()}


def model_total(children, length, n, classes):
    """Families expected in at least one genome, sum over classes of theta/rho times the summed
    spectrum given the tree, on the program's branches (node 0 the root)."""
    return sum(theta / rho * sum(sim.spectrum_on_tree(children, length, n, rho, 0)) for theta, rho in classes)


def pattern_weights(children, length, label, classes, genomes):
    """This study's own account of one pattern, for checking the program's: per class the log of
    the expected number of families with exactly the genome labels `genomes`, and per node the
    summed (over classes) weight of a gain on the branch above it (node 0: present at the root).

    A family at node v ends in exactly the pattern's genomes of v's clade with probability A_v,
    the product over v's children c of e_c A_c (if c's clade holds some of them; e_c the survival
    exp(-rho L_c / 2) of the branch) or of 1 - e_c + e_c Z_c (if none; Z_c the chance that a family
    at c reaches no genome). A gain on the branch above v (at rate theta/2, surviving to v with
    exp(-rho d / 2)) contributes theta/rho (1 - e_v) A_v when v's clade holds all of the pattern,
    the root theta/rho A_root. Logs throughout, so that large trees do not underflow."""
    size = len(children)
    wanted = set(genomes)
    inside = [0] * size
    for v in reversed(range(size)):
        inside[v] = (1 if label[v] in wanted else 0) if label[v] is not None else sum(inside[c] for c in children[v])
    k = len(wanted)
    per_class = []
    weights = [0.0] * size
    logs_by_class = []
    for theta, rho in classes:
        survive = [math.exp(-rho * x / 2.0) for x in length]
        log_lost = [0.0] * size  # log(1 - e_v + e_v Z_v): a family on the branch above v reaches none of v's clade
        log_a = [0.0] * size
        log_z = [-math.inf] * size
        for v in reversed(range(size)):
            if children[v]:
                log_z[v] = sum(log_lost[c] for c in children[v])
                log_a[v] = sum((math.log(survive[c]) + log_a[c]) if inside[c] else log_lost[c] for c in children[v])
            elif not inside[v]:
                log_a[v] = -math.inf
            lost = -math.expm1(-rho * length[v] / 2.0) + survive[v] * math.exp(log_z[v])
            log_lost[v] = math.log(lost) if lost > 0.0 else -math.inf
        logs = {}
        for v in range(size):
            if inside[v] == k and log_a[v] > -math.inf:
                gained = 1.0 if v == 0 else -math.expm1(-rho * length[v] / 2.0)
                if gained > 0.0:
                    logs[v] = math.log(theta / rho) + math.log(gained) + log_a[v]
        top = max(logs.values())
        per_class.append(top + math.log(sum(math.exp(x - top) for x in logs.values())))
        logs_by_class.append(logs)
    top = max(per_class)
    for logs in logs_by_class:
        for v, x in logs.items():
            weights[v] += math.exp(x - top)
    return per_class, weights


def preorder(children, length, root):
    """The simulated tree renumbered as the program numbers its branches (pre-order from the root,
    node 0): (children, length, leaf per node or None, new number of each old node)."""
    order = [root]
    for v in order:
        order.extend(children[v])
    new = {v: i for i, v in enumerate(order)}
    return ([[new[c] for c in children[v]] for v in order], [0.0 if v == root else length[v] for v in order],
            [None if children[v] else v for v in order], new)


def pattern_classes(fit, classes):
    """The classes of the full-pattern fit (dicts of theta, rho, intervals {q: [lo, hi]}), the
    faster first; None where it did not fit."""
    if not fit:
        return None
    if classes == 2:
        fit = fit.get("two_classes")
    if not fit or not fit.get("fitted", True):
        return None
    return fit["classes"] if "classes" in fit else [fit]


def run_data_set(job):
    """One data set through the three programs: what the study counts, or the failure."""
    bins, setting, seed, boot, plot = job
    n, family_kind, own_scale = setting
    classes, twice = FAMILIES[family_kind]
    directory = tempfile.mkdtemp(prefix="famstudy_")
    out = {"setting": setting, "seed": seed}
    try:
        truth = make_data_set(n, classes, twice, seed, directory, own_scale)
        run_dir = os.path.join(directory, "run")
        p = subprocess.run([bins["prep"], "table.Rtab", "tree.nwk", "--out", "run"], cwd=directory,
                           capture_output=True, text=True)
        if p.returncode != 0:
            out["failed"] = "tavrigen-prep: " + (p.stderr or p.stdout).strip()[-300:]
            return out
        command = ["tree.nwk", "gfs.txt", str(n), "-f", "families.tsv", "-n", "-d", "-j", "1"]
        if len(classes) == 2:
            command += ["-k", "2"]
        if boot and len(classes) == 1:
            command += ["-B", str(boot)]
        if own_scale:
            command.append("-b")
        env = dict(os.environ, GSL_RNG_TYPE="mt19937", GSL_RNG_SEED=str(seed % 4294967291 + 1))
        started = time.perf_counter()
        p = subprocess.run([bins["tavrigen"]] + command, cwd=run_dir, env=env, capture_output=True, text=True)
        out["seconds"] = time.perf_counter() - started
        out["command"] = "tavrigen " + " ".join(command)
        if p.returncode != 0:
            out["failed"] = "tavrigen: " + (p.stderr or p.stdout).strip()[-300:]
            return out
        out["warnings"] = [line for line in p.stdout.splitlines() if line.startswith("WARNING")]
        if plot:
            out["plot"] = run_plot(bins["plot"], run_dir, n, own_scale)
        evaluate(out, truth, run_dir, n, classes)
        if plot:
            out["unrooted"] = unrooted_run(bins, directory, command, env, run_dir, len(classes))
        return out
    except Exception as e:  # a study goes on past one broken data set and reports it
        out["failed"] = "%s: %s" % (type(e).__name__, e)
        return out
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def read_family_labels(path):
    """families.tsv: each family's name and its genome labels (ranges a-b expanded)."""
    out = {}
    with open(path) as f:
        for line in f.read().splitlines()[1:]:
            name, _, items = line.partition("\t")
            labels = []
            for item in items.split(","):
                low, _, high = item.partition("-")
                labels.extend(range(int(low), int(high or low) + 1))
            out[name] = labels
    return out


def run_model(run_dir, classes):
    """The model a run read its families under: [(theta, rho)] of its spectrum's fit and its core."""
    with open(os.path.join(run_dir, "tavrigen_results.json")) as f:
        result = json.load(f)
    if classes == 1:
        return [(result["estimates"]["theta"], result["estimates"]["rho"])], max(result["estimates"]["core"], 0.0)
    return ([(c["theta"], c["rho"]) for c in result["two_classes"]["classes"]],
            max(result["two_classes"]["core"], 0.0))


def unrooted_run(bins, directory, command, env, run_dir, classes):
    """The same data with the tree as tree builders write it, unrooted (a basal trifurcation that
    tavrigen-prep resolves with a branch of length 0). The model's intensities do not depend on the
    root (a family's chance of a presence region is the same from either end); the gain branches
    and the score's draws do. The spectrum's fit itself may move in its last digits (the tree is
    prepared from another text, in float), so the unrooted run's log_intensity and class
    probabilities are checked against this study's account under its own model on the rooted
    run's branches, and their plain differences from the rooted run's are reported."""
    where = os.path.join(directory, "unrooted")
    os.mkdir(where)
    shutil.copy(os.path.join(directory, "table.Rtab"), where)
    shutil.copy(os.path.join(directory, "unrooted.nwk"), os.path.join(where, "tree.nwk"))
    p = subprocess.run([bins["prep"], "table.Rtab", "tree.nwk", "--out", "run"], cwd=where, capture_output=True,
                       text=True)
    if p.returncode == 0:
        p = subprocess.run([bins["tavrigen"]] + command, cwd=os.path.join(where, "run"), env=env,
                           capture_output=True, text=True)
    if p.returncode != 0:
        return {"failed": (p.stderr or p.stdout).strip()[-300:]}
    model, core = run_model(os.path.join(where, "run"), classes)
    children, length, label = branch_tree(read_tsv(os.path.join(run_dir, "tavrigen_branches.tsv")))
    n = sum(1 for x in label if x is not None)
    labels = read_family_labels(os.path.join(run_dir, "families.tsv"))
    rooted = {r["family"]: r for r in read_tsv(os.path.join(run_dir, "tavrigen_families.tsv"))}
    out = {"differences": {}, "against_reference": 0.0}
    for r in read_tsv(os.path.join(where, "run", "tavrigen_families.tsv")):
        for key in ("log_intensity", "class1_probability", "core_probability"):
            if key in r:
                d = abs(float(r[key]) - float(rooted[r["family"]][key]))
                out["differences"][key] = max(out["differences"].get(key, 0.0), d)
        logs, _ = pattern_weights(children, length, label, model, labels[r["family"]])
        top = max(logs)
        mixture = top + math.log(sum(math.exp(x - top) for x in logs))
        expected = [math.log(math.exp(mixture) + core) if len(labels[r["family"]]) == n else mixture]
        got = [float(r["log_intensity"])]
        if classes == 2:
            expected.append(math.exp(logs[0] - mixture))
            got.append(float(r["class1_probability"]))
        out["against_reference"] = max([out["against_reference"]] + [abs(x - y) for x, y in zip(got, expected)])
    return out


def run_plot(binary, run_dir, n, own_scale):
    """tavrigen-plot on a finished run: its status and the figures it wrote."""
    before = set(os.listdir(run_dir))
    p = subprocess.run([binary, "tree.nwk", "gfs.txt", str(n), "--out", "fit.png"] + (["-b"] if own_scale else []),
                       cwd=run_dir, capture_output=True, text=True)
    written = sorted(f for f in set(os.listdir(run_dir)) - before
                     if f.endswith((".png", ".pdf", ".svg")) and os.path.getsize(os.path.join(run_dir, f)) > 0)
    return {"status": p.returncode, "figures": written, "message": (p.stderr or "").strip()[-300:]}


def count(out, key, hit):
    hits, total = out.setdefault(key, [0, 0])
    out[key] = [hits + (1 if hit else 0), total + 1]


def evaluate(out, truth, run_dir, n, classes):
    names = read_names(os.path.join(run_dir, "names.tsv"))
    index = {g: v for v, g in enumerate(truth["genomes"])}
    branches = read_tsv(os.path.join(run_dir, "tavrigen_branches.tsv"))
    children, length, label = branch_tree(branches)
    branch_of = branch_of_genome_set(children, label, names)
    below = sim.leaves_below(truth["children"], truth["root"])

    def true_branch(node):
        return 0 if node is None else branch_of[frozenset(truth["genomes"][x] for x in below[node])]

    # What the truth itself allows: the posteriors with the true tree and the true rates.
    true_children, true_length, true_leaf, renumbered = preorder(truth["children"], truth["length"], truth["root"])

    # The families are read under the run's model: the spectrum's fit (one class or -k 2's two)
    # and its core (at the root, in every genome; below 0 counts as none).
    with open(os.path.join(run_dir, "tavrigen_results.json")) as f:
        result = json.load(f)
    if len(classes) == 1:
        model = [(result["estimates"]["theta"], result["estimates"]["rho"])]
        model_core = max(result["estimates"]["core"], 0.0)
    else:
        model = [(c["theta"], c["rho"]) for c in result["two_classes"]["classes"]]
        model_core = max(result["two_classes"]["core"], 0.0)
    labels_of = {name: label for label, name in names.items()}
    worst = out["against_reference"] = {"log_intensity": 0.0, "gain_probability": 0.0, "class_probability": 0.0,
                                        "gain_branch": [0, 0]}

    rows = read_tsv(os.path.join(run_dir, "tavrigen_families.tsv"))
    if len(rows) != len(truth["families"]):
        raise ValueError("%d families in the results, %d simulated" % (len(rows), len(truth["families"])))
    for r in rows:
        f = truth["families"][r["family"]]
        size = len(f["leaves"])
        if int(r["genomes"]) != size:
            raise ValueError("family %s: %s genomes in the results, %d simulated" % (r["family"], r["genomes"], size))
        p = float(r["single_gain_p"])
        # The program's numbers against this study's own account under the same model and tree.
        logs, weights = pattern_weights(children, length, label, model,
                                        [labels_of[truth["genomes"][x]] for x in f["leaves"]])
        top = max(logs)
        mixture = top + math.log(sum(math.exp(x - top) for x in logs))
        everything = math.log(math.exp(mixture) + model_core) if size == n else mixture
        worst["log_intensity"] = max(worst["log_intensity"], abs(float(r["log_intensity"]) - everything))
        best = max(range(len(weights)), key=lambda v: weights[v])
        chosen = int(r["gain_branch"])
        tied = 0 <= chosen < len(weights) and weights[chosen] >= weights[best] * (1.0 - 1e-5)
        worst["gain_branch"][0] += 1 if chosen == best or tied else 0
        worst["gain_branch"][1] += 1
        if size < n:
            worst["gain_probability"] = max(worst["gain_probability"],
                                            abs(float(r["gain_probability"]) - weights[best] / sum(weights)))
        if len(classes) == 2:
            worst["class_probability"] = max(worst["class_probability"],
                                             abs(float(r["class1_probability"]) - math.exp(logs[0] - mixture)))
        if size == n:
            out.setdefault("everywhere", []).append((f["kind"] == "core", float(r["core_probability"])))
        if f["kind"] in ("root", "gain"):
            oracle_logs, oracle_weights = pattern_weights(true_children, true_length, true_leaf, classes, f["leaves"])
            oracle_branch = max(range(len(oracle_weights)), key=lambda v: oracle_weights[v])
            true_node = 0 if f["node"] is None else renumbered[f["node"]]
            if size >= 2:
                hit = int(r["gain_branch"]) == true_branch(f["node"])
                count(out, "gain", hit)
                out.setdefault("gain_probability", []).append(float(r["gain_probability"]))
                count(out, "gain_oracle", oracle_branch == true_node)
                if size < n:
                    count(out, "gain_inner", hit)
                    count(out, "gain_inner_oracle", oracle_branch == true_node)
            if size < n:
                count(out, "level_all", p <= 0.05)
                if size >= 2:
                    count(out, "level", p <= 0.05)
            if len(classes) == 2:
                count(out, "class_oracle", oracle_logs[f["cls"]] > oracle_logs[1 - f["cls"]])
                count(out, "class", float(r["class%d_probability" % (f["cls"] + 1)]) > 0.5)
                out.setdefault("class1", []).append((f["cls"] == 0, float(r["class1_probability"])))
                if size >= 2:
                    count(out, "class_shared", float(r["class%d_probability" % (f["cls"] + 1)]) > 0.5)
                count(out, "class%d_right" % (f["cls"] + 1), float(r["class%d_probability" % (f["cls"] + 1)]) > 0.5)
        elif f["kind"] == "twice":
            count(out, "power", p <= 0.05)
    out["families"] = len(rows)
    fam = result["families"]
    out["score_draws"] = fam.get("score_draws")
    fits = {}
    if len(classes) == 1:
        spectrum = {"theta": result["estimates"]["theta"], "rho": result["estimates"]["rho"]}
        if "intervals" in result:
            spectrum["intervals"] = {q: [result["intervals"][q]["lower"], result["intervals"][q]["upper"]]
                                     for q in ("theta", "rho")}
        fits["spectrum"] = [spectrum]
    elif result["two_classes"]["fitted"]:
        fits["spectrum"] = result["two_classes"]["classes"]
    if pattern_classes(fam.get("pattern_fit"), len(classes)):
        fits["pattern"] = pattern_classes(fam.get("pattern_fit"), len(classes))
    out["fits"] = {}
    for which, fitted in fits.items():
        for c, (theta, rho) in enumerate(classes):
            for q, true in (("theta", theta), ("rho", rho)):
                got = fitted[c]
                interval = got.get("intervals", {}).get(q)
                out["fits"][(which, c, q)] = (got[q], true, interval)

    # The model's gains over the branches against its total, with the parameters it was given.
    gains_model = sum(float(b["gains_model"]) for b in branches)
    gains_families = sum(float(b["gains_families"]) for b in branches)
    total = model_total(children, length, n, model) + model_core
    out["identity"] = abs(gains_model - total) / total
    out["gains_families"] = abs(gains_families - len(rows)) / len(rows)


def share(pairs):
    """Pooled hits of total as a percentage, with the standard error of the per-data-set shares."""
    pairs = [p for p in pairs if p and p[1]]
    hits = sum(p[0] for p in pairs)
    total = sum(p[1] for p in pairs)
    if total == 0:
        return "-"
    per_set = [p[0] / p[1] for p in pairs]
    se = statistics.stdev(per_set) / math.sqrt(len(per_set)) if len(per_set) > 1 else float("nan")
    return "%.1f %% +- %.1f (%d)" % (100.0 * hits / total, 100.0 * se, total)


def setting_name(setting):
    n, kind, own_scale = setting
    return "%s, n = %d, %s" % ({"one": "one class", "two": "two classes", "twice": "one class + 5 % twice"}[kind],
                                n, "-b, true tree" if own_scale else "substitutions, default scaling")


def problems(results):
    """What no data set may show, whatever its draws: failures, a figure not drawn, the program's
    numbers away from the study's own account or its sums off (the quick run's checks)."""
    found = []
    for r in results:
        where = "%s, seed %d" % (setting_name(r["setting"]), r["seed"])
        if "failed" in r:
            found.append("%s: %s" % (where, r["failed"]))
            continue
        if "plot" in r and (r["plot"]["status"] != 0 or not any("families" in f for f in r["plot"]["figures"])):
            found.append("%s: tavrigen-plot status %d, %s" % (where, r["plot"]["status"], r["plot"]["message"]))
        u = r.get("unrooted", {})
        if "failed" in u or not u.get("against_reference", 0.0) <= 1e-4:
            found.append("%s: the unrooted tree's run %s" % (where, u.get("failed") or "differs: %s" % u))
        a = r["against_reference"]
        for key in ("log_intensity", "gain_probability", "class_probability"):
            if not a[key] <= 1e-4:
                found.append("%s: %s off by %.3g from the study's own account" % (where, key, a[key]))
        if a["gain_branch"][0] != a["gain_branch"][1]:
            found.append("%s: another gain branch than the study's for %d families" % (
                where, a["gain_branch"][1] - a["gain_branch"][0]))
        if not (r["identity"] <= 1e-5 and r["gains_families"] <= 1e-6):
            found.append("%s: the branches' gains sum off (model %.3g, families %.3g)" % (
                where, r["identity"], r["gains_families"]))
    return found


def report(results):
    settings = []
    for r in results:
        if r["setting"] not in settings:
            settings.append(r["setting"])
    for s in settings:
        rs = [r for r in results if r["setting"] == s]
        ok = [r for r in rs if "failed" not in r]
        print("\n## %s: %d data sets, %d failed" % (setting_name(s), len(rs), len(rs) - len(ok)))
        for r in rs:
            if "failed" in r:
                print("  failed (seed %d): %s" % (r["seed"], r["failed"]))
        if not ok:
            continue
        print("  families per data set: mean %.0f; tavrigen's median time %.2f s; score draws %s" % (
            statistics.mean(r["families"] for r in ok), statistics.median(r["seconds"] for r in ok),
            ok[0].get("score_draws")))
        for key, text in (("class", "class assignment (posterior > 0.5 for the true class)"),
                          ("class_oracle", "  with the true tree and rates"),
                          ("class_shared", "  of families in 2 or more genomes"),
                          ("class1_right", "  of the faster class"), ("class2_right", "  of the slower class"),
                          ("gain", "gain branch recovered, >= 2 genomes"),
                          ("gain_oracle", "  with the true tree and rates"),
                          ("gain_inner", "gain branch recovered, 2 to n-1 genomes"),
                          ("gain_inner_oracle", "  with the true tree and rates"),
                          ("level", "single-gain level (p <= 0.05), one gain, 2 to n-1 genomes"),
                          ("level_all", "single-gain level (p <= 0.05), one gain, 1 to n-1 genomes"),
                          ("power", "single-gain power (p <= 0.05), gained twice")):
            pairs = [r.get(key) for r in ok]
            if any(pairs):
                print("  %-66s %s" % (text, share(pairs)))
        # Calibration: a posterior's mean against the share it stands for.
        chosen = [x for r in ok for x in r.get("gain_probability", [])]
        if chosen:
            print("  %-66s %.1f %%" % ("  mean gain_probability of the chosen branch", 100.0 * statistics.mean(chosen)))
        class1 = [x for r in ok for x in r.get("class1", [])]
        if class1:
            print("  %-66s %.1f %% of the faster class, mean class1_probability %.1f %%" % (
                "families not core", 100.0 * statistics.mean(c for c, _ in class1),
                100.0 * statistics.mean(p for _, p in class1)))
        everywhere = [x for r in ok for x in r.get("everywhere", [])]
        if everywhere:
            print("  %-66s %.1f %% core, mean core_probability %.1f %% (%d)" % (
                "families in every genome", 100.0 * statistics.mean(c for c, _ in everywhere),
                100.0 * statistics.mean(p for _, p in everywhere), len(everywhere)))
        keys = []
        for r in ok:
            for k in r["fits"]:
                if k not in keys:
                    keys.append(k)
        if keys:
            print("  %-24s %8s %8s %16s %11s %8s" % ("fit", "bias", "median", "coverage", "half-width", "closer"))
        for k in sorted(keys, key=lambda k: (k[1], k[2] == "rho", k[0])):
            paired = [r["fits"] for r in ok if k in r["fits"]]
            values = [f[k] for f in paired]
            errors = [(got - true) / true for got, true, _ in values]
            covered = [lo <= true <= hi for _, true, iv in values if iv for lo, hi in [iv]]
            cover = "-"
            if covered:
                c = statistics.mean(covered)
                cover = "%.1f %% +- %.1f" % (100.0 * c, 100.0 * math.sqrt(c * (1 - c) / len(covered)))
            widths = [(hi - lo) / 2.0 / true for _, true, iv in values if iv for lo, hi in [iv]]
            width = "%.1f %%" % (100.0 * statistics.median(widths)) if widths else "-"
            # how often this fit is nearer the truth than the other one on the same data set
            other = ("spectrum" if k[0] == "pattern" else "pattern",) + k[1:]
            pairs = [(abs(f[k][0] - f[k][1]), abs(f[other][0] - f[other][1])) for f in paired if other in f]
            closer = "%.0f %%" % (100.0 * statistics.mean(x < y for x, y in pairs)) if pairs else "-"
            print("  %-24s %+7.1f %% %6.1f %% %16s %11s %8s" % (
                "%s %s%s" % (k[0], k[2], " class %d" % (k[1] + 1) if s[1] == "two" else ""),
                100.0 * statistics.mean(errors), 100.0 * statistics.median(abs(e) for e in errors), cover, width,
                closer))
        print("  gains_model summed against the model's total: largest relative difference %.2g" %
              max(r["identity"] for r in ok))
        print("  gains_families summed against the families: largest relative difference %.2g" %
              max(r["gains_families"] for r in ok))
        agree = [r["against_reference"]["gain_branch"] for r in ok]
        print("  against this study's own account under the run's model: largest difference of log_intensity "
              "%.2g, gain_probability %.2g, class probability %.2g; the same gain branch for %d of %d families" % (
                  max(r["against_reference"]["log_intensity"] for r in ok),
                  max(r["against_reference"]["gain_probability"] for r in ok),
                  max(r["against_reference"]["class_probability"] for r in ok),
                  sum(a[0] for a in agree), sum(a[1] for a in agree)))
        for r in ok:
            if "unrooted" in r:
                u = r["unrooted"]
                print("  the tree unrooted (a basal trifurcation): " + (
                    "failed: " + u["failed"] if "failed" in u else
                    "largest difference from the rooted run's " + ", ".join(
                        "%s %.2g" % (k, v) for k, v in sorted(u["differences"].items())) +
                    "; from the study's account under its own model on the rooted tree %.2g" %
                    u["against_reference"]))
        plots = [r["plot"] for r in ok if "plot" in r]
        for p in plots:
            print("  tavrigen-plot: status %d, wrote %s%s" % (p["status"], ", ".join(p["figures"]) or "nothing",
                                                           "; " + p["message"] if p["status"] else ""))
    sys.stdout.flush()


def binaries(build):
    bins = {k: os.path.join(os.path.abspath(build), name)
            for k, name in (("tavrigen", "tavrigen"), ("prep", "tavrigen-prep"), ("plot", "tavrigen-plot"))}
    for path in bins.values():
        if not os.access(path, os.X_OK):
            sys.exit("%s is not an executable: give the build directory" % path)
    return bins


def study(bins, kinds, sizes, modes, sets, boot, jobs, seed):
    work = []
    for kind in kinds:
        for n in sizes:
            for own_scale in modes:
                setting = (n, kind, own_scale)
                for i in range(sets):
                    # the same data in both tree forms, so that the two are compared on each data set
                    data_seed = seed * 1000003 + sorted(FAMILIES).index(kind) * 1000000 + n * 1000 + i
                    work.append((bins, setting, data_seed, boot, i == 0))
    started = time.perf_counter()
    with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(run_data_set, work, chunksize=1))
    print("# families study: %d data sets per setting, -B %d for one class, %d jobs, %.0f s" % (
        sets, boot, jobs, time.perf_counter() - started))
    report(results)
    return results


def speed(bins, genomes, families, seed, keep=None):
    """10000 families on 1000 genomes through tavrigen -f -n -a on one core (the data kept in
    keep, when given, to time again by hand)."""
    directory = keep or tempfile.mkdtemp(prefix="famspeed_")
    os.makedirs(directory, exist_ok=True)
    try:
        theta, rho = 1700.0, 2.0
        rng = random.Random(seed)
        children, time_, root = sim.coalescent(genomes, rng)
        length = sim.branch_lengths(children, time_)
        drawn = sim.simulate_families(children, length, root, genomes, [(theta, rho)], rng)
        if len(drawn) < families:
            sys.exit("only %d families drawn: raise theta" % len(drawn))
        drawn = [drawn[i] for i in sorted(rng.sample(range(len(drawn)), families))]
        names = ["G%04d" % (v + 1) for v in range(genomes)]
        sim.write_presence_table(os.path.join(directory, "table.Rtab"), names,
                                 ["fam%05d" % (i + 1) for i in range(families)], drawn)
        scale = SUBSTITUTIONS / expected_height(genomes)
        with open(os.path.join(directory, "tree.nwk"), "w") as f:
            f.write(sim.newick_of_lengths(children, [x * scale for x in length], root, label=lambda v: names[v]) + "\n")
        subprocess.run([bins["prep"], "table.Rtab", "tree.nwk", "--out", "run"], cwd=directory, check=True,
                       capture_output=True)
        command = ["tree.nwk", "gfs.txt", str(genomes), "-f", "families.tsv", "-n", "-a", "-t", "%g" % theta,
                   "-r", "%g" % rho, "-j", "1"]
        pin = ["taskset", "-c", str(sorted(os.sched_getaffinity(0))[0])] if shutil.which("taskset") else []
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        started = time.perf_counter()
        p = subprocess.run(pin + [bins["tavrigen"]] + command, cwd=os.path.join(directory, "run"),
                           capture_output=True, text=True)
        wall = time.perf_counter() - started
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        print("speed: %d families on %d genomes, %s tavrigen %s: status %d, %.2f s wall, %.2f s processor" % (
            families, genomes, " ".join(pin), " ".join(command), p.returncode, wall, cpu))
        if p.returncode:
            print(p.stdout[-500:], p.stderr[-500:])
    finally:
        if not keep:
            shutil.rmtree(directory, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--sets", type=int, default=20, help="data sets per setting")
    parser.add_argument("--boot", type=int, default=200, help="-B of the one-class runs")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--seed", type=int, default=29)
    parser.add_argument("--only", choices=sorted(FAMILIES))
    parser.add_argument("--sizes", type=int, nargs="+", default=[30, 100])
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--speed", action="store_true")
    parser.add_argument("--genomes", type=int, default=1000)
    parser.add_argument("--families", type=int, default=10000)
    parser.add_argument("--keep", help="--speed: the directory to write the data into and keep")
    parser.add_argument("--make", nargs=3, metavar=("N", "SEED", "DIR"))
    parser.add_argument("--classes", choices=["one", "two"], default="one")
    parser.add_argument("--twice", type=float, default=0.0)
    parser.add_argument("--own-scale", action="store_true", help="--make: the tree in coalescent units (for -b)")
    args = parser.parse_args()
    if args.make:
        n, seed, directory = int(args.make[0]), int(args.make[1]), args.make[2]
        os.makedirs(directory, exist_ok=True)
        truth = make_data_set(n, ONE if args.classes == "one" else TWO, args.twice, seed, directory, args.own_scale)
        bins = binaries(args.build)
        subprocess.run([bins["prep"], "table.Rtab", "tree.nwk", "--out", "run"], cwd=directory, check=True)
        print("%d families in %s (truth.tsv beside the table)" % (len(truth["families"]), directory))
        return
    bins = binaries(args.build)
    if args.speed:
        speed(bins, args.genomes, args.families, args.seed, args.keep)
        return
    kinds = [args.only] if args.only else ["one", "two", "twice"]
    if args.quick:
        found = problems(study(bins, kinds, [30], [True], 2, 20, args.jobs, args.seed))
        for line in found:
            print("FAULT: " + line)
        sys.exit(1 if found else 0)
    study(bins, kinds, args.sizes, [True, False], args.sets, args.boot, args.jobs, args.seed)


if __name__ == "__main__":
    main()
