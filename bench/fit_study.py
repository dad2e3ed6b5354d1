#!/usr/bin/env python3
"""bench/fit_study.py -- how well tavrigen's fit and its bootstrap intervals do on data simulated
from the model itself, with the truth known.

Usage: bench/fit_study.py TAVRIGEN [--sets K] [--boot B] [--jobs J] [--seed S]
       bench/fit_study.py TAVRIGEN --cost                             (-B 1000 against a plain run)
       bench/fit_study.py TAVRIGEN --make N THETA RHO CORE SEED DIR   (one data set, for trying)

Each data set is a Kingman coalescent tree of n genomes in coalescent units (kept as it is, -b)
and a spectrum simulated on it gene by gene, by the simulator of examples/make_example.py (the
root holds Poisson(theta/rho) genes, genes are gained at rate theta/2 along the branches and
lost at rate rho/2 each, a fixed core is added to class n). For every setting of n, theta, rho
and core the script runs `tavrigen TREE GFS N -b -n -d -B B` on K data sets and measures:
  - failures: runs that leave theta and rho unestimated or end with a non-zero status (apart:
    fits whose simplex reached its iteration cap, and data whose likelihood has no maximum);
  - distance to the best likelihood: the run's log-likelihood against the best found by a
    dense scan of the profile likelihood (rho on a fine log grid, theta at its closed-form
    best for each rho, refined by golden sections), on the same tree;
  - coverage: how often each 95 % interval of tavrigen_intervals.txt holds the truth.
"""
import argparse
import concurrent.futures
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))
import pangenome_simulation as sim  # noqa: E402


def coalescent_tree_text(n, rng):
    """Newick text of a Kingman coalescent tree of n leaves in coalescent units."""
    return sim.newick(*sim.coalescent(n, rng))


def make_data_set(n, theta, rho, core, seed, directory):
    """Writes tree.nwk and gfs.txt into directory; returns the tree's (children, length)."""
    rng = random.Random(seed)
    tree = coalescent_tree_text(n, rng)
    children, length, _ = sim.parse_newick(tree)
    counts = sim.simulate_spectrum(children, length, n, theta, rho, rng)
    counts[n - 1] += core
    with open(os.path.join(directory, "tree.nwk"), "w") as f:
        f.write(tree + "\n")
    with open(os.path.join(directory, "gfs.txt"), "w") as f:
        f.write(" ".join(str(c) for c in counts) + "\n")
    return children, length, counts


def spectrum_on_tree(children, length, n, rho):
    """The spectrum given the tree per unit of theta/rho, in double precision, from the Newick
    root (the model is stationary, so the rooting does not change it)."""
    order = [0]
    for v in order:
        order.extend(children[v])
    at = {}
    total = [0.0] * (n + 1)
    for v in reversed(order):
        if not children[v]:
            d = [0.0, 1.0]
        else:
            d = [1.0]
            for c in children[v]:
                e = math.exp(-rho * length[c] / 2.0)
                side = [e * x for x in at[c]]
                side[0] += 1.0 - e
                out = [0.0] * (len(d) + len(side) - 1)
                for i, a in enumerate(d):
                    if a == 0.0:
                        continue
                    for j, b in enumerate(side):
                        out[i + j] += a * b
                d = out
        at[v] = d
        w = 1.0 if v == 0 else 1.0 - math.exp(-rho * length[v] / 2.0)
        for k in range(1, len(d)):
            total[k] += w * d[k]
    return total[1:]


def log_likelihood(obs, shape, theta, rho, classes):
    ll = 0.0
    for k in range(classes):
        mu = theta * shape[k] / rho
        if obs[k] == 0:
            ll -= mu
        elif mu <= 0.0:
            return -math.inf
        else:
            ll += obs[k] * math.log(mu) - mu - math.lgamma(obs[k] + 1.0)
    return ll


def profile(children, length, n, obs, rho, classes):
    shape = spectrum_on_tree(children, length, n, rho)
    unit = sum(shape[:classes]) / rho
    if unit <= 0.0:
        return -math.inf, math.nan
    theta = sum(obs[:classes]) / unit
    return log_likelihood(obs, shape, theta, rho, classes), theta


