// analysis/given_tree.cpp -- the tests given the tree, one after the other.
#include "analysis/given_tree.h"

#include "estimation/spectrum_table.h"
#include "parallel/run_pool.h"

namespace tavrigen {

GivenTreeTests run_given_tree_tests(const FitData& data, bool fitted, float rho,
                                    const GivenTreeRequest& request, const gsl_rng_type* rng_type,
                                    unsigned long seed) {
    GivenTreeTests tests;
    const bool goodness = request.goodness_replicates > 0;
    tests.asked = request.goodness_replicates >= 0 || request.two_classes;
    if (!goodness && !request.two_classes) return tests;
    if (!fitted) {
        tests.stop = GivenTreeStop::kNotFitted;
        return tests;
    }
    // One table of the tree's spectra for the data's fits and every replicate's, so that all are
    // fitted alike; replicates on `request.threads` threads, each from a stream of its own.
    const UnitSpectrumTable table(*data.tree);
    const int threads = request.threads < 0 ? 1 : request.threads;
    tests.one = fit_one_class(data, table, static_cast<double>(rho));
    if (!tests.one.estimated) {
        tests.stop = GivenTreeStop::kNoOneClassMaximum;
        return tests;
    }
    tests.ran = true;
    if (goodness) {
        tests.goodness = goodness_of_fit_test(data, table, tests.one, rng_type,
                                              bootstrap_stream_seed(seed, BootstrapStream::kGoodnessOfFit),
                                              request.goodness_replicates, threads);
        tests.goodness_ran = true;
    }
    if (request.two_classes) {
        // On threads, the spectra the replicates' two-class fits will read (nearly all the table
        // has) are computed first, all at once.
        int class_replicates = request.class_replicates;
        if (class_replicates < 0)
            class_replicates =
                request.goodness_replicates >= 0 ? request.goodness_replicates : kDefaultClassTestReplicates;
        if (class_replicates > 0 && worker_count(threads) > 1) compute_two_class_nodes(table, threads);
        tests.two = fit_two_classes(data, table, tests.one);
        if (!tests.two.estimated) {
            tests.stop = GivenTreeStop::kNoTwoClassPoint;
            return tests;
        }
        tests.two_classes_ran = true;
        tests.aic_one = akaike(tests.one.log_likelihood, 2);
        tests.aic_two = akaike(tests.two.log_likelihood, 4);
        tests.class_test = class_number_test(
            data, table, tests.one, likelihood_ratio(tests.one, tests.two), rng_type,
            bootstrap_stream_seed(seed, BootstrapStream::kClassNumber), class_replicates, threads);
    }
    return tests;
}

}  // namespace tavrigen
