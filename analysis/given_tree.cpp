// analysis/given_tree.cpp -- the tests given the tree, one after the other.
#include "analysis/given_tree.h"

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
    tests.one = fit_one_class(data, static_cast<double>(rho));
    if (!tests.one.estimated) {
        tests.stop = GivenTreeStop::kNoOneClassMaximum;
        return tests;
    }
    tests.ran = true;
    if (goodness) {
        tests.goodness = goodness_of_fit_test(data, tests.one, rng_type,
                                              bootstrap_stream_seed(seed, BootstrapStream::kGoodnessOfFit),
                                              request.goodness_replicates);
        tests.goodness_ran = true;
    }
    if (request.two_classes) {
        tests.two = fit_two_classes(data, tests.one);
        if (!tests.two.estimated) {
            tests.stop = GivenTreeStop::kNoTwoClassPoint;
            return tests;
        }
        tests.two_classes_ran = true;
        tests.aic_one = akaike(tests.one.log_likelihood, 2);
        tests.aic_two = akaike(tests.two.log_likelihood, 4);
        int replicates = request.class_replicates;
        if (replicates < 0)
            replicates =
                request.goodness_replicates >= 0 ? request.goodness_replicates : kDefaultClassTestReplicates;
        tests.class_test =
            class_number_test(data, tests.one, likelihood_ratio(tests.one, tests.two), rng_type,
                              bootstrap_stream_seed(seed, BootstrapStream::kClassNumber), replicates);
    }
    return tests;
}

}  // namespace tavrigen