def best_log_likelihood(children, length, n, obs, classes):
    """The best log-likelihood by a dense scan of the profile over rho (1e-3 to 1e4, 141 points
    on the log scale), the best grid points refined by golden sections."""
    grid = [10.0 ** (-3.0 + 0.05 * i) for i in range(141)]
    values = [profile(children, length, n, obs, r, classes)[0] for r in grid]
    best = max(values)
    order = sorted(range(len(grid)), key=lambda i: -values[i])[:3]
    for i in order:
        a = math.log(grid[max(i - 1, 0)])
        b = math.log(grid[min(i + 1, len(grid) - 1)])
        g = (math.sqrt(5.0) - 1.0) / 2.0
        for _ in range(40):
            c = b - g * (b - a)
            d = a + g * (b - a)
            fc = profile(children, length, n, obs, math.exp(c), classes)[0]
            fd = profile(children, length, n, obs, math.exp(d), classes)[0]
            best = max(best, fc, fd)
            if fc > fd:
                b = d
            else:
                a = c
    return best


def run_tavrigen(binary, directory, n, boot):
    args = [binary, "tree.nwk", "gfs.txt", str(n), "-b", "-n", "-d"]
    if boot:
        args += ["-B", str(boot)]
    p = subprocess.run(args, cwd=directory, capture_output=True, text=True, timeout=3600)
    out = p.stdout
    result = {"status": p.returncode, "failed": "not estimated" in out or p.returncode != 0,
              "capped": "minimizer did not converge" in out, "edge": "has no maximum" in out,
              "replaced": "A wider search" in out}
    with open(os.path.join(directory, "tavrigen_estimatedparameters.txt")) as f:
        fields = f.read().split("\t")
    try:
        result["theta"], result["rho"], result["core"] = (float(x) for x in fields)
    except ValueError:
        result["theta"] = result["rho"] = result["core"] = math.nan
        result["failed"] = True
    if boot:
        result["intervals"] = {}
        with open(os.path.join(directory, "tavrigen_intervals.txt")) as f:
            for line in f.readlines()[1:]:
                name, est, lo, hi = line.split("\t")
                result["intervals"][name] = (float(lo), float(hi))
    return result


def one_data_set(job):
    binary, n, theta, rho, core, seed, boot = job
    directory = tempfile.mkdtemp(prefix="tavrigen-study-")
    try:
        children, length, counts = make_data_set(n, theta, rho, core, seed, directory)
        r = run_tavrigen(binary, directory, n, boot)
    finally:
        shutil.rmtree(directory)
    classes = n - 1
    if math.isfinite(r["theta"]) and r["theta"] > 0 and r["rho"] > 0:
        shape = spectrum_on_tree(children, length, n, r["rho"])
        r["loglik"] = log_likelihood(counts, shape, r["theta"], r["rho"], classes)
    else:
        r["loglik"] = -math.inf
    r["best"] = best_log_likelihood(children, length, n, counts, classes)
    truth = {"theta": theta, "rho": rho, "core": core, "theta_over_rho": theta / rho,
             "genes_per_genome": theta / rho + core}
    if boot:
        r["covered"] = {q: lo <= truth[q] <= hi for q, (lo, hi) in r["intervals"].items()}
    r["setting"] = (n, theta, rho, core)
    r["theta_error"] = r["theta"] / theta - 1.0
    r["rho_error"] = r["rho"] / rho - 1.0
    return r


