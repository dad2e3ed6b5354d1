#!/usr/bin/env python3
"""bench/two_class_study.py -- the tests given the tree (-G, -k 2) and the two-class fit on data
simulated with the truth known.

Usage: bench/two_class_study.py TAVRIGEN [--sets K] [--reps R] [--jobs J] [--seed S] [--only NAME]
       bench/two_class_study.py TAVRIGEN --make N SEED DIR [mixture|one]   (one data set, for trying)

NAME is one of one, mixture, accuracy, level, level-slow, wrong (the settings below).

Each data set is a Kingman coalescent tree of n genomes in coalescent units (kept as it is, -b)
and a spectrum drawn as the program's bootstrap draws it: independent Poisson counts with means
sum over classes c of theta_c / rho_c * S_k(rho_c), S the spectrum given the tree (computed here
by the simulator's recursion over the branches, examples/pangenome_simulation.py), plus a core of 50 in class n. Settings:
  - one class (theta 1000, rho 2) and the mixture of (theta 2000, rho 20) and (theta 200,
    rho 0.5), at n = 30: `-b -n -d -G R -k 2`; the rejection rates at the 5 % level of the
    goodness-of-fit test and of the test of one against two classes (type I error on one-class
    data, power on the mixture);
  - the mixture at n = 100: `-b -n -d -k 2 -G 0`; the median relative error of each class's theta
    and rho;
  - level: one class at n = 30, 100 and 300 with `-n -d -G R`, run both ways: with -b on the true
    tree, and as users run it (the tree's branch lengths in substitutions per site, the coalescent
    tree times 0.003, and the default scaling); the goodness-of-fit test's rejection rate at 5 %;
    level-slow the same for theta 150, rho 0.3;
  - wrong: one-class data at n = 30 given a wrong tree (two clades swapped; or every branch
    length off by a factor drawn from 0.5..1.5), `-b -n -d -G R -k 2`: how often -G rejects, the
    test of one against two rejects, Akaike's criterion prefers two classes, and the two-class fit
    warns (slow class at the search's edge, negative core) -- on the true tree as well, for
    comparison.
The rates are given with their binomial standard errors.
"""
import argparse
import concurrent.futures
import json
import math
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
import pangenome_simulation as sim  # noqa: E402

CORE = 50
ONE = [(1000.0, 2.0)]
SLOW = [(150.0, 0.3)]  # few genes, slow turnover: most classes hold a handful of genes
MIXTURE = [(2000.0, 20.0), (200.0, 0.5)]


def below(children, v):
    """The nodes of v's clade, v included."""
    out, stack = [], [v]
    while stack:
        x = stack.pop()
        out.append(x)
        stack.extend(children[x])
    return out


def tree_text(children, time, root, rng, tree="true", scale=1.0):
    """The tree as written for the program: the true one, or a wrong one (two clades swapped:
    two disjoint clades, at least one of two genomes or more, trade places, each keeping its own
    branch length; lengths: every branch length times a factor from 0.5..1.5), its branch
    lengths times scale."""
    children = [list(c) for c in children]
    parent = {c: v for v, cs in enumerate(children) for c in cs}
    length = sim.branch_lengths(children, time)
    if tree == "swapped":
        nodes = [v for v in range(len(time)) if v != root]
        while True:
            a, b = rng.sample(nodes, 2)
            if a in below(children, b) or b in below(children, a):
                continue
            if not children[a] and not children[b]:
                continue
            if parent[a] == parent[b]:
                continue
            break
        pa, pb = parent[a], parent[b]
        children[pa][children[pa].index(a)] = b
        children[pb][children[pb].index(b)] = a
    elif tree == "lengths":
        length = [x * rng.uniform(0.5, 1.5) for x in length]
    return sim.newick_of_lengths(children, [x * scale for x in length], root)


def make_data(n, classes, seed, directory, tree="true", scale=1.0):
    rng = random.Random(seed)
    children, time, root = sim.coalescent(n, rng)
    length = sim.branch_lengths(children, time)
    means = [0.0] * n
    for theta, rho in classes:
        s = sim.spectrum_on_tree(children, length, n, rho, root)
        for k in range(n):
            means[k] += theta / rho * s[k]
    counts = [sim.poisson(m, rng) for m in means]
    counts[-1] += CORE
    with open(os.path.join(directory, "tree.nwk"), "w") as f:
        f.write(tree_text(children, time, root, rng, tree, scale) + "\n")
    with open(os.path.join(directory, "gfs.txt"), "w") as f:
        f.write("\n".join(str(c) for c in counts) + "\n")


def run_one(job):
    """The results file of one data set (with the warnings the run printed), None on failure."""
    binary, n, classes, seed, options = job[:5]
    tree, scale = job[5] if len(job) > 5 else ("true", 1.0)
    directory = tempfile.mkdtemp(prefix="twoclass_")
    try:
        os.mkdir(os.path.join(directory, "sims"))
        make_data(n, classes, seed, directory, tree, scale)
        env = dict(os.environ, GSL_RNG_SEED=str(seed % 4294967291 + 1))
        scaling = ["-b"] if scale == 1.0 else []
        proc = subprocess.run([binary, "tree.nwk", "gfs.txt", str(n)] + scaling + ["-n", "-d"] + options,
                              cwd=directory, env=env, capture_output=True, text=True)
        if proc.returncode != 0:
            return None
        with open(os.path.join(directory, "tavrigen_results.json")) as f:
            result = json.load(f)
        result["warnings"] = [line for line in proc.stdout.splitlines() if line.startswith("WARNING")]
        return result
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def run_set(binary, n, classes, options, sets, seed, jobs, tree=("true", 1.0)):
    work = [(binary, n, classes, seed * 1000003 + i, options, tree) for i in range(sets)]
    with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as pool:
        return list(pool.map(run_one, work))


