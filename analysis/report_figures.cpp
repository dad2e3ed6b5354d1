// analysis/report_figures.cpp -- the figures of the population report and of the -g block.
#include "tavrigen/report_figures.h"

#include <cmath>

#include "analysis/report_on_tree.h"
#include "theory/pangenome.h"

namespace tavrigen {

namespace {

// Truncates towards zero into an unsigned 64-bit count; a value that is not
// a number or negative gives 0, one beyond the range the largest count.
uint64_t to_count(double x) {
    if (!(x > 0.0)) return 0;
    if (x >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<uint64_t>(x);
}

// Effective population size from G million generations up to the MRCA and
// the estimated real height of the tree. Whole millions only from 1 on.
uint64_t effective_population_size(float G, float H1) {
    const double height = static_cast<double>(H1);
    if (G < 1.0f) return to_count(static_cast<double>(G) * 1000000.0 / height);
    const uint64_t g = to_count(static_cast<double>(G));
    return to_count(static_cast<double>(g) * 1000000.0 / height);
}

// Brings a rate to the form x * 10^-e with x >= 1, multiplying in float. A
// rate that is 0, negative or not finite would never get there: it is
// printed as it is, with exponent 0.
int normalise_rate(float* x) {
    int e = 0;
    if (!(*x > 0.0f) || !std::isfinite(*x)) return 0;
    while (*x < 1.0f) {
        *x = 10.0f * *x;
        ++e;
    }
    return e;
}

// pangenome_size with its progress events kept in record.
float recorded_pangenome_size(float theta, long double rho, uint64_t N, float core, ProgressRecord* record) {
    const ProgressCallback keep = [record](ProgressEvent event) { record->push_back(event); };
    return pangenome_size(theta, rho, N, core, &keep);
}

PopulationFigures population_figures(float theta, float rho, float core, float G, float H1) {
    PopulationFigures p;
    p.generations = G;
    p.effective_size = effective_population_size(G, H1);
    const uint64_t N = p.effective_size;
    p.pansize = recorded_pangenome_size(theta, static_cast<long double>(rho), N, core, &p.pansize_progress);
    p.gain_rate = static_cast<float>(static_cast<double>(theta) / (2.0 * static_cast<double>(N)));
    p.loss_rate = static_cast<float>(static_cast<double>(rho) / (2.0 * static_cast<double>(N)));
    p.gain_mantissa = p.gain_rate;
    p.loss_mantissa = p.loss_rate;
    p.gain_exponent = normalise_rate(&p.gain_mantissa);
    p.loss_exponent = normalise_rate(&p.loss_mantissa);
    return p;
}

}  // namespace

ReportFigures report_figures(int n, float theta, float rho, float core,
                             const std::vector<float>& tree_spectrum, float pair_term,
                             std::optional<float> generations, float H1) {
    return report_figures_on_threads(n, theta, rho, core, tree_spectrum, pair_term, generations, H1,
                                     Threads{});
}

ReportFigures report_figures_on_threads(int n, float theta, float rho, float core,
                                        const std::vector<float>& tree_spectrum, float pair_term,
                                        std::optional<float> generations, float H1, Threads threads) {
    ReportFigures r;
    r.n = n;
    r.theta = theta;
    r.rho = rho;
    r.core = core;
    r.genes_per_individual = theta / rho + core;

    const float q = theta / rho;
    r.genes_in_two = static_cast<double>(core) +
                     (static_cast<double>(q) + static_cast<double>(theta) / (static_cast<double>(rho) + 1.0));
    // The pair term already holds half the mean pair difference, so this adds a quarter of it.
    r.genes_in_two_from_tree =
        static_cast<double>(core) + (static_cast<double>(q) + 0.5 * static_cast<double>(pair_term));

    const long double rho_ext = static_cast<long double>(rho);
    r.genes_in_sample =
        recorded_pangenome_size(theta, rho_ext, static_cast<uint64_t>(n), core, &r.genes_in_sample_progress);
    // Accumulated in float, class by class: the printed digits depend on it.
    float tree_pangenome = core;
    for (int k = 1; k <= n; ++k) tree_pangenome = tree_pangenome + (theta * tree_spectrum[k - 1]) / rho;
    r.genes_in_sample_from_tree = tree_pangenome;

    // Up to 10000 genomes a pangenome sum reports no progress.
    r.genes_in_1000 = pangenome_size(theta, rho_ext, 1000, core);
    r.genes_in_10000 = pangenome_size(theta, rho_ext, 10000, core);
    r.genes_in_more_than_100_of_10000 = r.genes_in_10000 - genes_in_at_most(theta, rho, 10000, 100);
    r.new_genes_next = theta / (static_cast<float>(n) + rho);
    r.persistent_pangenome = persistent_pangenome_size(theta, rho, 0.01f, threads) + core;

    if (generations) r.population = population_figures(theta, rho, core, *generations, H1);
    return r;
}

TwoClassFigures two_class_figures(int n, const double (&theta)[2], const double (&rho)[2], double core,
                                  const std::vector<float> (&tree_spectra)[2], const float (&pair_terms)[2],
                                  std::optional<float> generations, float H1) {
    return two_class_figures_on_threads(n, theta, rho, core, tree_spectra, pair_terms, generations, H1,
                                        Threads{});
}

TwoClassFigures two_class_figures_on_threads(int n, const double (&theta)[2], const double (&rho)[2],
                                             double core, const std::vector<float> (&tree_spectra)[2],
                                             const float (&pair_terms)[2], std::optional<float> generations,
                                             float H1, Threads threads) {
    TwoClassFigures r;
    r.core = core;
    double dispensable = 0.0;
    for (int c = 0; c < 2; ++c) dispensable += theta[c] / rho[c];
    r.genes_per_individual = core + dispensable;
    r.genes_in_two = core;
    r.genes_in_two_from_tree = core;
    r.genes_in_sample = core;
    r.genes_in_sample_from_tree = core;
    r.genes_in_1000 = core;
    r.genes_in_10000 = core;
    r.genes_in_more_than_100_of_10000 = core;
    r.persistent_pangenome = core;
    for (int c = 0; c < 2; ++c) {
        const double q = theta[c] / rho[c];
        const float t = static_cast<float>(theta[c]);
        const float p = static_cast<float>(rho[c]);
        const long double p_ext = static_cast<long double>(rho[c]);
        r.classes[c] = {theta[c], rho[c], q, q / dispensable};
        r.genes_in_two += q + theta[c] / (rho[c] + 1.0);
        r.genes_in_two_from_tree += q + 0.5 * static_cast<double>(pair_terms[c]);
        r.genes_in_sample += static_cast<double>(
            recorded_pangenome_size(t, p_ext, static_cast<uint64_t>(n), 0.0f, &r.genes_in_sample_progress));
        for (int k = 1; k <= n; ++k)
            r.genes_in_sample_from_tree += q * static_cast<double>(tree_spectra[c][k - 1]);
        r.genes_in_1000 += static_cast<double>(pangenome_size(t, p_ext, 1000, 0.0f));
        const double in_10000 = static_cast<double>(pangenome_size(t, p_ext, 10000, 0.0f));
        r.genes_in_10000 += in_10000;
        r.genes_in_more_than_100_of_10000 +=
            in_10000 - static_cast<double>(genes_in_at_most(t, p, 10000, 100));
        r.new_genes_next += theta[c] / (static_cast<double>(n) + rho[c]);
        r.persistent_pangenome += static_cast<double>(persistent_pangenome_size(t, p, 0.01f, threads));
    }
    if (generations) {
        TwoClassPopulation pop;
        pop.effective_size = effective_population_size(*generations, H1);
        const double N = static_cast<double>(pop.effective_size);
        pop.pansize = core;
        for (int c = 0; c < 2; ++c) {
            pop.pansize += static_cast<double>(
                recorded_pangenome_size(static_cast<float>(theta[c]), static_cast<long double>(rho[c]),
                                        pop.effective_size, 0.0f, &pop.pansize_progress));
            pop.classes[c] = {theta[c] / (2.0 * N), rho[c] / (2.0 * N)};
        }
        r.population = pop;
    }
    return r;
}

}  // namespace tavrigen
