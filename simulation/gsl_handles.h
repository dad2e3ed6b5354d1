// simulation/gsl_handles.h -- owning handles for GSL objects (the generators of the simulations,
// the fits' minimisers and vectors), so that no path leaks one.
#pragma once

#include <memory>

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multimin.h>
#include <gsl/gsl_rng.h>
#include <gsl/gsl_vector.h>

struct GslRngFree {
    void operator()(gsl_rng* p) const { gsl_rng_free(p); }
};
struct GslVectorFree {
    void operator()(gsl_vector* p) const { gsl_vector_free(p); }
};
struct GslMinimizerFree {
    void operator()(gsl_multimin_fminimizer* p) const { gsl_multimin_fminimizer_free(p); }
};

using GslRngHandle = std::unique_ptr<gsl_rng, GslRngFree>;
using GslVectorHandle = std::unique_ptr<gsl_vector, GslVectorFree>;
using GslMinimizerHandle = std::unique_ptr<gsl_multimin_fminimizer, GslMinimizerFree>;
