// driver/given_tree_tests.cpp -- runs and prints the tests given the tree.
#include "driver/given_tree_tests.h"

#include <cmath>
#include <cstdio>
#include <string>

#include <gsl/gsl_rng.h>

#include "simulation/run_pool.h"

namespace tavrigen {

namespace {

void print_p_value(double p, int replicates) {
    if (std::isnan(p)) {
        std::printf("p-value = NA (%d replicates)\n", replicates);
    } else {
        std::printf("p-value = %.4f (%d replicates)\n", p, replicates);
    }
}

void print_failed(int failed) {
    if (failed > 0) std::printf("  (%d replicates found no maximum and are left out)\n", failed);
}

}  // namespace

void run_given_tree_tests(const RunInputs& in, const FitData& data, bool fitted, float rho,
                          GivenTreeTests* tests) {
    const RunSettings& s = in.settings;
    const bool goodness = s.given_tree_replicates > 0;
    const bool two_classes = s.gene_classes == 2;
    tests->asked = s.given_tree_replicates >= 0 || two_classes;
    if (!goodness && !two_classes) return;
    if (!fitted) {
        std::printf("Tests given the tree: not computed, theta and rho were not fitted\n");
        return;
    }
    // One table of the tree's spectra for the data's fits and every replicate's, so that all are
    // fitted alike; replicates on the threads of -j, each from a stream of its own.
    const UnitSpectrumTable table(*data.tree);
    const int threads = s.threads < 0 ? 1 : s.threads;
    tests->one = fit_one_class(data, table, static_cast<double>(rho));
    if (!tests->one.estimated) {
        std::printf("Tests given the tree: not computed, the likelihood has no maximum at a finite rho\n");
        return;
    }
    tests->ran = true;
    const unsigned long seed = gsl_rng_default_seed;
    if (goodness) {
        tests->goodness = goodness_of_fit_test(data, table, tests->one, gsl_rng_default,
                                               bootstrap_stream_seed(seed, BootstrapStream::kGoodnessOfFit),
                                               s.given_tree_replicates, threads);
        tests->goodness_ran = true;
        const GoodnessOfFitTest& g = tests->goodness;
        std::printf("Goodness of fit given the tree: deviance = %.2f, ", g.deviance);
        print_p_value(g.p_value, static_cast<int>(g.deviances.size()));
        print_failed(g.failed);
    }
    if (two_classes) {
        const int replicates =
            s.given_tree_replicates >= 0 ? s.given_tree_replicates : kDefaultClassTestReplicates;
        // On threads, the spectra the replicates' two-class fits will read (nearly all the table
        // has) are computed first, all at once.
        if (replicates > 0 && worker_count(threads) > 1) compute_two_class_nodes(table, threads);
        tests->two = fit_two_classes(data, table, tests->one);
        if (!tests->two.estimated) {
            std::printf("Two classes of genes: no point with a finite likelihood found\n");
            return;
        }
        tests->two_classes_ran = true;
        const TwoClassFit& t = tests->two;
        tests->aic_one = akaike(tests->one.log_likelihood, 2);
        tests->aic_two = akaike(t.log_likelihood, 4);
        tests->class_test = class_number_test(
            data, table, tests->one, likelihood_ratio(tests->one, t), gsl_rng_default,
            bootstrap_stream_seed(seed, BootstrapStream::kClassNumber), replicates, threads);
        std::printf("Two classes of dispensable genes given the tree (class 1 turns over faster):\n");
        for (int c = 0; c < 2; ++c)
            std::printf("class %d: theta = %f rho = %f\n", c + 1, t.classes[c].theta, t.classes[c].rho);
        const double q1 = t.classes[0].theta / t.classes[0].rho;
        const double q2 = t.classes[1].theta / t.classes[1].rho;
        std::printf("genes per genome: class 1 = %.2f (%.1f %%), class 2 = %.2f (%.1f %%), core = %.2f\n", q1,
                    100.0 * q1 / (q1 + q2), q2, 100.0 * q2 / (q1 + q2), t.core);
        std::printf("log-likelihood: one class = %.2f (AIC %.2f), two classes = %.2f (AIC %.2f)\n",
                    tests->one.log_likelihood, tests->aic_one, t.log_likelihood, tests->aic_two);
        const ClassNumberTest& c = tests->class_test;
        std::printf("One against two classes: likelihood ratio = %.2f, ", c.ratio);
        print_p_value(c.p_value, static_cast<int>(c.ratios.size()));
        print_failed(c.failed);
        for (const std::string& warning : two_class_warnings(t)) std::fputs(warning.c_str(), stdout);
    }
    std::printf("\n");
}

}  // namespace tavrigen
