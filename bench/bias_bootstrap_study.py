#!/usr/bin/env python3
"""bench/bias_bootstrap_study.py -- coverage of the -B intervals of the fit under sampling bias
(-s -n) on data simulated from the sampling-bias model itself, with the truth known.

Usage: bench/bias_bootstrap_study.py TAVRIGEN [--sets K] [--boot B] [--jobs J] [--seed S]

Each data set is a Kingman coalescent tree of n genomes in coalescent units, whose leaf branches
are all lengthened by one draw of the time in which 10000 lineages coalesce down to n (a sum of
exponential epochs of rates j(j-1)/2, j = n+1..10000), and a spectrum simulated on that tree gene
by gene by the simulator of examples/make_example.py, plus a fixed core in class n. tavrigen gets
the tree without the lengthening, as a user has it: in coalescent units with -b, and in
substitutions per site (times 0.003) with the default scaling. For every setting the script runs
`tavrigen TREE GFS N -s -n -q 1 -B B [-b]` on K data sets and counts how often each 95 % interval
under sampling bias holds the truth (genes per genome: theta/rho + core), with the median
half-width of each interval relative to the truth.
"""
import argparse
import concurrent.futures
import importlib.util
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("make_example", os.path.join(HERE, "..", "examples",
                                                                            "make_example.py"))
sim = importlib.util.module_from_spec(spec)
spec.loader.exec_module(sim)
spec2 = importlib.util.spec_from_file_location("fit_study", os.path.join(HERE, "fit_study.py"))
fit_study = importlib.util.module_from_spec(spec2)
spec2.loader.exec_module(fit_study)

POPULATION = 10000
QUANTITIES = ["theta", "rho", "core", "theta_over_rho", "genes_per_genome"]
SETTINGS = [  # n, theta, rho, core
    (10, 1000.0, 2.0, 1500),
    (10, 150.0, 0.3, 800),
    (20, 1000.0, 2.0, 1500),
]


def extension_time(n, rng):
    return sum(rng.expovariate(j * (j - 1) / 2.0) for j in range(n + 1, POPULATION + 1))


def make_data_set(n, theta, rho, core, seed, directory, scale):
    rng = random.Random(seed)
    tree = fit_study.coalescent_tree_text(n, rng)
    children, length, _ = sim.parse_newick(tree)
    extension = extension_time(n, rng)
    longer = list(length)
    for v, c in enumerate(children):
        if not c:
            longer[v] += extension
    counts = sim.simulate_spectrum(children, longer, n, theta, rho, rng)
    counts[n - 1] += core
    if scale != 1.0:
        children_text = tree
        # Branch lengths in substitutions: every length of the text times scale.
        out, i = [], 0
        while i < len(children_text):
            ch = children_text[i]
            if ch == ":":
                j = i + 1
                while j < len(children_text) and children_text[j] not in ",);":
                    j += 1
                out.append(":%.9f" % (float(children_text[i + 1:j]) * scale))
                i = j
            else:
                out.append(ch)
                i += 1
        tree = "".join(out)
    with open(os.path.join(directory, "tree.nwk"), "w") as f:
        f.write(tree + "\n")
    with open(os.path.join(directory, "gfs.txt"), "w") as f:
        f.write(" ".join(str(c) for c in counts) + "\n")


def bias_intervals(stdout):
    lines = stdout.splitlines()
    for i, line in enumerate(lines):
        if line.startswith("95 % bootstrap intervals under sampling bias"):
            rows = {}
            for row in lines[i + 2:i + 2 + len(QUANTITIES)]:
                name, est, lo, hi = row.split("\t")
                rows[name] = (float(est), float(lo), float(hi))
            return rows
    return None


def one(tavrigen, setting, seed, boot, fixed):
    n, theta, rho, core = setting
    d = tempfile.mkdtemp(prefix="tavrigen-bias-study-")
    try:
        os.mkdir(os.path.join(d, "sims"))
        make_data_set(n, theta, rho, core, seed, d, 1.0 if fixed else 0.003)
        env = dict(os.environ, GSL_RNG_TYPE="mt19937", GSL_RNG_SEED=str(seed % 100000 + 1), LC_ALL="C")
        args = [tavrigen, "tree.nwk", "gfs.txt", str(n), "-s", "-n", "-q", "1", "-B", str(boot), "-j", "1"]
        if fixed:
            args.append("-b")
        p = subprocess.run(args, cwd=d, env=env, capture_output=True, text=True)
        return bias_intervals(p.stdout)
    finally:
        shutil.rmtree(d, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tavrigen")
    ap.add_argument("--sets", type=int, default=100)
    ap.add_argument("--boot", type=int, default=100)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    print("setting | mode | sets | " + " | ".join("%s covered (half-width)" % q for q in QUANTITIES))
    for setting in SETTINGS:
        n, theta, rho, core = setting
        truth = {"theta": theta, "rho": rho, "core": core, "theta_over_rho": theta / rho,
                 "genes_per_genome": theta / rho + core}
        for fixed in (True, False):
            seeds = [a.seed * 1000003 + 7919 * i + n for i in range(a.sets)]
            with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
                results = list(pool.map(lambda s: one(a.tavrigen, setting, s, a.boot, fixed), seeds))
            got = [r for r in results if r]
            cells = []
            for q in QUANTITIES:
                hit = sum(1 for r in got if r[q][1] <= truth[q] <= r[q][2])
                half = statistics.median((r[q][2] - r[q][1]) / 2.0 / abs(truth[q]) for r in got) if got else 0.0
                cells.append("%d %% (%.1f %%)" % (round(100.0 * hit / max(len(got), 1)), 100.0 * half))
            print("n %d, theta %g, rho %g, core %d | %s | %d | %s" % (
                n, theta, rho, core, "-b" if fixed else "default", len(got), " | ".join(cells)))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
