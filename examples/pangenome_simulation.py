"""examples/pangenome_simulation.py -- the one coalescent simulator of the scripts that make data
with known truth (the examples, the studies in bench/): a Kingman genealogy, the infinitely many
genes model on a tree, and the small tree helpers they share. Python's own generator only, so
each script's files repeat exactly for its seeds.

Trees are lists indexed by node: children (a list per node, empty for a leaf) and either the
node's time above the leaves or the length of the branch above it.
"""

import math


def coalescent(n, rng):
    """A Kingman coalescent genealogy of n leaves in coalescent units: (children, time, root).

    Nodes 0..n-1 are the leaves. While k lineages remain, the time to the next merger is
    exponential with rate k(k-1)/2 and two lineages chosen uniformly at random merge into a new
    node, which takes the place of both at the end of the lineage list.
    """
    children = [[] for _ in range(n)]
    time = [0.0] * n
    lineages = list(range(n))
    t = 0.0
    while len(lineages) > 1:
        k = len(lineages)
        t += rng.expovariate(k * (k - 1) / 2.0)
        a, b = sorted(rng.sample(range(k), 2))
        node = len(children)
        children.append([lineages[a], lineages[b]])
        time.append(t)
        lineages = [x for i, x in enumerate(lineages) if i not in (a, b)] + [node]
    return children, time, lineages[0]


def branch_lengths(children, time):
    """The length of the branch above each node (0 for the root)."""
    length = [0.0] * len(children)
    for v, kids in enumerate(children):
        for c in kids:
            length[c] = time[v] - time[c]
    return length


def newick(children, time, root, digits=6, scale=1.0, label=lambda leaf: str(leaf + 1)):
    """Newick text of the tree, leaf v labelled label(v) (v + 1 by default), each branch length
    (time difference) times scale with the given decimals."""

    def text(v):
        if not children[v]:
            return label(v)
        return "(%s)" % ",".join("%s:%.*f" % (text(c), digits, (time[v] - time[c]) * scale) for c in children[v])

    return text(root) + ";"


def newick_of_lengths(children, length, root, digits=10, label=lambda leaf: str(leaf + 1)):
    """Newick text of a tree given by its branch lengths (a tree whose lengths need not agree
    with node times: rescaled branches, swapped clades), each length with the given decimals."""

    def text(v):
        if not children[v]:
            return label(v)
        return "(%s)" % ",".join("%s:%.*f" % (text(c), digits, length[c]) for c in children[v])

    return text(root) + ";"


def spectrum_on_tree(children, length, n, rho, root=0):
    """The spectrum given the tree per unit of theta/rho (entry k-1: genes expected in exactly k
    of the n leaves), in double precision, by the recursion over the branches: a gene gained on
    the branch above v (length L) reaches v with probability 1 - exp(-rho L/2) and then each leaf
    below as the product of the children's distributions says; the root holds theta/rho."""
    order = [root]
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
                side[0] += -math.expm1(-rho * length[c] / 2.0)
                out = [0.0] * (len(d) + len(side) - 1)
                for i, a in enumerate(d):
                    if a == 0.0:
                        continue
                    for j, b in enumerate(side):
                        out[i + j] += a * b
                d = out
        at[v] = d
        w = 1.0 if v == root else -math.expm1(-rho * length[v] / 2.0)
        for k in range(1, len(d)):
            total[k] += w * d[k]
    return total[1:]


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
    """Height of every node above the leaves, from the mean depth of the leaves below it (root 0)."""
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
    """Length units per coalescent unit, as tavrigen estimates it from the branching times: while
    k lineages exist the interval times k(k-1)/2 has mean 1, so the scale is the mean of the
    n-1 weighted intervals."""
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
    """A Poisson count; large means are split into equal parts small enough for Knuth's method."""
    parts = max(1, int(math.ceil(mean / 30.0)))
    limit = math.exp(-mean / parts)
    count = 0
    for _ in range(parts):
        p = rng.random()
        while p > limit:
            count += 1
            p *= rng.random()
    return count


