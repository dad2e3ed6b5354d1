#!/usr/bin/env python3
"""examples/named/make_named_example.py -- makes a named example: a presence/absence table in both layouts and a tree builder's tree.

How the files were made (python3 examples/named/make_named_example.py, run from the checkout root):

The genomes  14 strains named like pipelines and tree builders name them, e.g. Ecoli_ST131_A12
             (species, sequence type, isolate).

tree.nwk     A Kingman coalescent genealogy of the 14 genomes: while k lineages remain, the time
             to the next merger is exponential with rate k(k-1)/2 and two lineages chosen
             uniformly at random merge. It is written as a tree builder writes an unrooted tree:
             the root is taken out, so the tree starts with a trifurcation (the root's first
             child, whose branch takes the length of both root branches, and the two children
             of its second child); lengths are scaled to a height of 0.05 substitutions per
             site and printed with six decimals (exponent notation below 1e-4); inner nodes
             carry support values; a bracket comment comes first and the text is broken over
             lines. Names are unquoted except one, which is quoted.

gene_presence_absence.Rtab
             The tab-separated 0/1 matrix: header "Gene" and the genome names, then one line per
             gene family. The families are simulated on the genealogy (in coalescent units)
             under the infinitely many genes model with theta = 300 and rho = 1.5:
             - the root carries a Poisson(theta/rho) number of dispensable genes, each followed
               down the tree and lost along a branch of length L with probability
               1 - exp(-rho L / 2);
             - along every branch new genes are gained at rate theta/2 per unit of length, each
               at a uniform point of the branch, surviving to its lower end with the same law
               and spreading down in the same way;
             - a gene lost from every genome is never seen; 600 core families are present in
               all genomes;
             - a few present cells (about one in 200) hold 2, a paralog.
             The families are listed in a shuffled order, named group_1, group_2, ...

gene_presence_absence.csv
             The same families in the comma-separated layout: every field quoted, three
             descriptive columns ("Gene", "Non-unique Gene name", "Annotation"), then one column
             per genome holding the gene identifier (g00042_1: family 42 in genome 1) where the
             family is present, two identifiers separated by ";" for a paralog, empty where it
             is absent. Lines end in CRLF.

Both tables therefore give the same spectrum. The generator is Python's Mersenne Twister with a
fixed seed, so the files come out the same on every run.
"""

import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pangenome_simulation import branch_lengths, coalescent, gene_patterns  # noqa: E402

SEED = 131
THETA = 300.0
RHO = 1.5
CORE = 600
HEIGHT = 0.05
PARALOG_SHARE = 0.005
OUT = "examples/named/"
NAMES = [
    "Ecoli_ST131_A12", "Ecoli_ST131_A17", "Ecoli_ST131_B03", "Ecoli_ST73_C21", "Ecoli_ST73_C08",
    "Ecoli_ST95_D14", "Ecoli_ST95_D02", "Ecoli_ST69_E11", "Ecoli_ST69_E05", "Ecoli_ST10_F19",
    "Ecoli_ST10_F01", "Ecoli_ST648_G07", "Ecoli_ST405_H13", "Ecoli_ST38_K04",
]


def simulate_families(children, length, root, n, rng):
    """Presence patterns (sorted lists of leaves) of the dispensable genes that some genome still
    has, then the core's."""
    patterns = [sorted(leaves) for leaves in gene_patterns(children, length, root, THETA, RHO, rng)]
    return patterns + [list(range(n))] * CORE


def length_text(x):
    return "%.3e" % x if x < 1e-4 else "%.6f" % x


def builder_newick(children, length, root, names, rng):
    """The tree as a tree builder writes it unrooted: a basal trifurcation, support values."""
    scale = HEIGHT / max_depth(children, length, root)
    first, second = children[root]
    if not children[second]:
        first, second = second, first
    top = [(first, length[first] + length[second])] + [(c, length[c]) for c in children[second]]

    def text(node, branch):
        # Bottom-up without recursion: the text of every node below `node` is built first.
        order = [node]
        for v in order:
            order.extend(children[v])
        done = {}
        for v in reversed(order):
            if children[v]:
                inner = ",".join("%s:%s" % (done[c], length_text(length[c] * scale)) for c in children[v])
                done[v] = "(%s)%d" % (inner, rng.randint(55, 100))
            else:
                done[v] = names[v]
        return "%s:%s" % (done[node], length_text(branch * scale))

    parts = [text(node, branch) for node, branch in top]
    return "[unrooted tree of %d genomes, support values on inner nodes]\n(%s\n);\n" % (
        len(names), ",\n".join(parts))


def max_depth(children, length, root):
    depth = {root: 0.0}
    order = [root]
    for v in order:
        for c in children[v]:
            depth[c] = depth[v] + length[c]
            order.append(c)
    return max(depth.values())


def main():
    rng = random.Random(SEED)
    n = len(NAMES)
    children, time, root = coalescent(n, rng)
    length = branch_lengths(children, time)
    patterns = simulate_families(children, length, root, n, rng)
    rng.shuffle(patterns)
    # Tree leaf v is genome NAMES[v]; the table lists the genomes in another order, as a
    # pipeline's own sorting would.
    columns = sorted(range(n), key=lambda v: NAMES[v])
    tree_names = list(NAMES)
    quoted = rng.randrange(n)
    tree_names[quoted] = "'%s'" % NAMES[quoted]
    tree = builder_newick(children, length, root, tree_names, rng)

    counts = []
    for pattern in patterns:
        present = set(pattern)
        row = []
        for v in columns:
            if v in present:
                row.append(2 if rng.random() < PARALOG_SHARE else 1)
            else:
                row.append(0)
        counts.append(row)

    with open(OUT + "tree.nwk", "w") as f:
        f.write(tree)
    with open(OUT + "gene_presence_absence.Rtab", "w", newline="") as f:
        f.write("\t".join(["Gene"] + [NAMES[v] for v in columns]) + "\n")
        for i, row in enumerate(counts):
            f.write("\t".join(["group_%d" % (i + 1)] + [str(x) for x in row]) + "\n")
    with open(OUT + "gene_presence_absence.csv", "w", newline="") as f:
        def line(fields):
            f.write(",".join('"%s"' % x.replace('"', '""') for x in fields) + "\r\n")
        line(["Gene", "Non-unique Gene name", "Annotation"] + [NAMES[v] for v in columns])
        for i, row in enumerate(counts):
            ids = []
            for j, x in enumerate(row):
                ids.append(";".join("g%05d_%d" % (i + 1, j + 1) + ("" if p == 0 else "p") for p in range(x)))
            annotation = "hypothetical protein" if i % 3 else 'putative "transporter", inner membrane'
            line(["group_%d" % (i + 1), "", annotation] + ids)
    spectrum = [0] * n
    for pattern in patterns:
        spectrum[len(pattern) - 1] += 1
    print("%d families; spectrum: %s" % (len(patterns), " ".join(map(str, spectrum))))


if __name__ == "__main__":
    main()
