#!/usr/bin/env python3
"""bench/fit_study.py -- how well tavrigen's fit and its bootstrap intervals do on data simulated
from the model itself, with the truth known.

Usage: bench/fit_study.py TAVRIGEN [--sets K] [--boot B] [--jobs J] [--seed S]
       bench/fit_study.py TAVRIGEN --coverage [--sets K] [--boot B] [--jobs J]   (as users run it)
       bench/fit_study.py TAVRIGEN --no-maximum [--sets K] [--jobs J]            (rho = 0.1)
       bench/fit_study.py TAVRIGEN --cost                             (-B 1000 against a plain run)
       bench/fit_study.py TAVRIGEN --make N THETA RHO CORE SEED DIR   (one data set, for trying)

--coverage: for n = 10, 30, 100 and the settings theta 2500, rho 5, core 1500 and theta 150,
rho 0.3, core 800, K data sets each (a Kingman coalescent tree, class counts drawn as independent
Poisson counts with means theta/rho times the tree's spectrum, in double precision, plus the
core), each run twice with -n -d -B B: as a user runs it, on the tree in substitutions per site
(the true tree times 0.003) with the default scaling, and with -b on the true tree. Coverage of
the 95 % intervals of theta, rho, core, theta/rho, genes per genome (and the tree's height in
coalescent units with the default scaling), with standard errors, and median half-widths in
both modes. A run without the interval counts as not covered.

--no-maximum: at rho = 0.1 (theta 20, 50, 150, core 1500, n = 10, 30, 100; K data sets each) the
data sets whose profile likelihood has no maximum at a positive rho (the profile at rho = 1e-6
within 1e-3 of the best of a dense scan), against the runs that say so (-b -n -d on the true
tree): flagged, missed, flagged with a maximum, and the largest distance to the best
log-likelihood of a run with a positive estimate and no warning.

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
    shape = sim.spectrum_on_tree(children, length, n, rho)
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
        shape = sim.spectrum_on_tree(children, length, n, r["rho"])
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


# The coverage study: the settings, trees in substitutions per site as the true coalescent tree
# times SUBSTITUTIONS, and the quantities whose intervals are checked.
COVERAGE_SETTINGS = ((2500.0, 5.0, 1500), (150.0, 0.3, 800))
COVERAGE_N = (10, 30, 100)
SUBSTITUTIONS = 0.003
COVERED = ("theta", "rho", "core", "theta_over_rho", "genes_per_genome", "tree_height")


def newick_of(children, length, label, scale, node=0):
    """Newick text of a parsed tree with every length times scale (nine significant digits)."""
    if not children[node]:
        return str(label[node])
    inner = ",".join("%s:%.9g" % (newick_of(children, length, label, scale, c), length[c] * scale)
                     for c in children[node])
    return "(%s)" % inner + (";" if node == 0 else "")


def tree_height(children, length):
    """The root's height above the leaves of an ultrametric tree (the first leaf's depth)."""
    node, depth = 0, 0.0
    while children[node]:
        node = children[node][0]
        depth += length[node]
    return depth


def poisson_spectrum(children, length, n, theta, rho, core, rng):
    """Class counts of the model given the tree: independent Poisson counts with means
    theta/rho times the tree spectrum (the same law as gene by gene), plus the core."""
    shape = sim.spectrum_on_tree(children, length, n, rho)
    counts = [sim.poisson(theta * shape[k] / rho, rng) for k in range(n)]
    counts[n - 1] += core
    return counts


def run_for_intervals(binary, directory, tree_file, n, boot, own_scale):
    """One run with -B: the flag of no maximum, the parameter file's fields and the intervals."""
    args = [binary, tree_file, "gfs.txt", str(n), "-n", "-d", "-B", str(boot)] + (["-b"] if own_scale else [])
    p = subprocess.run(args, cwd=directory, capture_output=True, text=True, timeout=3600)
    out = {"status": p.returncode, "edge": "has no maximum" in p.stdout, "intervals": {}}
    try:
        with open(os.path.join(directory, "tavrigen_intervals.txt")) as f:
            for line in f.readlines()[1:]:
                name, _, lo, hi = line.split("\t")
                out["intervals"][name] = (float(lo), float(hi))
    except OSError:
        pass
    return out


