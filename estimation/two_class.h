// estimation/two_class.h -- two classes of dispensable genes on the given tree: the Poisson
// likelihood of a mixture of tree spectra, its maximum for one and for two classes, and the
// likelihood-ratio test of one class against two by the parametric bootstrap.
//
// Genes do not share one loss rate: some turn over fast, others slowly. In the two-class model
// the class counts are independent Poisson counts with means
//     theta1 / rho1 * S(rho1) + theta2 / rho2 * S(rho2),
// S(rho) the spectrum given the tree per unit of theta/rho, over the same classes as the
// one-class fit (1..n-1, or 1..n with include_core); the core is class n less the mean the model
// gives it, as for one class. The spectra come from the tree's UnitSpectrumTable (computed once
// per tree at nodes on ln rho, shared by the data's fits and every replicate's); the likelihoods
// are summed in double: the likelihood ratio of two fits is a small difference of large sums,
// and float's rounding of the sums (the counts times 1e-7) would be of its size.
//
// For fixed loss rates the means are linear in the weights theta_c / rho_c, and the
// log-likelihood is concave in them: its maximum over non-negative weights is found exactly
// (Newton's method inside, the single-class points on the boundary). What is left to search is
// the pair (log rho1, log rho2): a grid over ordered pairs, then the simplex from the best grid
// pairs and from the one-class fit split in two, restarted until it gains nothing. The fitted
// classes are ordered by rho, class 1 the faster-turnover one, so that the labels are defined.
// Nothing here prints.
#pragma once

#include <string>
#include <vector>

#include <gsl/gsl_rng.h>

#include "estimation/fit.h"
#include "estimation/spectrum_table.h"

namespace tavrigen {

// The shape of the spectrum per unit of theta: S(rho) / rho, n entries, in double (from the
// long double recursion). The tree must be rooted at leaf 0.
[[nodiscard]] std::vector<double> unit_spectrum(const Tree& tree, double rho);

// The Poisson log-likelihood of data.gfs over the likelihood's classes for the means given
// (n entries), the constant -sum ln(obs!) included; -infinity where a class with genes has a
// mean of 0 or a mean is not finite.
[[nodiscard]] double poisson_log_likelihood(const FitData& data, const std::vector<double>& means);

// One class of genes, maximised in double over rho (theta at its closed-form best).
struct OneClassFit {
    bool estimated = false;  // a finite maximum was bracketed
    double theta = 0.0;
    double rho = 0.0;
    double log_likelihood = 0.0;  // with the constant -sum ln(obs!)
    std::vector<double> means;    // n entries: theta * S(rho) / rho
};

// The one-class maximum from loss rate rho0 (Brent's method on log rho, the bracket widened from
// rho0), on the spectra of the tree's table. Not estimated when the profile keeps rising towards
// an end of rho. The form without a table makes one for this fit alone.
[[nodiscard]] OneClassFit fit_one_class(const FitData& data, const UnitSpectrumTable& table, double rho0);
[[nodiscard]] OneClassFit fit_one_class(const FitData& data, double rho0);

struct GeneClass {
    double theta = 0.0;
    double rho = 0.0;
};

struct TwoClassFit {
    bool estimated = false;  // a point with a finite likelihood was found
    GeneClass classes[2];    // classes[0]: the larger rho (faster turnover)
    double log_likelihood = 0.0;
    double core = 0.0;          // class n less the model's mean there
    std::vector<double> means;  // n entries, the sum of the two classes
    // The slow class's loss rate lies at the lowest the search tries (a tenth of the grid's
    // lowest): its genes are as good as never lost.
    bool slow_class_at_edge = false;
};

// The two-class maximum, searched as the file comment says; one: the one-class fit of the same
// data, which is among the starts, so that the two-class maximum is never below it. The form
// without a table makes one for this fit alone.
[[nodiscard]] TwoClassFit fit_two_classes(const FitData& data, const UnitSpectrumTable& table,
                                          const OneClassFit& one);
[[nodiscard]] TwoClassFit fit_two_classes(const FitData& data, const OneClassFit& one);

// What a two-class fit that cannot be read as two classes of genes says: a slow class at the
// search's lower edge (genes that are never lost are the core's, and the split between the two
// is not identified), and a core below 0 (the classes hold more genes in all genomes than the
// data have there). Whole lines, in this order; none for a fit that is neither.
inline constexpr char kSlowClassAtEdgeWarning[] =
    "WARNING: the slower class of genes has a loss rate at the lowest the search tries: its genes "
    "are as good as never lost, so they cannot be told from the core - read it as part of the "
    "core, not as a second class\n";
inline constexpr char kNegativeTwoClassCoreWarning[] =
    "WARNING: the core of the two-class fit is negative: the two classes put more genes into all "
    "genomes than the data have there - the second class stands in for genes of the core or for a "
    "misfit of the tree, and the two-class fit is not to be believed\n";
[[nodiscard]] std::vector<std::string> two_class_warnings(const TwoClassFit& fit);

// Computes every node of the table that the two-class search may read, on `threads` worker
// threads (run_replicates of bootstrap.h). The test of one class against two reads nearly all of
// them in its replicates anyway; computed first, they are not computed one after the other in the
// data's own fit. The results are the same either way.
void compute_two_class_nodes(const UnitSpectrumTable& table, int threads);

// The likelihood ratio 2 (ln L2 - ln L1), never below 0.
[[nodiscard]] double likelihood_ratio(const OneClassFit& one, const TwoClassFit& two);

// Akaike's criterion 2 k - 2 ln L for k free rates: 2 for one class, 4 for two (the core is fitted
// alike in both and not counted).
[[nodiscard]] double akaike(double log_likelihood, int rates);

// The test of one class against two: the data's likelihood ratio, and its distribution under the
// one-class fit from data sets simulated on the tree (Poisson counts with the fitted means, no
// core: with include_core the one-class model has none in class n), each refitted with one and
// with two classes. The chi-square reference does not hold: the one-class model lies on the
// boundary of the two-class one (a weight of 0), where the second rho is not identified.
struct ClassNumberTest {
    double ratio = 0.0;
    double p_value = 0.0;  // NaN without replicates
    int replicates = 0;
    int failed = 0;              // replicates whose one-class refit found no maximum; left out
    std::vector<double> ratios;  // the replicates' ratios, in replicate order, failed ones left out
};

// Replicate r's likelihood ratio under the one-class fit `one`, from a generator of its own
// seeded by replicate_seed(seed, r), refitted as the data were (on the same table); false when
// its one-class refit fails. The tree and the table are only read.
[[nodiscard]] bool class_number_replicate(const FitData& data, const UnitSpectrumTable& table,
                                          const OneClassFit& one, const gsl_rng_type* rng_type,
                                          unsigned long seed, int replicate, double* ratio);

// Runs replicates 0..count-1 on `threads` worker threads (0: every core; run_replicates of
// bootstrap.h), the same test for every number of threads; seed is the test's own stream (see
// bootstrap_stream_seed).
[[nodiscard]] ClassNumberTest class_number_test(const FitData& data, const UnitSpectrumTable& table,
                                                const OneClassFit& one, double ratio,
                                                const gsl_rng_type* rng_type, unsigned long seed, int count,
                                                int threads);

}  // namespace tavrigen
