// driver/verdict.h -- the closing line of a simulation test: its verdict, or why there is none.
#pragma once

#include <string>

#include "simulation/simulation_run.h"

namespace tavrigen {

// The verdict on `hypothesis` ("neutral evolution", "neutral evolution + sampling bias") of a
// test (`test` names it: "neutrality test", "sampling-bias test") that was asked for `runs`
// runs, framed by blank lines as printed: "\n\nThe hypothesis of ... p-value is ...\n\n".
// Below 0.05 it is not very probable (p with five decimals), otherwise not rejected (three);
// a p-value of 0 means that no run exceeded the observed statistic and is written as below
// 1/runs. A test that did not complete gives no verdict but "The <test> did not run: " (made
// no run) or "The <test> did not run to its end: " (stopped), and the reason.
std::string verdict_text(const char* hypothesis, const char* test, const SimulationTestResult& result,
                         int runs);

}  // namespace tavrigen
