// estimation/log_rho_bracket.h -- a minimum of a profile on ln rho: bracketed, then refined by Brent's
// method.
#pragma once

#include <gsl/gsl_math.h>

#include "tree/tree.h"

namespace tavrigen {

// The searches on ln rho lay their grids out for a tree whose leaves lie up to 4 from leaf 0 (a
// tree on the coalescent's scale): ln of the factor that moves such a grid to this tree, 4 over
// the largest distance of a leaf from leaf 0 in the current rooting; 0 when that is not positive
// and finite.
double log_rho_grid_shift(const Tree& tree);

// The grids of those searches span rho from 0.01 to 1000 on such a tree, evenly on ln rho.
inline constexpr double kLogRhoGridLowest = -4.605170185988091;  // ln 0.01
inline constexpr double kLogRhoGridSpan = 11.512925464970229;    // ln(1e5)

// Three points on ln rho and the profile's values there; a bracket when the middle's value lies
// below both ends'.
struct LogRhoBracket {
    double lower = 0.0;
    double f_lower = 0.0;
    double middle = 0.0;
    double f_middle = 0.0;
    double upper = 0.0;
    double f_upper = 0.0;
};

// Brackets a minimum of f from start: ends 0.05 either side, the step doubled each time the
// triple moves one point towards the lower end, at most 40 moves, none once the middle's value
// is not finite. Values are taken in the order middle, lower, upper, then one per move. Whether
// *b is a bracket.
[[nodiscard]] bool bracket_log_rho(const gsl_function& f, double start, LogRhoBracket* b);

// Brent's method inside the bracket b until it is narrower than width (relative), at most
// iterations steps. False when the minimiser cannot be set up; otherwise *x and *f_x hold the
// least point the method met.
[[nodiscard]] bool brent_log_rho(const gsl_function& f, const LogRhoBracket& b, double width, int iterations,
                                 double* x, double* f_x);

}  // namespace tavrigen
