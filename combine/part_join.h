// combine/part_join.h -- joins the parts of a split neutrality test into what one whole test
// writes: the two simulation files and the p-value line.
#pragma once

#include <string>
#include <vector>

#include "driver/part_file.h"

namespace tavrigen {

struct JoinedTest {
    std::string chis;    // sims/chis.sim
    std::string counts;  // sims/GFS.sim
    // tavrigen_pvalue.txt: "%.2f\n" of the p-value ("nan" when the test could not finish)
    std::string pvalue;
    float p = 0.0f;
    int runs_made = 0;
    bool completed = false;
    SimulationTestResult result;  // the outcome, as the whole test returns it
    int runs = 0;                 // the runs the whole test was asked for
    PartHeader header;            // the first part's header, every part agreeing
};

// The parts must come from one test (the same origin: version, generator, seed, inputs and
// options; the same runs, n, theta, rho and observed statistic) and
// their ranges must cover the runs 0..runs-1 exactly once, in any order. A part that stopped at
// a run too large to draw ends the test there, as it ends a whole test. false with *error set
// (naming the files) otherwise.
[[nodiscard]] bool join_parts(std::vector<PartFile> parts, const std::vector<std::string>& names,
                              JoinedTest* out, std::string* error);

}  // namespace tavrigen
