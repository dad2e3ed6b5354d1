#!/usr/bin/env python3
"""bench/two_class_study.py -- the tests given the tree (-G, -k 2) and the two-class fit on data
simulated with the truth known.

Usage: bench/two_class_study.py TAVRIGEN [--sets K] [--reps R] [--jobs J] [--seed S] [--only NAME]
       bench/two_class_study.py TAVRIGEN --make N SEED DIR [mixture|one]   (one data set, for trying)

Each data set is a Kingman coalescent tree of n genomes in coalescent units (kept as it is, -b)
and a spectrum drawn as the program's bootstrap draws it: independent Poisson counts with means
sum over classes c of theta_c / rho_c * S_k(rho_c), S the spectrum given the tree (computed here
by its own recursion over the branches), plus a core of 50 in class n. Settings:
  - one class (theta 1000, rho 2) and the mixture of (theta 2000, rho 20) and (theta 200,
    rho 0.5), at n = 30: `-b -n -d -G R -k 2`; the rejection rates at the 5 % level of the
    goodness-of-fit test and of the test of one against two classes (type I error on one-class
    data, power on the mixture);
  - the mixture at n = 100: `-b -n -d -k 2 -G 0`; the median relative error of each class's theta
    and rho.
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
MIXTURE = [(2000.0, 20.0), (200.0, 0.5)]


def tree_spectrum(n, children, time, root, rho):
    """Expected genes in k genomes (k = 1..n) per unit of theta/rho, by the recursion over nodes:
    a gene at node v reaches j leaves with probability q_v(j); genes arise on the branch above c
    and reach c in expected number theta/rho (1 - exp(-rho L/2)), the root holds theta/rho."""
    q = {}
    order = sorted(range(len(time)), key=lambda v: time[v])
    spectrum = [0.0] * (n + 1)
    for v in order:
        if not children[v]:
            q[v] = [0.0, 1.0]
            continue
        dist = None
        for c in children[v]:
            keep = math.exp(-rho * (time[v] - time[c]) / 2.0)
            b = [keep * x for x in q[c]]
            b[0] += 1.0 - keep
            gained = 1.0 - keep
            for j in range(1, len(q[c])):
                spectrum[j] += gained * q[c][j]
            if dist is None:
                dist = b
            else:
                out = [0.0] * (len(dist) + len(b) - 1)
                for i, x in enumerate(dist):
                    if x:
                        for j, y in enumerate(b):
                            out[i + j] += x * y
                dist = out
        q[v] = dist
    for j in range(1, len(q[root])):
        spectrum[j] += q[root][j]
    return spectrum[1:]


def make_data(n, classes, seed, directory):
    rng = random.Random(seed)
    children, time, root = sim.coalescent(n, rng)
    newick = sim.newick(children, time, root, digits=10)
    means = [0.0] * n
    for theta, rho in classes:
        s = tree_spectrum(n, children, time, root, rho)
        for k in range(n):
            means[k] += theta / rho * s[k]
    counts = [sim.poisson(m, rng) for m in means]
    counts[-1] += CORE
    with open(os.path.join(directory, "tree.nwk"), "w") as f:
        f.write(newick + "\n")
    with open(os.path.join(directory, "gfs.txt"), "w") as f:
        f.write("\n".join(str(c) for c in counts) + "\n")


def run_one(job):
    binary, n, classes, seed, options = job
    directory = tempfile.mkdtemp(prefix="twoclass_")
    try:
        os.mkdir(os.path.join(directory, "sims"))
        make_data(n, classes, seed, directory)
        env = dict(os.environ, GSL_RNG_SEED=str(seed % 4294967291 + 1))
        proc = subprocess.run([binary, "tree.nwk", "gfs.txt", str(n), "-b", "-n", "-d"] + options, cwd=directory,
                              env=env, capture_output=True, text=True)
        if proc.returncode != 0:
            return None
        with open(os.path.join(directory, "tavrigen_results.json")) as f:
            return json.load(f)
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def run_set(binary, n, classes, options, sets, seed, jobs):
    work = [(binary, n, classes, seed * 1000003 + i, options) for i in range(sets)]
    with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as pool:
        return list(pool.map(run_one, work))


def rate(values):
    values = [v for v in values if v is not None and not math.isnan(v)]
    rejected = sum(1 for v in values if v <= 0.05)
    return rejected, len(values)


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
    parser.add_argument("--only", choices=["one", "mixture", "accuracy"])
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


if __name__ == "__main__":
    main()
