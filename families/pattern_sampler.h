// families/pattern_sampler.h -- presence patterns drawn given their number of genomes, and the
// single-gain score that compares a family's pattern with those.
//
// A family present in two distant clades and absent between them needs many losses, or two gains;
// its intensity is small beside that of other families of its size. The score says how small: the
// share of families of the same size, under the model, whose pattern is at most as likely,
//     p(S) = sum over patterns S' with |S'| = |S| and intensity(S') <= intensity(S) of
//            intensity(S') / (expected families of that size),
// estimated from patterns drawn from the model given their size (a Monte Carlo p-value,
// (1 + draws at most as likely) / (1 + draws), valid at every number of draws). With one gain
// per family, p is uniform up to the ties of symmetric patterns (which make it conservative), so
// a level of 5 % flags about 5 % of the families.
//
// The draws go down the tree: the distribution of the number of genomes a gene present at a node
// reaches below it is kept for every node (long double: on a large tree at a high loss rate the
// probabilities go far below double's range), the origin is drawn among the root and the branches
// in proportion to its share of the size's intensity, and at every node the genomes still to
// place are split between the two sides in proportion to the sides' probabilities.
#pragma once

#include <vector>

#include <gsl/gsl_rng.h>

#include "families/gain_tree.h"
#include "families/pattern_intensity.h"

namespace tavrigen {

// For one loss rate: each node's distribution of the genomes reached below it.
class PatternSampler {
public:
    // Fails (ok() false) when the tables would hold more than most_entries entries or cost more
    // than most_products products (a deep tree of many genomes).
    PatternSampler(const GainTree& tree, double rho, double most_entries = 2e8, double most_products = 4e9);
    bool ok() const { return ok_; }
    // The intensity of the patterns of k genomes per unit of theta (the spectrum given the tree in
    // class k over theta); 0 for k outside 1..n.
    long double size_intensity(int k) const;
    // The origins' shares of the patterns of k genomes, summed in node order (for draw).
    [[nodiscard]] std::vector<long double> origin_cumulative(int k) const;
    // One pattern of k genomes (1 <= k <= n, size_intensity(k) > 0), as the span it covers;
    // origins is origin_cumulative(k). Only reads the sampler: threads may share it.
    [[nodiscard]] FamilySpan draw(int k, const std::vector<long double>& origins, gsl_rng* rng) const;

private:
    long double side(int c, int m) const;  // a gene at c's parent reaches m genomes below c

    const GainTree* tree_ = nullptr;
    bool ok_ = false;
    std::vector<long double> survive_;             // e_v
    std::vector<long double> weight_;              // w_v; 1/rho at the root
    std::vector<std::vector<long double>> reach_;  // reach_[v][m], m = 0..leaves below v
};

// One class of the model in the score: its rate and its weight theta.
struct ScoreClass {
    double theta = 0.0;
    double rho = 0.0;
};

// The single-gain score of each family (spans[f]): the Monte Carlo p-value above under the
// mixture of the classes (their intensities added), with `draws` patterns drawn for each size
// that occurs, from a generator of rng_type seeded by replicate_seed(seed, size), the sizes shared
// among `threads` worker threads (run_replicates of estimation/bootstrap.h; the scores do not
// depend on them). A family of all n genomes has p = 1 (its pattern is the only one of its size);
// NaN where the size has no intensity or the tables could not be made.
struct SingleGainScores {
    bool computed = false;  // the tables could be made
    int draws = 0;
    std::vector<double> p;
};
[[nodiscard]] SingleGainScores single_gain_scores(const GainTree& tree,
                                                  const std::vector<ScoreClass>& classes,
                                                  const std::vector<FamilySpan>& spans, int draws,
                                                  const gsl_rng_type* rng_type, unsigned long seed,
                                                  int threads = 1);

// ln of a pattern's intensity under the mixture of the classes (rates[c] for classes[c]).
[[nodiscard]] double log_mixture_intensity(const std::vector<ScoreClass>& classes,
                                           const std::vector<PatternRates>& rates, const FamilySpan& span);

}  // namespace tavrigen
