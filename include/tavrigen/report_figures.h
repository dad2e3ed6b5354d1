// include/tavrigen/report_figures.h -- the figures of the population report and of the -g block,
// computed once: print_report formats them and the results file records them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tavrigen/api.h"
#include "tavrigen/progress.h"

namespace tavrigen {

// The progress events that one long pangenome sum reported, in order (empty for a short one).
// The figures are all computed before the report is printed, so the report replays these at
// the line they belong to, and its text stays as when the sums were shown as they went.
using ProgressRecord = std::vector<ProgressEvent>;

// The -g block: the population behind the tree.
struct PopulationFigures {
    float generations = 0.0f;     // -g: million generations up to the MRCA
    uint64_t effective_size = 0;  // N from the generations and the estimated real height
    float pansize = 0.0f;         // expected genes in all N genomes, core included
    ProgressRecord pansize_progress;
    float gain_rate = 0.0f;  // theta / 2N: genes gained per generation
    float loss_rate = 0.0f;  // rho / 2N: per-gene loss per generation
    // The rates as printed: mantissa * 10^-exponent with the mantissa >= 1 (a rate that is 0,
    // negative or not finite keeps itself as mantissa, exponent 0).
    float gain_mantissa = 0.0f;
    int gain_exponent = 0;
    float loss_mantissa = 0.0f;
    int loss_exponent = 0;
};

// One class of the two-class model.
struct ClassFigures {
    double theta = 0.0;
    double rho = 0.0;
    double genes_per_genome = 0.0;  // theta / rho
    double share = 0.0;             // of the dispensable genes per genome
};

// The -g block's per-class rates: theta_c / 2N and rho_c / 2N.
struct ClassRatesPerGeneration {
    double gain_rate = 0.0;
    double loss_rate = 0.0;
};

struct TwoClassPopulation {
    uint64_t effective_size = 0;
    double pansize = 0.0;  // the classes' expected genes in all N genomes, plus the core
    ProgressRecord pansize_progress;
    ClassRatesPerGeneration classes[2];
};

// The report for two classes of dispensable genes: each figure that counts genes is the core plus
// the sum of the classes' expectations (the classes are independent gene families).
struct TwoClassFigures {
    ClassFigures classes[2];  // classes[0]: the faster turnover
    double core = 0.0;
    double genes_per_individual = 0.0;
    double genes_in_two = 0.0;
    double genes_in_two_from_tree = 0.0;
    double genes_in_sample = 0.0;
    ProgressRecord genes_in_sample_progress;
    double genes_in_sample_from_tree = 0.0;
    double genes_in_1000 = 0.0;
    double genes_in_10000 = 0.0;
    double genes_in_more_than_100_of_10000 = 0.0;
    double new_genes_next = 0.0;
    double persistent_pangenome = 0.0;
    std::optional<TwoClassPopulation> population;  // with -g
};

// The report's figures in the order it prints them; each in the precision it is computed in.
struct ReportFigures {
    int n = 0;
    float theta = 0.0f;
    float rho = 0.0f;
    float core = 0.0f;
    float genes_per_individual = 0.0f;    // theta / rho + core
    double genes_in_two = 0.0;            // core + theta / rho + theta / (rho + 1)
    double genes_in_two_from_tree = 0.0;  // core + theta / rho + a quarter of the mean pair difference
    float genes_in_sample = 0.0f;         // expected genes in n genomes
    ProgressRecord genes_in_sample_progress;
    float genes_in_sample_from_tree = 0.0f;  // core + theta / rho * sum of the tree spectrum
    float genes_in_1000 = 0.0f;
    float genes_in_10000 = 0.0f;
    float genes_in_more_than_100_of_10000 = 0.0f;
    float new_genes_next = 0.0f;                  // theta / (n + rho): new genes in genome n + 1
    float persistent_pangenome = 0.0f;            // genes in more than 1 % of the population, core included
    std::optional<PopulationFigures> population;  // with -g
    std::optional<TwoClassFigures> two_class;     // with -k 2 after a two-class fit
};

// The figures for n genomes and parameters theta, rho, core; tree_spectrum is the spectrum
// given the tree per unit of theta/rho (n classes), pair_term half the mean pair difference on
// the tree (pair_term). With generations, also the -g block, H1 being the estimated real height
// of the tree. Prints nothing.
[[nodiscard]] TAVRIGEN_API ReportFigures report_figures(int n, float theta, float rho, float core,
                                                        const std::vector<float>& tree_spectrum,
                                                        float pair_term, std::optional<float> generations,
                                                        float H1);

// The two-class figures for n genomes: the classes' (theta, rho) with the larger rho first, the
// core, each class's spectrum given the tree per unit of theta/rho (n classes) and pair term (half
// the mean pair difference on the tree for that class); generations and H1 as above.
[[nodiscard]] TAVRIGEN_API TwoClassFigures two_class_figures(int n, const double (&theta)[2],
                                                             const double (&rho)[2], double core,
                                                             const std::vector<float> (&tree_spectra)[2],
                                                             const float (&pair_terms)[2],
                                                             std::optional<float> generations, float H1);

}  // namespace tavrigen
