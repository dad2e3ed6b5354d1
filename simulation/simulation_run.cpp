// simulation/simulation_run.cpp -- the messages of the simulation tests' outcomes.
#include "simulation/simulation_run.h"

namespace tavrigen {

// Every result is a string literal: it stays valid for the whole program and must not be freed.
const char* test_status_message(TestStatus status) {
    switch (status) {
        case TestStatus::kCountsNotFinite:
            return "WARNING: expected gene counts are not finite - the simulation test is skipped\n";
        case TestStatus::kCountsTooLarge:
            return "WARNING: expected gene counts are too large to draw - the simulation test is skipped\n";
        case TestStatus::kStoppedUndrawable:
            return "\nWARNING: expected gene counts are too large to draw - the simulation test is stopped\n";
        // Listed without a default label, so that compilers can warn when a new status has no
        // case.
        case TestStatus::kCompleted:
        case TestStatus::kStoppedByObserver: break;
    }
    // Never null, even for a value outside the enumerators.
    return "";
}

}  // namespace tavrigen
