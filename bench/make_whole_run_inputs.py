#!/usr/bin/env python3
"""bench/make_whole_run_inputs.py -- inputs for the whole-run timings of bench/whole_runs.sh.

Usage: make_whole_run_inputs.py N DIR [caterpillar]

Writes DIR/tree.nwk (a coalescent tree of N genomes, or with 'caterpillar' a caterpillar with
coalescent times: every merger joins the lineage of genome 1 with one more genome), DIR/gfs.txt
(theta/(k + rho) genes in class k for theta = 1000, rho = 2, plus a core of 1500) and DIR/sims/.
The trees are drawn from Python's generator with seed 11, so the inputs repeat.
"""
import os
import random
import sys


def tree(rng, n, caterpillar):
    lineages = [(str(i + 1), 0.0) for i in range(n)]
    t = 0.0
    while len(lineages) > 1:
        k = len(lineages)
        t += rng.expovariate(k * (k - 1) / 2.0)
        if caterpillar:
            a, b = lineages.pop(), lineages.pop()
        else:
            a = lineages.pop(rng.randrange(len(lineages)))
            b = lineages.pop(rng.randrange(len(lineages)))
        lineages.append(("(%s:%.6f,%s:%.6f)" % (a[0], t - a[1], b[0], t - b[1]), t))
    return lineages[0][0] + ";\n"


def main():
    n, out = int(sys.argv[1]), sys.argv[2]
    caterpillar = len(sys.argv) > 3 and sys.argv[3] == "caterpillar"
    os.makedirs(os.path.join(out, "sims"), exist_ok=True)
    rng = random.Random(11)
    with open(os.path.join(out, "tree.nwk"), "w") as f:
        f.write(tree(rng, n, caterpillar))
    g = [int(1000.0 / (k + 2.0)) for k in range(1, n + 1)]
    g[-1] += 1500
    with open(os.path.join(out, "gfs.txt"), "w") as f:
        f.write(" ".join(map(str, g)) + "\n")


if __name__ == "__main__":
    main()
