// analysis/given_tree.h -- the tests given the tree (-G, -k 2) run one after the other: the
// one-class maximum, the goodness of fit of one class, the fit of two classes and the test of
// one against two. The program prints what they found.
#pragma once

#include "estimation/fit.h"
#include "estimation/goodness_of_fit.h"
#include "estimation/two_class.h"

#include <gsl/gsl_rng.h>

namespace tavrigen {

// Where the tests stopped before their end, if they did.
enum class GivenTreeStop {
    kNone,
    kNotFitted,          // theta and rho were not fitted
    kNoOneClassMaximum,  // the one-class likelihood has no maximum at a finite rho
    kNoTwoClassPoint,    // the two-class fit found no point with a finite likelihood
};

// What the tests found; the parts that did not run stay as they are here.
struct GivenTreeTests {
    bool asked = false;  // -G or -k 2 was given
    bool ran = false;    // theta and rho were fitted, so the tests could run
    GivenTreeStop stop = GivenTreeStop::kNone;
    OneClassFit one;  // the one-class maximum in double, from the program's fit
    bool goodness_ran = false;
    GoodnessOfFitTest goodness;
    bool two_classes_ran = false;
    TwoClassFit two;
    double aic_one = 0.0;
    double aic_two = 0.0;
    ClassNumberTest class_test;
};

// The replicates of -k 2's likelihood-ratio test when -G does not give their number.
inline constexpr int kDefaultClassTestReplicates = 99;

// What the tests are asked for: -G N (goodness_replicates > 0; below 0 without -G), -k 2
// (two_classes) with class_replicates replicates in the test of one class against two (below 0:
// those of -G where it is given, else kDefaultClassTestReplicates).
struct GivenTreeRequest {
    int goodness_replicates = -1;
    bool two_classes = false;
    int class_replicates = -1;  // below 0: those of -G, or kDefaultClassTestReplicates
    int threads = -1;           // the replicates' threads (-j; 0: every core; below 0: one)
};

// After a fit of theta and rho (fitted true) to data: the one-class maximum refined in double
// from rho, then the tests asked for. Replicates draw from generators of rng_type seeded from
// streams of their own (bootstrap_stream_seed of seed), so the run's other draws stay those of a
// run without these tests.
[[nodiscard]] GivenTreeTests run_given_tree_tests(const FitData& data, bool fitted, float rho,
                                                  const GivenTreeRequest& request,
                                                  const gsl_rng_type* rng_type, unsigned long seed);

}  // namespace tavrigen