def coverage_data_set(job):
    """A data set of a coverage setting, run as a user runs it (tree in substitutions, default
    scaling) and with -b on the true tree."""
    binary, n, theta, rho, core, seed, boot = job
    rng = random.Random(seed)
    children, length, label = sim.parse_newick(coalescent_tree_text(n, rng))
    counts = poisson_spectrum(children, length, n, theta, rho, core, rng)
    truth = {"theta": theta, "rho": rho, "core": core, "theta_over_rho": theta / rho,
             "genes_per_genome": theta / rho + core, "tree_height": tree_height(children, length)}
    directory = tempfile.mkdtemp(prefix="tavrigen-coverage-")
    try:
        with open(os.path.join(directory, "gfs.txt"), "w") as f:
            f.write(" ".join(str(c) for c in counts) + "\n")
        with open(os.path.join(directory, "true.nwk"), "w") as f:
            f.write(newick_of(children, length, label, 1.0) + "\n")
        with open(os.path.join(directory, "substitutions.nwk"), "w") as f:
            f.write(newick_of(children, length, label, SUBSTITUTIONS) + "\n")
        os.mkdir(os.path.join(directory, "sims"))
        modes = {"default": run_for_intervals(binary, directory, "substitutions.nwk", n, boot, False),
                 "-b": run_for_intervals(binary, directory, "true.nwk", n, boot, True)}
    finally:
        shutil.rmtree(directory)
    for m in modes.values():
        m["covered"] = {q: lo <= truth[q] <= hi for q, (lo, hi) in m["intervals"].items()}
        m["half_width"] = {q: (hi - lo) / 2.0 for q, (lo, hi) in m["intervals"].items()}
    return {"setting": (n, theta, rho, core), "modes": modes}


def rate_text(hits, total):
    """hits/total as a percentage with its standard error."""
    if total == 0:
        return "-"
    p = hits / total
    return "%.1f +- %.1f" % (100.0 * p, 100.0 * math.sqrt(p * (1.0 - p) / total))


