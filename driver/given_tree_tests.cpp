// driver/given_tree_tests.cpp -- runs and prints the tests given the tree.
#include "driver/given_tree_tests.h"

#include <cmath>
#include <cstdio>
#include <string>

#include <gsl/gsl_rng.h>

namespace tavrigen {

namespace {

// Runs the goodness-of-fit and two-class tests given the tree and prints their results to stdout.
// The run's settings become a request, the tests run in one call, and the stop reason then decides
// how much of the result is printed. Two small helpers give both tests the same form of p-value
// and of failed-replicate note.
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
    // The work is done by the overload that takes a request and returns the tests; this one
    // translates the settings and prints.
    const RunSettings& s = in.settings;
    GivenTreeRequest request;
    request.goodness_replicates = s.given_tree_replicates;
    request.two_classes = s.gene_classes == 2;
    request.threads = s.threads;
    *tests = run_given_tree_tests(data, fitted, rho, request, gsl_rng_default, gsl_rng_default_seed);
    // The first two reasons end the output with their own message. The missing two-class point
    // does not: the goodness-of-fit result may still be there to print, so its message waits until
    // after that block.
    switch (tests->stop) {
        case GivenTreeStop::kNone: break;
        case GivenTreeStop::kNotFitted:
            std::printf("Tests given the tree: not computed, theta and rho were not fitted\n");
            return;
        case GivenTreeStop::kNoOneClassMaximum:
            std::printf(
                "Tests given the tree: not computed, the likelihood has no maximum at a finite rho\n");
            return;
        case GivenTreeStop::kNoTwoClassPoint: break;
    }
    if (!tests->ran) return;
    if (tests->goodness_ran) {
        const GoodnessOfFitTest& g = tests->goodness;
        std::printf("Goodness of fit given the tree: deviance = %.2f, ", g.deviance);
        // The count is the number of deviances held, not the number of replicates requested.
        print_p_value(g.p_value, static_cast<int>(g.deviances.size()));
        print_failed(g.failed);
    }
    if (tests->stop == GivenTreeStop::kNoTwoClassPoint) {
        std::printf("Two classes of genes: no point with a finite likelihood found\n");
        return;
    }
    if (tests->two_classes_ran) {
        const TwoClassFit& t = tests->two;
        std::printf("Two classes of dispensable genes given the tree (class 1 turns over faster):\n");
        for (int c = 0; c < 2; ++c)
            std::printf("class %d: theta = %f rho = %f\n", c + 1, t.classes[c].theta, t.classes[c].rho);
        // theta / rho is the class's expected number of genes per genome: theta = 30 and rho = 2
        // give 15, and beside a class with 5 the shares are 75 % and 25 %.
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
        // fputs, because a percent sign in a warning must not be read as a printf conversion.
        for (const std::string& warning : two_class_warnings(t)) std::fputs(warning.c_str(), stdout);
    }
    std::printf("\n");
}

}  // namespace tavrigen
