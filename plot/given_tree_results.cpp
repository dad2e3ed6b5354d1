// plot/given_tree_results.cpp -- the tests given the tree from tavrigen_results.json, read with
// nlohmann-json.
#include "plot/given_tree_results.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Reads a JSON results file and hands on its bootstrap statistics and two-class curve only when
// the file belongs to the caller's tree, spectrum and n. read_given_tree_results resets its
// output, checks the form of the document, then the digests and n, and only then reads the test
// sections through the small helpers. The outcome is all or nothing: when a section that ran has
// the wrong form, everything gathered is dropped and one note remains.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A number member, NaN when it is null or missing.
double number_or_nan(const json& o, const char* key) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_number()) return std::numeric_limits<double>::quiet_NaN();
    return it->get<double>();
}

// A list of numbers in float; null entries (non-finite values) become NaN. False when the member
// is not a list of numbers and nulls.
bool float_list(const json& o, const char* key, std::vector<float>* out) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_array()) return false;
    out->clear();
    for (const json& v : *it) {
        if (v.is_null()) {
            out->push_back(kNaN);
        } else if (v.is_number()) {
            out->push_back(static_cast<float>(v.get<double>()));
        } else {
            // The list may be partly filled at this point; the caller drops the whole result on
            // false.
            return false;
        }
    }
    return true;
}

// A test object with the statistic under `statistic` and the replicates under `list`.
bool read_test(const json& o, const char* statistic, const char* list, BootstrapTest* t) {
    // The order matters: operator[] on a const json object is undefined for a missing key, and
    // get<int> would throw on a string.
    if (!o.is_object() || !o.contains("replicates") || !o["replicates"].is_number_integer()) return false;
    t->observed = number_or_nan(o, statistic);
    t->pvalue = number_or_nan(o, "p_value");
    t->replicates = o["replicates"].get<int>();
    if (!float_list(o, list, &t->values)) return false;
    // Replicates 100 with an empty list is well formed, yet not drawn.
    t->drawn = t->replicates > 0 && !t->values.empty();
    return true;
}

// A missing or non-string digest counts as different, so a file without digests is treated as one
// from other inputs.
bool same_digest(const json& inputs, const char* key, const std::string& digest) {
    const auto it = inputs.find(key);
    return it != inputs.end() && it->is_string() && it->get<std::string>() == digest;
}

}  // namespace

void read_given_tree_results(const std::string& path, const std::string& tree_sha,
                             const std::string& spectrum_sha, int n, GivenTreeResults* out) {
    *out = GivenTreeResults();
    std::ifstream in(path);
    if (!in) return;
    // The last argument turns exceptions off: malformed text gives a discarded value, which is
    // tested below.
    const json doc = json::parse(in, nullptr, false);
    const std::string unread =
        "NOTE: " + path + " is not the results file tavrigen writes; the tests given the tree are not drawn";
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("inputs") || !doc["inputs"].is_object()) {
        out->notes.push_back(unread);
        return;
    }
    const json& inputs = doc["inputs"];
    const bool same_n =
        inputs.contains("n") && inputs["n"].is_number_integer() && inputs["n"].get<int>() == n;
    if (!same_digest(inputs, "tree_sha256", tree_sha) ||
        !same_digest(inputs, "spectrum_sha256", spectrum_sha) || !same_n) {
        // Only worth telling when it holds something the figure would show.
        if (doc.contains("two_classes") || doc.contains("goodness_of_fit"))
            out->notes.push_back("NOTE: " + path +
                                 " is from a run on other inputs; the tests given the tree are not drawn");
        return;
    }
    bool ok = true;
    if (doc.contains("goodness_of_fit")) {
        const json& g = doc["goodness_of_fit"];
        // A section whose "ran" is false or absent leaves ok true, so it is passed over without a
        // note.
        if (g.is_object() && g.value("ran", false))
            ok = read_test(g, "deviance", "replicate_deviances", &out->goodness);
    }
    if (ok && doc.contains("two_classes")) {
        const json& t = doc["two_classes"];
        if (t.is_object() && t.value("fitted", false)) {
            // The size test comes last, when the list is filled, and makes sure that there is one
            // entry per class before the core is added to the last.
            ok = t.contains("class_test") &&
                 read_test(t["class_test"], "likelihood_ratio", "replicate_ratios", &out->class_test) &&
                 float_list(t, "given_tree", &out->two_classes) &&
                 out->two_classes.size() == static_cast<size_t>(n);
            if (ok) {
                // A null or missing core is NaN here and makes class n NaN too, rather than
                // leaving a value that lacks the core.
                const float core = static_cast<float>(number_or_nan(t, "core"));
                out->two_classes[static_cast<size_t>(n - 1)] += core;
                out->has_two_classes = true;
            }
        }
    }
    if (!ok) {
        *out = GivenTreeResults();
        out->notes.push_back(unread);
    }
}