def gene_patterns(children, length, root, theta, rho, rng):
    """The dispensable genes of the infinitely many genes model on the tree (lengths in
    coalescent units), each as the sorted list of leaves that still have it (family_gains without
    the gains' places: the same draws); genes lost everywhere are not seen.

    The root carries a Poisson(theta/rho) number of genes. A gene is followed down the tree: on a
    branch of length L it survives to the lower end with probability exp(-rho L / 2) and then goes
    on into both subtrees. Along each branch genes are gained at rate theta/2 per unit length, at
    uniform points; a gain d above the lower end survives to it with probability exp(-rho d / 2).
    """
    return [leaves for leaves, _ in family_gains(children, length, root, theta, rho, rng)]


def simulate_spectrum(children, length, n, theta, rho, rng, root=0):
    """The spectrum of gene_patterns: entry k-1 counts the genes in exactly k of the n leaves."""
    counts = [0] * n
    for leaves in gene_patterns(children, length, root, theta, rho, rng):
        counts[len(leaves) - 1] += 1
    return counts


# Gene families with their history: which class each belongs to and where it was gained, for the
# studies of the families analysis (tavrigen -f). A family is one gene of the model above, kept
# with the branch it came from; the tree is rooted where the genealogy is, so "the branch above
# node v" names the same branch in the tree written out and in the program's results.


def leaves_below(children, root):
    """Per node the sorted list of leaves of its clade."""
    order = [root]
    for v in order:
        order.extend(children[v])
    below = [[] for _ in children]
    for v in reversed(order):
        below[v] = sorted(x for c in children[v] for x in below[c]) if children[v] else [v]
    return below


def _spread(children, length, node, rho, rng):
    """The leaves still carrying a gene that is at node: below it, the gene survives each branch
    of length L with probability exp(-rho L / 2), independently on every lineage."""
    reached = []
    pending = [node]
    while pending:
        v = pending.pop()
        if not children[v]:
            reached.append(v)
        for c in children[v]:
            if rng.random() < math.exp(-rho * length[c] / 2.0):
                pending.append(c)
    return sorted(reached)


def family_gains(children, length, root, theta, rho, rng):
    """The families of one class of the infinitely many genes model on the tree, each with its
    gain: a list of (leaves, node), node the one below the branch the family was gained on, or
    None for a family present at the root. Families lost everywhere are not seen.

    The root carries a Poisson(theta/rho) number of families (the stationary state); every branch
    of length L gains a Poisson(theta L / 2) number at uniform points, and a gain d above the
    branch's lower end survives to it with probability exp(-rho d / 2). Below, each family is lost
    independently on every lineage (_spread).
    """
    families = []
    for _ in range(poisson(theta / rho, rng)):
        leaves = _spread(children, length, root, rho, rng)
        if leaves:
            families.append((leaves, None))
    order = [root]
    for node in order:  # pre-order: a node's gains are drawn before its children's
        for c in children[node]:
            for _ in range(poisson(theta * length[c] / 2.0, rng)):
                above_end = rng.random() * length[c]
                if rng.random() < math.exp(-rho * above_end / 2.0):
                    leaves = _spread(children, length, c, rho, rng)
                    if leaves:
                        families.append((leaves, c))
            order.append(c)
    return families


def _gain_in_clade(children, length, top, rho, rng):
    """One gain inside the clade of top, drawn as the model places gains (a branch chosen with
    probability proportional to its length, a uniform point on it), redrawn until it reaches a
    genome: (leaves, node). The branch above top itself is left out unless top is a leaf, so that
    two such gains on the two sides of the root cannot be read as one gain at the root."""
    branches = []
    pending = list(children[top]) or [top]
    while pending:
        v = pending.pop()
        branches.append(v)
        pending.extend(children[v])
    total = sum(length[v] for v in branches)
    while True:
        u = rng.random() * total
        node = branches[-1]
        for v in branches:
            u -= length[v]
            if u < 0.0:
                node = v
                break
        if rng.random() < math.exp(-rho * rng.random() * length[node] / 2.0):
            leaves = _spread(children, length, node, rho, rng)
            if leaves:
                return leaves, node


