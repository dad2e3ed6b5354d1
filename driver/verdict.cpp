// driver/verdict.cpp -- the closing line of a simulation test.
#include "driver/verdict.h"

#include <cstdio>

namespace tavrigen {

namespace {

// Gives the clause verdict_text puts after its colon, without a full stop or newline, since the
// caller adds the closing blank line. The results are string literals, so the pointer stays valid.
const char* reason_not_run(TestStatus status) {
    switch (status) {
        case TestStatus::kCountsNotFinite:
            return "theta/rho is not finite (as when rho is 0), so there are no gene counts to draw";
        case TestStatus::kCountsTooLarge: return "the expected gene counts are too large to draw";
        case TestStatus::kStoppedUndrawable: return "a simulated data set had gene counts too large to draw";
        case TestStatus::kStoppedByObserver: return "it was stopped";
        // Listed without a default label, so compilers that check enum switches can report a
        // status added later. verdict_text handles completed tests itself and does not ask for
        // this one.
        case TestStatus::kCompleted: break;
    }
    return "";
}

}  // namespace

std::string verdict_text(const char* hypothesis, const char* test, const SimulationTestResult& result,
                         int runs) {
    if (result.status != TestStatus::kCompleted) {
        // A stopped test made some runs, too few for a p-value.
        const bool stopped = result.status == TestStatus::kStoppedUndrawable ||
                             result.status == TestStatus::kStoppedByObserver;
        return std::string("\n\nThe ") + test + (stopped ? " did not run to its end: " : " did not run: ") +
               reason_not_run(result.status) + "\n\n";
    }
    const double p = static_cast<double>(result.pvalue);
    // snprintf cuts the line at 255 characters, so the hypothesis text has to stay short.
    char line[256];
    // Must come before the 0.05 test, which zero also passes: with 1000 runs this prints "below
    // 1/1000" instead of 0.00000.
    if (p == 0.0) {
        std::snprintf(
            line, sizeof line,
            "\n\nThe hypothesis of %s is not very probable. p-value is below 1/%d (no simulated data set "
            "fits worse than the data)\n\n",
            hypothesis, runs);
    } else if (p < 0.05) {
        std::snprintf(line, sizeof line, "\n\nThe hypothesis of %s is not very probable. p-value is %.5f\n\n",
                      hypothesis, p);
    } else {
        // The bound itself lands here: p = 0.05 prints as 0.050.
        std::snprintf(line, sizeof line,
                      "\n\nThe hypothesis of %s is not rejected as the p-value is %.3f\n\n", hypothesis, p);
    }
    return line;
}

}  // namespace tavrigen
