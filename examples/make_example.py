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

import math
import random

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


def parse_newick(text):
    """The rooted binary tree of a Newick token with integer leaf labels and branch lengths.

    Returns (children, length, label): per node its list of children (empty for a leaf), the
    length of the branch above it (0 for the root) and its leaf label (None for an inner
    node). Node 0 is the root.
    """
    children, length, label = [[]], [0.0], [None]
    stack = [0]
    pos = 0
    text = text.strip().rstrip(";")
    while pos < len(text):
        c = text[pos]
        if c in "(,":
            node = len(children)
            children.append([])
            length.append(0.0)
            label.append(None)
            if c == ",":
                stack.pop()
            children[stack[-1]].append(node)
            stack.append(node)
            pos += 1
        elif c == ")":
            stack.pop()
            pos += 1
        else:
            end = pos
            while end < len(text) and text[end] not in "(),":
                end += 1
            name, _, value = text[pos:end].partition(":")
            if name:
                label[stack[-1]] = int(name)
            if value:
                length[stack[-1]] = float(value)
            pos = end
    return children, length, label


def node_heights(children, length):
    """Height of every node above the leaves, from the mean depth of the leaves below it."""
    depth = [0.0] * len(children)
    order = [0]
    for node in order:  # parents before children
        for c in children[node]:
            depth[c] = depth[node] + length[c]
            order.append(c)
    leaf_depth_sum = [0.0] * len(children)
    leaf_count = [0] * len(children)
    for node in reversed(order):
        if not children[node]:
            leaf_depth_sum[node] = depth[node]
            leaf_count[node] = 1
        for c in children[node]:
            leaf_depth_sum[node] += leaf_depth_sum[c]
            leaf_count[node] += leaf_count[c]
    return [leaf_depth_sum[v] / leaf_count[v] - depth[v] for v in range(len(children))]


def time_scale(children, length):
    """Length units per coalescent unit: the mean of the k(k-1)/2-weighted merger intervals."""
    heights = sorted(h for v, h in enumerate(node_heights(children, length)) if children[v])
    n = len(heights) + 1
    total = 0.0
    previous = 0.0
    for j, h in enumerate(heights):
        k = n - j  # lineages that exist between the previous merger and this one
        total += (h - previous) * k * (k - 1) / 2.0
        previous = h
    return total / (n - 1)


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


def simulate_spectrum(children, length, n, theta, rho, rng):
    """Dispensable genes simulated down the tree; entry k-1 counts those in exactly k leaves."""
    counts = [0] * n

    def spread(node, rng):
        """Leaves reached by a gene present at the lower end of node's branch."""
        reached = 0
        pending = [node]
        while pending:
            v = pending.pop()
            if not children[v]:
                reached += 1
            for c in children[v]:
                if rng.random() < math.exp(-rho * length[c] / 2.0):
                    pending.append(c)
        return reached

    def record(leaves):
        if leaves > 0:
            counts[leaves - 1] += 1

    for _ in range(poisson(theta / rho, rng)):
        record(spread(0, rng))
    order = [0]
    for node in order:  # pre-order: a node's gains are drawn before its children's
        for c in children[node]:
            for _ in range(poisson(theta * length[c] / 2.0, rng)):
                above_end = rng.random() * length[c]
                if rng.random() < math.exp(-rho * above_end / 2.0):
                    record(spread(c, rng))
            order.append(c)
    return counts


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
