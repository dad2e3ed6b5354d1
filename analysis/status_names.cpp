// analysis/status_names.cpp -- the names of how a fit and a simulation test ended.
#include "analysis/status_names.h"

namespace tavrigen {

// Maps each status or edge to a fixed string literal, which callers can keep without copying or
// freeing.
const char* fit_status_name(FitStatus status) {
    switch (status) {
        case FitStatus::kConverged: return "converged";
        case FitStatus::kIterationCap: return "iteration_cap";
        case FitStatus::kStalled: return "stalled";
        case FitStatus::kNotFiniteAtStart: return "not_finite_at_start";
    }
    // Reached only by a value outside the cases above; with no default label, compilers can warn
    // when a new enumerator lacks a name.
    return "unknown";
}

const char* fit_edge_name(FitEdge edge) {
    switch (edge) {
        case FitEdge::kNone: return "";
        case FitEdge::kRhoTowardsZero: return "rho_towards_zero";
        case FitEdge::kRhoTowardsInfinity: return "rho_towards_infinity";
    }
    // An unlisted edge reads the same as kNone, unlike the status functions, which answer
    // "unknown".
    return "";
}

const char* test_status_name(TestStatus status) {
    switch (status) {
        case TestStatus::kCompleted: return "completed";
        case TestStatus::kCountsNotFinite: return "counts_not_finite";
        case TestStatus::kCountsTooLarge: return "counts_too_large";
        case TestStatus::kStoppedUndrawable: return "stopped_undrawable";
        case TestStatus::kStoppedByObserver: return "stopped";
    }
    return "unknown";
}

}  // namespace tavrigen
