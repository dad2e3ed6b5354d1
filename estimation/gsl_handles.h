// estimation/gsl_handles.h -- owning handles for GSL objects, so that no path
// leaks a generator, a minimiser or a vector.
#pragma once

#include <memory>
#include <mutex>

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

// GSL's error handler off for the lifetime of the object: with GSL's default handler a
// minimiser aborts the process on a value that is not finite, where a fit should only end.
// The handler is one setting of the whole process, so the fits of several threads share one
// switch: the first to enter turns it off, the last to leave puts back the handler that was
// there.
class GslErrorsOff {
public:
    GslErrorsOff() {
        const std::lock_guard<std::mutex> lock(state().mutex);
        if (state().depth++ == 0) state().saved = gsl_set_error_handler_off();
    }
    ~GslErrorsOff() {
        const std::lock_guard<std::mutex> lock(state().mutex);
        if (--state().depth == 0) gsl_set_error_handler(state().saved);
    }
    GslErrorsOff(const GslErrorsOff&) = delete;
    GslErrorsOff& operator=(const GslErrorsOff&) = delete;

private:
    struct State {
        std::mutex mutex;
        int depth = 0;
        gsl_error_handler_t* saved = nullptr;
    };
    static State& state() {
        static State s;
        return s;
    }
};