def rate(values):
    values = [v for v in values if v is not None and not math.isnan(v)]
    rejected = sum(1 for v in values if v <= 0.05)
    return rejected, len(values)


def share(hits, total):
    """hits of total as a percentage with its binomial standard error."""
    if total == 0:
        return "-"
    p = hits / total
    return "%d of %d (%.1f +- %.1f %%)" % (hits, total, 100.0 * p, 100.0 * math.sqrt(p * (1.0 - p) / total))


def level(args, classes, name):
    for n in (30, 100, 300):
        for mode, scale in (("-b, true tree", 1.0), ("substitutions, default scaling", 0.003)):
            results = run_set(args.binary, n, classes, ["-G", str(args.reps)], args.sets, args.seed + n, args.jobs,
                              ("true", scale))
            p = [r["goodness_of_fit"]["p_value"] if r and r["goodness_of_fit"]["ran"] else None for r in results]
            g, gn = rate(p)
            print("level, %s, n = %d, %s: goodness of fit rejects %s" % (name, n, mode, share(g, gn)))
            sys.stdout.flush()


def wrong_trees(args):
    for tree in ("true", "swapped", "lengths"):
        results = run_set(args.binary, 30, ONE, ["-G", str(args.reps), "-k", "2"], args.sets, args.seed + 3,
                          args.jobs, (tree, 1.0))
        fitted = [r for r in results if r and r["two_classes"]["fitted"] and r["goodness_of_fit"]["ran"]]
        g, gn = rate([r["goodness_of_fit"]["p_value"] for r in fitted])
        c, cn = rate([r["two_classes"]["class_test"]["p_value"] for r in fitted])
        aic = sum(1 for r in fitted if r["two_classes"]["aic"] < r["two_classes"]["one_class"]["aic"])
        edge = sum(1 for r in fitted if any("slower class" in w for w in r["warnings"]))
        negative = sum(1 for r in fitted if any("core of the two-class fit" in w for w in r["warnings"]))
        warned = sum(1 for r in fitted if any("slower class" in w or "core of the two-class fit" in w
                                             for w in r["warnings"]))
        print("wrong tree, n = 30, %-7s: goodness of fit rejects %s; one against two rejects %s; AIC prefers two "
              "in %s; warned %s (slow class at the edge %d, negative core %d)" % (
                  tree, share(g, gn), share(c, cn), share(aic, len(fitted)), share(warned, len(fitted)), edge,
                  negative))
        sys.stdout.flush()


def tests_at_30(args, name, classes):
    results = run_set(args.binary, 30, classes, ["-G", str(args.reps), "-k", "2"], args.sets, args.seed, args.jobs)
    gof = [r["goodness_of_fit"]["p_value"] if r and r["goodness_of_fit"]["ran"] else None for r in results]
    lrt = [r["two_classes"]["class_test"]["p_value"] if r and r["two_classes"]["fitted"] else None
           for r in results]
    deviance = [r["goodness_of_fit"]["deviance"] for r in results if r and r["goodness_of_fit"]["ran"]]
    g, gn = rate(gof)
    c, cn = rate(lrt)
    print("n = 30, %-9s: goodness of fit rejects %d of %d (%.1f %%), median deviance %.1f; "
          "one against two rejects %d of %d (%.1f %%)" % (name, g, gn, 100.0 * g / max(gn, 1),
                                                      statistics.median(deviance), c, cn, 100.0 * c / max(cn, 1)))
    sys.stdout.flush()


def accuracy_at_100(args):
    results = run_set(args.binary, 100, MIXTURE, ["-k", "2", "-G", "0"], args.sets, args.seed + 7, args.jobs)
    errors = {key: [] for key in ("theta1", "rho1", "theta2", "rho2")}
    for r in results:
        if not r or not r["two_classes"]["fitted"]:
            continue
        for c, (theta, rho) in enumerate(MIXTURE):
            got = r["two_classes"]["classes"][c]
            errors["theta%d" % (c + 1)].append(abs(got["theta"] - theta) / theta)
            errors["rho%d" % (c + 1)].append(abs(got["rho"] - rho) / rho)
    fitted = len(errors["theta1"])
    print("n = 100, mixture: %d of %d fitted; median relative error: %s" % (
        fitted, len(results), ", ".join("%s %.1f %%" % (k, 100.0 * statistics.median(v)) for k, v in errors.items())))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary")
    parser.add_argument("--sets", type=int, default=400)
    parser.add_argument("--reps", type=int, default=99)
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--seed", type=int, default=19)
    parser.add_argument("--only", choices=["one", "mixture", "accuracy", "level", "level-slow", "wrong"])
    parser.add_argument("--make", nargs="+")
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary)
    if args.make:
        n, seed, directory = int(args.make[0]), int(args.make[1]), args.make[2]
        kind = args.make[3] if len(args.make) > 3 else "mixture"
        make_data(n, MIXTURE if kind == "mixture" else ONE, seed, directory)
        return
    if args.only in (None, "one"):
        tests_at_30(args, "one class", ONE)
    if args.only in (None, "mixture"):
        tests_at_30(args, "mixture", MIXTURE)
    if args.only in (None, "accuracy"):
        accuracy_at_100(args)
    if args.only in (None, "level"):
        level(args, ONE, "theta 1000, rho 2")
    if args.only in (None, "level-slow"):
        level(args, SLOW, "theta 150, rho 0.3")
    if args.only in (None, "wrong"):
        wrong_trees(args)


if __name__ == "__main__":
    main()
