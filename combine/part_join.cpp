// combine/part_join.cpp -- joins the parts of a split neutrality test.
#include "combine/part_join.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace tavrigen {

namespace {

// Plain == is false for two NaNs, so without the second half two parts that both hold a NaN
// statistic would be refused as different tests.
bool same_bits(float a, float b) {
    // NaN statistics compare by their bits: a test is one test.
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Takes the half-open range [a, b) and names its last run inclusively: (400, 500) gives "400 to
// 499".
std::string range_text(int a, int b) { return std::to_string(a) + " to " + std::to_string(b - 1); }

}  // namespace

// Works in three stages: every header is compared with the first part's, the ranges are checked
// for gaps and overlaps, then the runs are replayed in run order. names[k] must be the file of
// parts[k]. The refusals all come before *out is first assigned, so a refused join leaves it as it
// was.
bool join_parts(std::vector<PartFile> parts, const std::vector<std::string>& names, JoinedTest* out,
                std::string* error) {
    if (parts.empty()) {
        *error = "no part file given";
        return false;
    }
    const PartHeader& h0 = parts[0].header;
    for (size_t k = 1; k < parts.size(); ++k) {
        const PartHeader& h = parts[k].header;
        // The chain stops at the first field that differs, so the message names just that one even
        // if several do.
        const char* field = nullptr;
        if (h.origin.version != h0.origin.version)
            field = "the version of tavrigen";
        else if (h.origin.generator != h0.origin.generator)
            field = "GSL_RNG_TYPE";
        else if (h.origin.seed != h0.origin.seed)
            field = "GSL_RNG_SEED";
        else if (h.origin.tree != h0.origin.tree)
            field = "the tree file";
        else if (h.origin.spectrum != h0.origin.spectrum)
            field = "the spectrum file";
        else if (h.origin.options != h0.origin.options)
            field = "the options that shape the test";
        else if (h.runs != h0.runs)
            field = "the number of runs";
        else if (h.n != h0.n)
            field = "n";
        else if (!same_bits(h.theta, h0.theta))
            field = "theta";
        else if (!same_bits(h.rho, h0.rho))
            field = "rho";
        else if (!same_bits(h.observed, h0.observed))
            field = "the observed statistic";
        if (field) {
            const bool options = std::string(field) == "the options that shape the test";
            *error = names[k] + " and " + names[0] + " come from different tests: " + field +
                     (options ? " differ: \"" + h.origin.options + "\" and \"" + h0.origin.options + "\""
                              : std::string(" differs"));
            return false;
        }
    }
    // Indices are sorted instead of the parts themselves, which keeps names aligned with parts and
    // h0 referring to the first file given.
    std::vector<size_t> order(parts.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return parts[a].header.first < parts[b].header.first; });
    // The runs 0..covered-1 are accounted for so far. Parts 0:400 and 400:1000 move it from 0 to
    // 400 to 1000; a second part starting at 450 would leave runs 400 to 449 in no part.
    int covered = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        const PartHeader& h = parts[order[k]].header;
        if (h.first > covered) {
            *error = "runs " + range_text(covered, h.first) + " are in no part";
            return false;
        }
        if (h.first < covered) {
            // The minimum ends the reported overlap at the shorter range: after 0:500, a part
            // 100:200 shares runs 100 to 199, not 100 to 499.
            const std::string& other = names[order[k - 1]];
            *error = "runs " + range_text(h.first, std::min(covered, h.last)) + " are in both " + other +
                     " and " + names[order[k]];
            return false;
        }
        covered = h.last;
    }
    if (covered < h0.runs) {
        *error = "runs " + range_text(covered, h0.runs) + " are in no part";
        return false;
    }

    *out = JoinedTest();
    float count = 0.0f;
    bool stopped = false;
    bool skipped = false;
    TestStatus status = TestStatus::kCompleted;
    for (size_t k : order) {
        const PartFile& part = parts[k];
        // Parts are visited in run order, so whichever ending comes first decides the outcome; a
        // part after a stopped one can no longer turn the test into a skipped one.
        if (!stopped && !skipped && (part.end == "not-finite" || part.end == "too-large")) {
            skipped = true;
            status = part.end == "not-finite" ? TestStatus::kCountsNotFinite : TestStatus::kCountsTooLarge;
        }
        if (stopped || skipped) continue;
        for (const PartRun& run : part.runs) {
            // Counted in run order in float, as the whole test counts.
            if (run.chi > h0.observed) count = count + 1.0f;
            append_sim_chi(&out->chis, run.chi);
            out->counts += run.counts_line;
            out->runs_made += 1;
        }
        // Checked after the loop above, so the runs this part made before stopping stay in the
        // output.
        if (part.end == "stopped") {
            stopped = true;
            status = TestStatus::kStoppedUndrawable;
        }
    }
    // Earlier parts may already have appended their runs, and a skipped test keeps none of them.
    if (skipped) {
        out->chis.clear();
        out->counts.clear();
        out->runs_made = 0;
    }
    out->completed = !stopped && !skipped;
    // With 37 of 1000 runs above the observed statistic this is 0.037, written below as "0.04".
    out->p = out->completed ? count / static_cast<float>(h0.runs) : NAN;
    char line[64];
    std::snprintf(line, sizeof line, "%.2f\n", static_cast<double>(out->p));
    out->pvalue = line;
    out->result.status = status;
    out->result.pvalue = out->p;
    out->result.runs_done = out->runs_made;
    out->result.exceeding = count;
    out->runs = h0.runs;
    out->header = h0;
    return true;
}

}  // namespace tavrigen
