"""examples/python/pangenome_notebook.py -- a pangenome with the tavrigen module, cell by cell:
the fit, its intervals, the tests and the report, as numbers and numpy arrays.

    cmake -S . -B build -DTAVRIGEN_PYTHON=ON && cmake --build build -j8
    PYTHONPATH=build/python/module /usr/bin/python3 examples/python/pangenome_notebook.py \\
        examples/tree20.nwk examples/gfs20.txt
"""

import sys

import numpy

import tavrigen

# %% The data: a tree of n genomes and the gene frequency spectrum, the tree prepared as the
# program prepares it (scaled to the coalescent; scale_tree=False is tavrigen -b).
tree_file, spectrum_file = sys.argv[1], sys.argv[2]
spectrum = numpy.loadtxt(spectrum_file).ravel()
sample = tavrigen.read_sample(tree_file, spectrum_file, len(spectrum))
print(f"{sample.n} genomes, tree height {sample.final_height:.2f} after scaling")

# %% The fit: gain rate theta, loss rate rho, and the core genes beyond the dispensable ones.
fit = tavrigen.fit(sample)
print(f"theta = {fit['theta']:.2f}  rho = {fit['rho']:.4f}  core = {fit['core']:.2f}  ({fit['fit_status']})")

# %% Observed against expected: the spectrum given the tree is per unit of theta/rho.
expected = fit["given_tree"] * fit["theta"] / fit["rho"]
for k in (1, 2, sample.n // 2, sample.n - 1):
    print(f"genes in {k:2d} genomes: observed {spectrum[k - 1]:7.0f}  expected on the tree {expected[k - 1]:8.1f}")

# %% How sure: 95 % intervals from data sets simulated on the tree (fixed seed: they repeat).
intervals = tavrigen.intervals(sample, fit, 20, seed=1, threads=2)
for name in ("theta", "rho", "core"):
    row = intervals[name]
    print(f"{name:5s} {row['estimate']:10.4f}  [{row['lower']:.4f}, {row['upper']:.4f}]")

# %% Is the spectrum neutral? The coalescent test, and the tests given the tree.
test = tavrigen.neutrality_test(sample, fit, 50, seed=1, threads=2)
print(f"neutrality: chi^2 = {test['chi_square']:.2f}, p = {test['p_value']:.2f} ({test['runs_done']} runs)")
tests = tavrigen.given_tree_tests(sample, fit, goodness_replicates=19, two_classes=True, seed=1)
print(f"goodness of fit given the tree: p = {tests['goodness_of_fit']['p_value']:.2f}; "
      f"one against two classes: p = {tests['two_classes']['p_value']:.2f}")

# %% The report: pangenome sizes, and with the generations to the common ancestor the population.
report = tavrigen.report(sample, fit, generations=2.5)
print(f"genes per genome {report['genes_per_individual']:.0f}, in 1000 genomes {report['genes_in_1000']:.0f}, "
      f"effective population size {report['population']['effective_size']}")
