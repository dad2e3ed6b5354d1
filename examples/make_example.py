#!/usr/bin/env python3
"""examples/make_example.py -- makes the 20-genome example: a coalescent tree and its spectrum.

How the bundled files were made (python3 examples/make_example.py, run from the checkout root):

tree20.nwk  A Kingman coalescent genealogy of 20 genomes. While k lineages remain, the time to
            the next merger is exponential with rate k(k-1)/2 and two lineages chosen uniformly
            at random merge. The tree is then scaled so that its height is 0.05 substitutions
            per site, a typical depth for the strains of one bacterial species, and written as
            one rooted binary Newick token with leaf labels 1..20 and six-decimal lengths.

gfs20.txt   A gene frequency spectrum of 20 genomes, class 1 first. The dispensable classes
            follow the infinitely many genes model's expectation
                E_k = (theta/k) prod_{m=1..k} (n-m+1)/(n-m+rho)
            for theta = 1200 and rho = 1.5, each drawn as a Poisson count around E_k; class 20
            adds a core of 1800 gene families to its Poisson count. That makes about 800
            dispensable and 1800 core families per genome and some 5300 in the whole sample.

The generator is Python's Mersenne Twister with fixed seeds, so the files come out the same on
every run of this script.
"""

import math
import random

N = 20
HEIGHT = 0.05
THETA = 1200.0
RHO = 1.5
CORE = 1800
TREE_SEED = 20
GFS_SEED = 1200


def coalescent_newick(n, height, rng):
    """Newick text of a Kingman coalescent tree of n leaves, scaled to the given height."""
    # Node i < n is leaf i+1; every merger appends an inner node (its two children, its time).
    time = [0.0] * n
    children = [None] * n
    lineages = list(range(n))
    t = 0.0
    while len(lineages) > 1:
        k = len(lineages)
        t += rng.expovariate(k * (k - 1) / 2.0)
        a, b = sorted(rng.sample(range(k), 2))
        node = len(time)
        time.append(t)
        children.append((lineages[a], lineages[b]))
        lineages = [x for i, x in enumerate(lineages) if i not in (a, b)] + [node]
    scale = height / t

    def text(node):
        if children[node] is None:
            return str(node + 1)
        return "(%s)" % ",".join(
            "%s:%.6f" % (text(c), (time[node] - time[c]) * scale) for c in children[node])

    return text(lineages[0]) + ";"


def poisson(mean, rng):
    """A Poisson count; large means are split into parts small enough for Knuth's method."""
    parts = max(1, int(math.ceil(mean / 30.0)))
    part = mean / parts
    limit = math.exp(-part)
    count = 0
    for _ in range(parts):
        p = rng.random()
        while p > limit:
            count += 1
            p *= rng.random()
    return count


def expected_spectrum(n, theta, rho):
    """E_1..E_n of the model, the dispensable genes present in exactly k of n genomes."""
    values = []
    prod = 1.0
    for k in range(1, n + 1):
        prod *= (n - k + 1) / (n - k + rho)
        values.append(theta / k * prod)
    return values


def main():
    tree = coalescent_newick(N, HEIGHT, random.Random(TREE_SEED))
    with open("examples/tree20.nwk", "w") as f:
        f.write(tree + "\n")

    rng = random.Random(GFS_SEED)
    counts = [poisson(e, rng) for e in expected_spectrum(N, THETA, RHO)]
    counts[-1] += CORE
    with open("examples/gfs20.txt", "w") as f:
        f.write(" ".join(str(c) for c in counts) + "\n")


if __name__ == "__main__":
    main()
