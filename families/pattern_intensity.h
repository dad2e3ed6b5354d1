// families/pattern_intensity.h -- the expected number of gene families with exactly a given
// presence pattern, given the tree and the rates, and where on the tree such a family was gained.
//
// Under the infinitely many genes model a family is gained once, at a point of a branch (at rate
// theta/2 per unit of length) or is present at the root (theta/rho families, the stationary
// state), and is then lost independently on every lineage below at rate rho/2. For a leaf set S
// with most recent common ancestor m, the family shows exactly S when its origin lies on the path
// from m up to the root, it survives every branch inside the subtree spanned by S, and it is lost
// on every side that hangs off that subtree. So the intensity of S is
//     theta * [ 1/rho * P_root(S) + sum over v on the path, m included, of w_v P_v(S) ],
// w_v = (1 - exp(-rho L_v / 2)) / rho the gains on branch v that are still present at v, and
// P_v(S) the probability that a gene at v is present in exactly the genomes of S. Written in
// logarithms, P_m(S) is minus rho/2 times the length spanned by S plus the log-probabilities that
// each hanging side loses the gene, and the path's terms are one sum per node computed top-down
// once per rho: a family costs the nodes that hang off its subtree, at most O(n), and the
// intensities of all patterns of k genomes add up to the spectrum given the tree in class k.
// Everything is in double, in logarithms, so that a pattern of a thousand genomes does not
// underflow.
#pragma once

#include <vector>

#include "families/gain_tree.h"

namespace tavrigen {

// What a leaf set needs, whatever the rates: its most recent common ancestor, the length of the
// subtree it spans, and the nodes hanging off that subtree (the sides that must lose the gene).
struct FamilySpan {
    int genomes = 0;
    int ancestor = 0;           // node of the most recent common ancestor
    double spanned_length = 0;  // total length of the branches inside the spanned subtree
    std::vector<int> hanging;   // children of spanned nodes that are not spanned themselves
};

// The span of a leaf set, given as leaf records (0..n-1, each once; any order). A scratch of
// node_count() entries may be passed to save the allocation; it is left all zero.
[[nodiscard]] FamilySpan family_span(const GainTree& tree, const std::vector<int>& leaf_records,
                                     std::vector<int>* scratch = nullptr);

// The per-node quantities of one loss rate, from which every pattern's intensity is a sum.
// Intensities here are per unit of theta.
struct PatternRates {
    double rho = 0.0;
    std::vector<double> log_survive;    // -rho L_v / 2: the gene survives branch v
    std::vector<double> reach;          // probability that a gene at v reaches at least one genome below
    std::vector<double> log_side_lost;  // ln(1 - e_v reach_v): a gene at v's parent reaches no genome below v
    std::vector<double> log_weight;     // ln w_v; at the root ln(1/rho); -inf for a branch of length 0
    // ln of the sum over the origins a on the path from v up to the root of w_a times the
    // probability that a gene at a comes down to v and is lost on every side off the path:
    // log_origins_v = ln(w_v + e_v lost(sibling of v) exp(log_origins_parent)).
    std::vector<double> log_origins;
    double total = 0.0;  // sum of the intensities of every pattern of 1..n genomes
};

// The quantities for rho > 0.
[[nodiscard]] PatternRates pattern_rates(const GainTree& tree, double rho);

// ln of the intensity of the family's pattern, per unit of theta.
[[nodiscard]] double log_pattern_intensity(const PatternRates& rates, const FamilySpan& span);

// The intensity of the pattern of all n genomes, per unit of theta (the core class).
[[nodiscard]] double all_genomes_intensity(const GainTree& tree, const PatternRates& rates);

// The posterior probability of each origin of a family with this pattern: the pairs (node,
// probability) for the nodes on the path from the ancestor up to the root, the ancestor first
// (the root's entry: present at the root). They sum to 1.
struct OriginProbability {
    int node = 0;
    double probability = 0.0;
};
[[nodiscard]] std::vector<OriginProbability> origin_probabilities(const GainTree& tree,
                                                                  const PatternRates& rates,
                                                                  const FamilySpan& span);

// The expected number of families gained on each branch (at the root: present at the root) that
// reach at least one genome, per unit of theta.
[[nodiscard]] std::vector<double> gains_reaching_genomes(const GainTree& tree, const PatternRates& rates);

}  // namespace tavrigen