def coverage_study(binary, sets, boot, jobs, seed):
    tasks = []
    seed = seed * 1000003 + 7
    for n in COVERAGE_N:
        for theta, rho, core in COVERAGE_SETTINGS:
            for _ in range(sets):
                seed += 1
                tasks.append((binary, n, theta, rho, core, seed, boot))
    with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(coverage_data_set, tasks, chunksize=1))
    print("coverage of the 95 %% intervals (%%, +- one standard error), %d data sets per setting, -B %d"
          % (sets, boot))
    print("| setting | n | mode | " + " | ".join(COVERED) + " | no maximum |")
    print("|---|---|---|" + "---|" * (len(COVERED) + 1))
    widths = []
    for n in COVERAGE_N:
        for theta, rho, core in COVERAGE_SETTINGS:
            rs = [r for r in results if r["setting"] == (n, theta, rho, core)]
            for mode in ("default", "-b"):
                ms = [r["modes"][mode] for r in rs]
                cells = []
                for q in COVERED:
                    have = [m for m in ms if q in m["covered"]]
                    # A data set without the interval (a failed run) counts as not covered.
                    hits = sum(1 for m in have if m["covered"][q])
                    cells.append(rate_text(hits, len(ms)) if have else "-")
                    hw = sorted(m["half_width"][q] for m in have)
                    if hw:
                        widths.append((theta, rho, core, n, mode, q, hw[len(hw) // 2]))
                print("| theta %g rho %g core %d | %d | %s | %s | %d |" % (
                    theta, rho, core, n, mode, " | ".join(cells), sum(1 for m in ms if m["edge"])))
    print("median half-widths")
    print("| setting | n | quantity | default | -b |")
    print("|---|---|---|---|---|")
    keyed = {(w[0], w[1], w[2], w[3], w[5], w[4]): w[6] for w in widths}
    for n in COVERAGE_N:
        for theta, rho, core in COVERAGE_SETTINGS:
            for q in COVERED:
                a = keyed.get((theta, rho, core, n, q, "default"))
                b = keyed.get((theta, rho, core, n, q, "-b"))
                print("| theta %g rho %g core %d | %d | %s | %s | %s |" % (
                    theta, rho, core, n, q, "%.4g" % a if a is not None else "-",
                    "%.4g" % b if b is not None else "-"))


# The no-maximum study: rho = 0.1, where the profile likelihood of some data sets rises all the
# way to rho = 0.
NO_MAXIMUM_SETTINGS = ((20.0, 0.1, 1500), (50.0, 0.1, 1500), (150.0, 0.1, 1500))
TINY_RHO = 1e-6


def no_maximum_data_set(job):
    binary, n, theta, rho, core, seed = job
    rng = random.Random(seed)
    children, length, label = sim.parse_newick(coalescent_tree_text(n, rng))
    counts = poisson_spectrum(children, length, n, theta, rho, core, rng)
    directory = tempfile.mkdtemp(prefix="tavrigen-nomax-")
    try:
        with open(os.path.join(directory, "gfs.txt"), "w") as f:
            f.write(" ".join(str(c) for c in counts) + "\n")
        with open(os.path.join(directory, "tree.nwk"), "w") as f:
            f.write(newick_of(children, length, label, 1.0) + "\n")
        r = run_tavrigen(binary, directory, n, 0)
    finally:
        shutil.rmtree(directory)
    classes = n - 1
    at_tiny = profile(children, length, n, counts, TINY_RHO, classes)[0]
    best = max(best_log_likelihood(children, length, n, counts, classes), at_tiny)
    r["no_maximum"] = at_tiny >= best - 1e-3
    r["gap"] = math.nan
    if math.isfinite(r["theta"]) and r["theta"] > 0 and r["rho"] > 0:
        shape = sim.spectrum_on_tree(children, length, n, r["rho"])
        r["gap"] = best - log_likelihood(counts, shape, r["theta"], r["rho"], classes)
    r["setting"] = (n, theta, rho, core)
    r["core_error"] = r["core"] - core
    return r


def no_maximum_study(binary, sets, jobs, seed):
    tasks = []
    seed = seed * 1000003 + 11
    for n in COVERAGE_N:
        for theta, rho, core in NO_MAXIMUM_SETTINGS:
            for _ in range(sets):
                seed += 1
                tasks.append((binary, n, theta, rho, core, seed))
    with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(no_maximum_data_set, tasks, chunksize=1))
    print("no maximum at a positive rho (profile at rho = %g within 1e-3 of the best), -b on the true tree"
          % TINY_RHO)
    print("| setting | n | data sets | no maximum | flagged | missed | flagged with a maximum | "
          "largest gap unflagged |")
    print("|---|---|---|---|---|---|---|---|")
    for n in COVERAGE_N:
        for theta, rho, core in NO_MAXIMUM_SETTINGS:
            rs = [r for r in results if r["setting"] == (n, theta, rho, core)]
            nomax = [r for r in rs if r["no_maximum"]]
            gaps = [r["gap"] for r in rs if not r["edge"] and math.isfinite(r["gap"])]
            print("| theta %g rho %g core %d | %d | %d | %d | %d | %d | %d | %.3f |" % (
                theta, rho, core, n, len(rs), len(nomax), sum(1 for r in rs if r["edge"]),
                sum(1 for r in nomax if not r["edge"]), sum(1 for r in rs if r["edge"] and not r["no_maximum"]),
                max(gaps) if gaps else math.nan))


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
    ap.add_argument("--coverage", action="store_true",
                    help="coverage and half-widths as users run it and with -b (n 10, 30, 100)")
    ap.add_argument("--no-maximum", action="store_true",
                    help="detection of likelihoods without a maximum at a positive rho (rho 0.1)")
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
    if args.coverage:
        coverage_study(binary, args.sets, args.boot, args.jobs, args.seed)
        return
    if args.no_maximum:
        no_maximum_study(binary, args.sets, args.jobs, args.seed)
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
