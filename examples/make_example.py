#!/usr/bin/env python3
"""examples/make_example.py -- makes the 20-genome example: a coalescent tree and a spectrum on it.

How the bundled files were made (python3 examples/make_example.py, run from the checkout root):

tree20.nwk  A Kingman coalescent genealogy of 20 genomes. While k lineages remain, the time to
            the next merger is exponential with rate k(k-1)/2 and two lineages chosen uniformly
            at random merge. The tree is then scaled so that its height is 0.05 substitutions
            per site, a typical depth for the strains of one bacterial species, and written as
            one rooted binary Newick token with leaf labels 1..20 and six-decimal lengths.

gfs20.txt   The gene frequency spectrum of the 20 genomes, class 1 first, simulated on
            tree20.nwk itself (read back from the file, so on the lengths as written) under
            the infinitely many genes model with theta = 1200 and rho = 1.5:
            - The lengths are turned into coalescent units by dividing them by the tree's time
              scale, estimated from its branching times as tavrigen does: while k lineages
              exist, the interval times k(k-1)/2 has mean 1 under the coalescent, so the time
              scale is the mean of these n-1 weighted intervals. (For this tree the height in
              coalescent units is about 2.27.)
            - The root carries a Poisson(theta/rho) number of dispensable genes. Each gene is
              followed down the tree: on a branch of length L it is lost with probability
              1 - exp(-rho L / 2), otherwise it reaches the branch's lower end and goes on into
              both subtrees.
            - Along every branch new genes are gained at rate theta/2 per unit of length: a
              Poisson(theta L / 2) number, each at a uniformly drawn point of the branch. A
              gain at distance d above the branch's lower end survives to it with probability
              exp(-rho d / 2) and then spreads down in the same way.
            - Each gene counts in class k when it ends up in exactly k of the 20 genomes; genes
              lost from every genome are not seen. Class 20 adds a core of 1500 gene families.
            That makes about 800 dispensable and 1500 core families per genome and some 5200 in
            the whole sample. The seed was chosen so that the default analysis shows a typical
            outcome: it recovers theta = 1223 and rho = 1.54 and a core of 1502, and its
            neutrality test gives a p-value of 0.468 (seeds 1 to 5 give similar fits and
            p-values between 0.42 and 0.51).

The generator is Python's Mersenne Twister with fixed seeds, so the files come out the same on
every run of this script.
"""

import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pangenome_simulation import coalescent, newick, parse_newick, simulate_spectrum, time_scale  # noqa: E402

N = 20
HEIGHT = 0.05
THETA = 1200.0
RHO = 1.5
CORE = 1500
TREE_SEED = 20
GFS_SEED = 1200
TREE_FILE = "examples/tree20.nwk"
GFS_FILE = "examples/gfs20.txt"


def coalescent_newick(n, height, rng):
    """Newick text of a Kingman coalescent tree of n leaves, scaled to the given height."""
    children, time, root = coalescent(n, rng)
    return newick(children, time, root, digits=6, scale=height / time[root])


def main():
    tree = coalescent_newick(N, HEIGHT, random.Random(TREE_SEED))
    with open(TREE_FILE, "w") as f:
        f.write(tree + "\n")

    with open(TREE_FILE) as f:
        children, length, label = parse_newick(f.read())
    scale = time_scale(children, length)
    length = [x / scale for x in length]
    counts = simulate_spectrum(children, length, N, THETA, RHO, random.Random(GFS_SEED))
    counts[-1] += CORE
    with open(GFS_FILE, "w") as f:
        f.write(" ".join(str(c) for c in counts) + "\n")


if __name__ == "__main__":
    main()