def twice_gained_family(children, length, root, rho, rng):
    """A family gained twice, in distant clades: one gain in each of the root's two subtrees
    (_gain_in_clade), the two families merged into one. Returns (leaves, (node1, node2))."""
    left, right = children[root]
    a, node_a = _gain_in_clade(children, length, left, rho, rng)
    b, node_b = _gain_in_clade(children, length, right, rho, rng)
    return sorted(a + b), (node_a, node_b)


def simulate_families(children, length, root, n, classes, rng, core=0, twice_share=0.0):
    """Gene families on the tree with the truth of each: a list of dicts with
      leaves  the sorted leaves carrying the family,
      kind    "root" (present at the root), "gain" (gained on a branch), "twice" (two gains in
              the two subtrees of the root, merged) or "core" (in every genome, outside the model),
      node    the node below the gain branch for "gain", the pair of nodes for "twice", else None,
      cls     the index in classes of the family's class (None for the core).
    classes is a list of (theta, rho), each class an independent process (family_gains). For each
    class, round(twice_share times its families) twice-gained families with its rho are added.
    The families come in a random order, so that the order of a table says nothing of the truth.
    """
    families = []
    for c, (theta, rho) in enumerate(classes):
        mine = [{"leaves": leaves, "kind": "root" if node is None else "gain", "node": node, "cls": c}
                for leaves, node in family_gains(children, length, root, theta, rho, rng)]
        for _ in range(int(round(twice_share * len(mine)))):
            leaves, nodes = twice_gained_family(children, length, root, rho, rng)
            mine.append({"leaves": leaves, "kind": "twice", "node": nodes, "cls": c})
        families.extend(mine)
    families.extend({"leaves": list(range(n)), "kind": "core", "node": None, "cls": None} for _ in range(core))
    rng.shuffle(families)
    return families


def write_presence_table(path, genome_names, family_names, families):
    """A tab-separated presence/absence matrix as pangenome pipelines write it (header "Gene" and
    the genome names, one row per family, 1 present and 0 absent); leaf v is genome_names[v]."""
    n = len(genome_names)
    with open(path, "w") as f:
        f.write("\t".join(["Gene"] + list(genome_names)) + "\n")
        for name, family in zip(family_names, families):
            row = ["0"] * n
            for v in family["leaves"]:
                row[v] = "1"
            f.write(name + "\t" + "\t".join(row) + "\n")


def write_family_truth(path, genome_names, family_names, families, children, root):
    """The truth beside the table: per family its class (1 for simulate_families' first class,
    "core" for the core) and where it was gained: "root", the genomes below the gain branch
    (comma separated), or for a twice-gained family the two gains' genomes joined by " | "."""
    below = leaves_below(children, root)

    def clade(v):
        return ",".join(genome_names[x] for x in below[v])

    with open(path, "w") as f:
        f.write("family\tclass\tgain\n")
        for name, family in zip(family_names, families):
            cls = "core" if family["cls"] is None else str(family["cls"] + 1)
            if family["kind"] in ("root", "core"):
                gain = "root"
            elif family["kind"] == "gain":
                gain = clade(family["node"])
            else:
                gain = " | ".join(clade(v) for v in family["node"])
            f.write("%s\t%s\t%s\n" % (name, cls, gain))


def newick_unrooted(children, length, root, digits=10, label=lambda leaf: str(leaf + 1)):
    """Newick text of the tree with its root taken out, as tree builders write an unrooted tree:
    a basal trifurcation at an inner child of the root, the root's two branches joined into one
    (the sum of their lengths). Leaf-to-leaf path lengths stay as they were."""
    a, b = children[root]
    if not children[a]:
        a, b = b, a
    if not children[a]:  # two leaves: nothing to take out
        return newick_of_lengths(children, length, root, digits, label)

    def text(v):
        if not children[v]:
            return label(v)
        return "(%s)" % ",".join("%s:%.*f" % (text(c), digits, length[c]) for c in children[v])

    sides = ["%s:%.*f" % (text(c), digits, length[c]) for c in children[a]]
    sides.append("%s:%.*f" % (text(b), digits, length[a] + length[b]))
    return "(%s);" % ",".join(sides)