def cost(binary, seed):
    """Seconds of a plain `-b -n -d` run and of the same run with -B 1000, n = 100, theta 1000,
    rho 2, core 1000, the best of three runs each."""
    import time
    for k in range(5):
        directory = tempfile.mkdtemp(prefix="tavrigen-cost-")
        try:
            make_data_set(100, 1000.0, 2.0, 1000, seed * 7919 + k, directory)
            times = []
            for extra in ([], ["-B", "1000"]):
                best = math.inf
                for _ in range(3):
                    t = time.perf_counter()
                    subprocess.run([binary, "tree.nwk", "gfs.txt", "100", "-b", "-n", "-d"] + extra, cwd=directory,
                                   capture_output=True, check=True)
                    best = min(best, time.perf_counter() - t)
                times.append(best)
            print("data set %d: plain %.4f s, -B 1000 %.4f s, ratio %.1f" % (k, times[0], times[1],
                                                                             times[1] / times[0]))
        finally:
            shutil.rmtree(directory)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--sets", type=int, default=20, help="data sets per setting")
    ap.add_argument("--boot", type=int, default=200, help="bootstrap data sets per run (n 30 and 100)")
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--make", nargs=6, metavar=("N", "THETA", "RHO", "CORE", "SEED", "DIR"))
    ap.add_argument("--cost", action="store_true",
                    help="only time -B 1000 against a plain -n run at n = 100 (one core, 5 data sets)")
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    if args.make:
        n, theta, rho, core, seed, directory = args.make
        os.makedirs(directory, exist_ok=True)
        make_data_set(int(n), float(theta), float(rho), int(core), int(seed), directory)
        return
    if args.cost:
        cost(binary, args.seed)
        return
    jobs = []
    seed = args.seed * 1000003
    for n in (10, 30, 100):
        for rho in (0.5, 2.0, 20.0):
            for theta in (500.0, 3000.0):
                for core in (0, 1000):
                    for _ in range(args.sets):
                        seed += 1
                        jobs.append((binary, n, theta, rho, core, seed, args.boot if n >= 30 else 0))
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(one_data_set, jobs, chunksize=1))

    print("setting (n theta rho core)  sets  failures  capped  replaced  max_gap  median|theta err|  "
          "median|rho err|  coverage theta rho core theta/rho genes")
    settings = sorted(set(r["setting"] for r in results))
    quantities = ("theta", "rho", "core", "theta_over_rho", "genes_per_genome")
    total_cover = {q: [0, 0] for q in quantities}
    by_n = {}
    worst = 0.0
    failures = 0
    negative = 0
    for s in settings:
        rs = [r for r in results if r["setting"] == s]
        fail = sum(1 for r in rs if r["failed"] or not math.isfinite(r["loglik"]))
        capped = sum(1 for r in rs if r["capped"])
        edges = sum(1 for r in rs if r["edge"])
        failures += fail
        negative += sum(1 for r in rs if not (r["theta"] > 0 and r["rho"] > 0))
        gaps = [r["best"] - r["loglik"] for r in rs]
        gap = max(gaps)
        worst = max(worst, gap)
        te = sorted(abs(r["theta_error"]) for r in rs)[len(rs) // 2]
        re_ = sorted(abs(r["rho_error"]) for r in rs)[len(rs) // 2]
        cover = ""
        if "covered" in rs[0]:
            for q in quantities:
                c = sum(1 for r in rs if r["covered"][q])
                total_cover[q][0] += c
                total_cover[q][1] += len(rs)
                by_n.setdefault(s[0], {}).setdefault(q, [0, 0])
                by_n[s[0]][q][0] += c
                by_n[s[0]][q][1] += len(rs)
                cover += " %5.2f" % (c / len(rs))
        print("%4d %6g %5g %5d  %5d  %8d  %6d  %8d  %7.3f  %8.4f  %8.4f %s%s" % (
            s[0], s[1], s[2], s[3], len(rs), fail, capped, sum(1 for r in rs if r["replaced"]), gap, te, re_, cover,
            "  (%d without a maximum)" % edges if edges else ""))
    print("data sets: %d, failures: %d, theta or rho not positive: %d, largest distance to the best "
          "log-likelihood: %.3f" % (len(results), failures, negative, worst))
    for n in sorted(by_n):
        print("coverage at n = %d: " % n + ", ".join(
            "%s %.3f (%d)" % (q, c / t, t) for q, (c, t) in by_n[n].items()))
    if total_cover["theta"][1]:
        print("coverage overall: " + ", ".join(
            "%s %.3f" % (q, c / t) for q, (c, t) in total_cover.items()))


if __name__ == "__main__":
    main()
