// plot/run_json.cpp -- tavrigen_results.json read with nlohmann-json for the figure.
#include "plot/run_json.h"

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Thrown inside the reader only: names the member that is not as tavrigen writes it.
struct BadMember {
    // Dotted path of the member, such as inputs.n, ready to be shown to the user.
    std::string name;
};

// where is the path of o with its closing dot, or empty at the top level, so where + key names the
// member in full. The reference points into the parsed document and is valid only while that
// lives. The contains test must come first, because the const operator[] may not be used with an
// absent key.
const json& member(const json& o, const char* key, const std::string& where) {
    if (!o.is_object() || !o.contains(key)) throw BadMember{where + key};
    return o[key];
}

float figure(const json& o, const char* key, const std::string& where) {
    const json& v = member(o, key, where);
    // A null is a value here, while an absent member has already thrown in member().
    if (v.is_null()) return std::numeric_limits<float>::quiet_NaN();
    if (!v.is_number()) throw BadMember{where + key};
    return static_cast<float>(v.get<double>());
}

bool flag(const json& o, const char* key, const std::string& where) {
    const json& v = member(o, key, where);
    if (!v.is_boolean()) throw BadMember{where + key};
    return v.get<bool>();
}

std::vector<float> figures(const json& o, const char* key, const std::string& where) {
    const json& v = member(o, key, where);
    if (!v.is_array()) throw BadMember{where + key};
    std::vector<float> out;
    out.reserve(v.size());
    for (const json& x : v) {
        if (x.is_null()) {
            // NaN holds the place of a null, so that index k-1 still belongs to class k.
            out.push_back(std::numeric_limits<float>::quiet_NaN());
        } else if (x.is_number()) {
            out.push_back(static_cast<float>(x.get<double>()));
        } else {
            throw BadMember{where + key};
        }
    }
    return out;
}

// A null digest becomes "-", which json_of_inputs never accepts as a match.
std::string digest(const json& o, const char* key) {
    const json& v = member(o, key, "inputs.");
    if (v.is_null()) return "-";
    if (!v.is_string()) throw BadMember{std::string("inputs.") + key};
    return v.get<std::string>();
}

// Fills *out as it goes, so a throw leaves it half filled; read_run_json then resets it. The order
// matters for n, which must be read before the spectra are measured against it.
void read_members(const json& doc, RunJson* out) {
    const json& inputs = member(doc, "inputs", "");
    out->tree_sha256 = digest(inputs, "tree_sha256");
    out->spectrum_sha256 = digest(inputs, "spectrum_sha256");
    const json& n = member(inputs, "n", "inputs.");
    // A number written with a fraction, such as 20.0, is refused too.
    if (!n.is_number_integer()) throw BadMember{"inputs.n"};
    out->n = n.get<int>();
    const json& options = member(inputs, "options", "inputs.");
    if (!options.is_array()) throw BadMember{"inputs.options"};
    for (const json& o : options) {
        if (!o.is_string()) throw BadMember{"inputs.options"};
        out->options.push_back(o.get<std::string>());
    }
    out->scale_tree = flag(member(inputs, "settings", "inputs."), "scale_tree", "inputs.settings.");

    const json& estimates = member(doc, "estimates", "");
    out->theta = figure(estimates, "theta", "estimates.");
    out->rho = figure(estimates, "rho", "estimates.");
    out->core = figure(estimates, "core", "estimates.");
    const json& spectra = member(doc, "spectra", "");
    out->observed = figures(spectra, "observed", "spectra.");
    out->coalescent = figures(spectra, "coalescent", "spectra.");
    out->given_tree = figures(spectra, "given_tree", "spectra.");
    // A negative n turns into a huge size here, which no spectrum matches, so it is refused below.
    // With n = 20 each of the three spectra must hold exactly 20 values.
    const size_t classes = static_cast<size_t>(out->n);
    if (out->observed.size() != classes || out->coalescent.size() != classes ||
        out->given_tree.size() != classes)
        throw BadMember{"spectra"};

    const json& test = member(doc, "neutrality_test", "");
    out->chi_square = figure(test, "chi_square", "neutrality_test.");

    // This member may be absent, which leaves the defaults. When it is present, ran is required,
    // and the other members only if ran is true.
    if (doc.contains("sampling_bias")) {
        const json& bias = doc["sampling_bias"];
        out->bias_ran = flag(bias, "ran", "sampling_bias.");
        if (out->bias_ran) {
            out->theta_b = figure(bias, "theta", "sampling_bias.");
            out->rho_b = figure(bias, "rho", "sampling_bias.");
            out->core_b = figure(bias, "core", "sampling_bias.");
            out->chi_b = figure(bias, "chi_square", "sampling_bias.");
            out->bias_test_ran = flag(bias, "test_ran", "sampling_bias.");
            // Required even when test_ran is false; null then gives NaN.
            out->pvalue_b = figure(bias, "p_value", "sampling_bias.");
            const json& runs = member(bias, "runs", "sampling_bias.");
            if (!runs.is_number_integer()) throw BadMember{"sampling_bias.runs"};
            out->runs_b = runs.get<int>();
        }
    }
}

}  // namespace

void read_run_json(const std::string& path, RunJson* out, std::string* why) {
    *out = RunJson();
    std::ifstream in(path);
    if (!in) return;
    // The false turns parse exceptions off: bad text gives a discarded value, tested next.
    const json doc = json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        *why = "it is not JSON";
        return;
    }
    try {
        read_members(doc, out);
    } catch (const BadMember& bad) {
        *out = RunJson();
        *why = bad.name + " is missing or not as tavrigen writes it";
        return;
    }
    // Set last, so read is true only once every required member has passed.
    out->read = true;
}

bool json_of_inputs(const RunJson& json, const std::string& tree_sha, const std::string& spectrum_sha,
                    int n) {
    // The "-" tests are needed because two unknown digests would otherwise compare equal.
    return json.read && tree_sha != "-" && spectrum_sha != "-" && json.tree_sha256 == tree_sha &&
           json.spectrum_sha256 == spectrum_sha && json.n == n;
}
