// estimation/log_rho_bracket.cpp -- bracketing and Brent's method on ln rho.
#include "estimation/log_rho_bracket.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <gsl/gsl_errno.h>
#include <gsl/gsl_min.h>

namespace tavrigen {

namespace {

struct GslMinFree {
    void operator()(gsl_min_fminimizer* p) const { gsl_min_fminimizer_free(p); }
};
using GslMinHandle = std::unique_ptr<gsl_min_fminimizer, GslMinFree>;

double value_at(const gsl_function& f, double x) { return f.function(x, f.params); }

}  // namespace

// Walks downhill with growing steps. For (x - 0.5)^2 from 0 the triple moves from (-0.05, 0, 0.05)
// through (0, 0.05, 0.15) and (0.05, 0.15, 0.35) to (0.15, 0.35, 0.75), where the middle is
// lowest.
bool bracket_log_rho(const gsl_function& f, double start, LogRhoBracket* b) {
    double m = start;
    double fm = value_at(f, m);
    double step = 0.05;
    double lo = m - step;
    double hi = m + step;
    double flo = value_at(f, lo);
    double fhi = value_at(f, hi);
    bool bracketed = false;
    for (int i = 0; i < 40 && std::isfinite(fm); ++i) {
        // Both comparisons are strict, so a flat stretch does not count as a bracket.
        if (fm < flo && fm < fhi) {
            bracketed = true;
            break;
        }
        step *= 2.0;
        // Move towards the lower side, keeping the middle's value below the far end.
        if (flo < fhi) {
            // The old middle must move to the end before it is overwritten; two known values are
            // reused and one is computed per move.
            hi = m;
            fhi = fm;
            m = lo;
            fm = flo;
            lo = m - step;
            flo = value_at(f, lo);
        } else {
            lo = m;
            flo = fm;
            m = hi;
            fm = fhi;
            hi = m + step;
            fhi = value_at(f, hi);
        }
    }
    *b = {lo, flo, m, fm, hi, fhi};
    return bracketed;
}

bool brent_log_rho(const gsl_function& f, const LogRhoBracket& b, double width, int iterations, double* x,
                   double* f_x) {
    // The minimiser keeps the pointer it is given, so this copy has to live as long as the
    // iterations.
    gsl_function F = f;
    GslMinHandle m(gsl_min_fminimizer_alloc(gsl_min_fminimizer_brent));
    // Passing the known values saves three evaluations; GSL requires the middle's to be below both
    // ends'.
    if (gsl_min_fminimizer_set_with_values(m.get(), &F, b.middle, b.f_middle, b.lower, b.f_lower, b.upper,
                                           b.f_upper) != GSL_SUCCESS)
        return false;
    for (int i = 0; i < iterations; ++i) {
        if (gsl_min_fminimizer_iterate(m.get()) != GSL_SUCCESS) break;
        // The width is an absolute tolerance on ln rho, hence a relative one on rho, and it still
        // works where ln rho is near 0.
        if (gsl_min_test_interval(gsl_min_fminimizer_x_lower(m.get()), gsl_min_fminimizer_x_upper(m.get()),
                                  width, 0.0) == GSL_SUCCESS)
            break;
    }
    *x = gsl_min_fminimizer_x_minimum(m.get());
    *f_x = gsl_min_fminimizer_f_minimum(m.get());
    // Running out of iterations or a failed step also ends here, with the best point so far.
    return true;
}

double log_rho_grid_shift(const Tree& tree) {
    float largest = 0.0f;
    for (int i = 0; i < tree.leaves(); ++i) largest = std::max(largest, tree[i].dist);
    if (!(largest > 0.0f) || !std::isfinite(largest)) return 0.0;
    // A largest distance of 2 gives ln 2 = 0.69, which doubles each rate of the grid; 4 gives 0.
    return std::log(4.0 / static_cast<double>(largest));
}

}  // namespace tavrigen
