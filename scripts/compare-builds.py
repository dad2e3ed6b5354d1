#!/usr/bin/env python3
"""scripts/compare-builds.py -- runs two tavrigen binaries on the same random cases and
reports every difference in standard output, standard error, exit status or files written.

Usage: scripts/compare-builds.py OLD_BINARY NEW_BINARY [CASES] [SEED]

COMPARE_IGNORE=FILE,FILE... leaves files out of the comparison that only the new binary writes
(a new result file); COMPARE_NEW_JSON_KEYS=KEY,KEY... leaves out the fields of
tavrigen_results.json of those names that only the new binary writes (a new field, at any
depth); COMPARE_SHOW=1 prints the first lines of every difference in standard output;
COMPARE_ADD="OPTIONS" adds options to every case (both builds), e.g. "-j 3";
COMPARE_SIZES=N,N,... draws the number of genomes from these instead.

Each case is a random tree (coalescent times, random topology, sometimes odd branch lengths),
a spectrum (random counts, sometimes zeros, huge values or too few/many numbers) and a random
set of options, run in a fresh working directory with sims/. Used to prove that a change of the
code leaves every output byte as it was. The record tavrigen_inputs.txt, which older builds do
not write, is left out of the comparison; tavrigen_results.json is compared when both builds
write it, and left out when only one does.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

RESULTS_JSON = "tavrigen_results.json"


def random_tree(rng, n):
    # (text, height) of each lineage; merged at coalescent times.
    lineages = [(str(i), 0.0) for i in range(n)]
    t = 0.0
    while len(lineages) > 1:
        k = len(lineages)
        t += rng.expovariate(k * (k - 1) / 2.0)
        a = lineages.pop(rng.randrange(len(lineages)))
        b = lineages.pop(rng.randrange(len(lineages)))
        text = "(%s:%s,%s:%s)" % (a[0], fmt(rng, t - a[1]), b[0], fmt(rng, t - b[1]))
        lineages.append((text, t))
    return lineages[0][0] + ";"


def fmt(rng, x):
    r = rng.random()
    if r < 0.05:
        return "0"
    if r < 0.1:
        return "%.3e" % (x * 1e-3)
    return "%.6f" % x


def random_spectrum(rng, n):
    r = rng.random()
    scale = rng.choice([1, 10, 100, 1000, 1e5])
    values = [int(rng.expovariate(1.0) * scale / (k + 1)) for k in range(n)]
    values[-1] = int(rng.random() * scale * 3)
    if r < 0.05:
        values = [0] * n
    elif r < 0.1:
        values = values[: max(1, n - 2)]
    elif r < 0.15:
        values = values + [5, 7]
    elif r < 0.2:
        values = [float(v) + 0.5 for v in values]
    return " ".join(str(v) for v in values) + "\n"


def random_options(rng, n):
    opts = []
    if rng.random() < 0.3:
        opts += ["-q", str(rng.choice([0, 1, 5, 20, 150]))]
    else:
        opts += ["-q", "30"]
    for flag, p in [("-n", 0.3), ("-b", 0.2), ("-z", 0.2), ("-d", 0.2), ("-p", 0.05)]:
        if rng.random() < p:
            opts.append(flag)
    if n <= 9 and rng.random() < 0.25:
        opts.append("-s")
    if rng.random() < 0.15:
        opts += ["-t", "%.2f" % rng.uniform(10, 3000), "-r", "%.3f" % rng.uniform(0.05, 20), "-c",
                 "%.1f" % rng.uniform(0, 2000)]
        if rng.random() < 0.3:
            opts.append("-a")
    if rng.random() < 0.15:
        opts += ["-g", "%.3f" % rng.choice([0.5, 1.0, 2.5, 100.0])]
    return opts


def run(binary, workdir, args, env):
    p = subprocess.run([binary] + args, cwd=workdir, capture_output=True, env=env, timeout=600)
    files = {}
    for root, _, names in os.walk(workdir):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, workdir)] = f.read()
    return p.returncode, p.stdout, p.stderr, files


def parsed_results(text, new_keys=(), old=None):
    """The results file as a structure that keeps every number as it is written (text) and the
    order of the fields, without the fields in new_keys that old lacks (a new field, at any
    depth); the text itself where it is no JSON."""
    import json

    def strip(o, n):
        if isinstance(n, dict):
            return [(k, strip(o.get(k) if isinstance(o, dict) else None, v))
                    for k, v in n.items() if k not in new_keys or (isinstance(o, dict) and k in o)]
        if isinstance(n, list):
            return [strip(o[i] if isinstance(o, list) and i < len(o) else None, v) for i, v in enumerate(n)]
        return n

    def load(t):
        return json.loads(t, parse_float=str, parse_int=str, parse_constant=str)

    try:
        n = load(text)
        o = load(old) if old is not None else n
    except ValueError:
        return text
    return repr(strip(o, n)).encode()


def main():
    old, new = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    cases = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    rng = random.Random(seed)
    failures = 0
    for case in range(cases):
        sizes = [int(x) for x in os.environ.get("COMPARE_SIZES", "").split(",") if x]
        n = rng.choice(sizes or [2, 3, 4, 5, 6, 8, 10, 12, 20, 30, 50])
        tree = random_tree(rng, n)
        gfs = random_spectrum(rng, n)
        opts = random_options(rng, n) + os.environ.get("COMPARE_ADD", "").split()
        env = dict(os.environ, GSL_RNG_SEED=str(rng.randrange(1, 10**6)))
        if rng.random() < 0.2:
            env["GSL_RNG_TYPE"] = rng.choice(["mt19937", "ranlux", "taus2"])
        outputs = []
        for binary in (old, new):
            d = tempfile.mkdtemp(prefix="tavrigen-compare-")
            try:
                os.mkdir(os.path.join(d, "sims"))
                with open(os.path.join(d, "tree.nwk"), "w") as f:
                    f.write(tree + "\n")
                with open(os.path.join(d, "gfs.txt"), "w") as f:
                    f.write(gfs)
                # tavrigen_inputs.txt is the newer builds' record of a run, not a result.
                inputs = {"tree.nwk", "gfs.txt", "tavrigen_inputs.txt"}
                inputs |= set(filter(None, os.environ.get("COMPARE_IGNORE", "").split(",")))
                code, out, err, files = run(binary, d, ["tree.nwk", "gfs.txt", str(n)] + opts, env)
                outputs.append((code, out, err, {k: v for k, v in files.items() if k not in inputs}))
            finally:
                shutil.rmtree(d)
        # A build from before the results file existed writes none: compare it only when both do.
        if (RESULTS_JSON in outputs[0][3]) != (RESULTS_JSON in outputs[1][3]):
            for output in outputs:
                output[3].pop(RESULTS_JSON, None)
        new_keys = set(filter(None, os.environ.get("COMPARE_NEW_JSON_KEYS", "").split(",")))
        if new_keys and RESULTS_JSON in outputs[0][3] and RESULTS_JSON in outputs[1][3]:
            old_json = outputs[0][3][RESULTS_JSON]
            outputs[0][3][RESULTS_JSON] = parsed_results(old_json)
            outputs[1][3][RESULTS_JSON] = parsed_results(outputs[1][3][RESULTS_JSON], new_keys, old_json)
        if outputs[0] != outputs[1]:
            failures += 1
            print("case %d differs: n=%d options=%s" % (case, n, " ".join(opts)))
            a, b = outputs
            for what, x, y in (("status", a[0], b[0]), ("stdout", a[1], b[1]), ("stderr", a[2], b[2]),
                               ("files", a[3], b[3])):
                if x != y:
                    if what == "files":
                        names = sorted(k for k in set(x) | set(y) if x.get(k) != y.get(k))
                        print("  files differ: %s" % ", ".join(names))
                        continue
                    print("  %s differs" % what)
                    if what == "stdout" and os.environ.get("COMPARE_SHOW"):
                        import difflib
                        for line in list(difflib.unified_diff(x.decode(errors="replace").splitlines(),
                                                              y.decode(errors="replace").splitlines(),
                                                              lineterm="", n=0))[:12]:
                            print("    " + line)
    print("%d of %d cases differ" % (failures, cases))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
