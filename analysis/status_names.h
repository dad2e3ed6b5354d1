// analysis/status_names.h -- how a fit and a simulation test ended, as the results file and the
// public analysis name it.
#pragma once

#include "estimation/fit.h"
#include "estimation/fit_search.h"
#include "simulation/simulation_run.h"

namespace tavrigen {

// "converged", "iteration_cap", "stalled", "not_finite_at_start".
const char* fit_status_name(FitStatus status);
// "completed", "counts_not_finite", "counts_too_large", "stopped_undrawable", "stopped".
const char* test_status_name(TestStatus status);
// "" for none, "rho_towards_zero", "rho_towards_infinity".
const char* fit_edge_name(FitEdge edge);

}  // namespace tavrigen
