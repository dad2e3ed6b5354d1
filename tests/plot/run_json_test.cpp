// tests/plot/run_json_test.cpp -- the figures read from tavrigen_results.json, and the files that
// are not as tavrigen writes them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "plot/run_json.h"
#include "plot_test_support.h"

namespace {

// A results file of n = 3 with the members the figure reads; {BIAS} is replaced.
const std::string kDoc =
    R"({"inputs": {"tree_sha256": "t", "spectrum_sha256": "s", "n": 3, "options": ["-b", "-q", "50"],
  "settings": {"scale_tree": false}},
 "estimates": {"theta": 12.5, "rho": 1.25, "core": 2},
 "spectra": {"observed": [4, 2, 2], "coalescent": [10, 5, null], "given_tree": [9, 6, 3.3333332538604736]},
 "neutrality_test": {"ran": true, "chi_square": null, "p_value": 0.5}{BIAS}})";

// Fills the marker in a copy of kDoc. The marker stands right after the neutrality_test object and
// before the closing brace, so bias must be empty or begin with a comma for the result to stay
// JSON.
std::string doc(const std::string& bias) {
    std::string d = kDoc;
    return d.replace(d.find("{BIAS}"), 6, bias);
}

// The text to replace must occur: if find returns npos, replace throws std::out_of_range, so a
// case whose pattern no longer matches kDoc fails instead of testing an unchanged document.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

}  // namespace

TEST(RunJson, ReadsTheFiguresNullsAsNotANumber) {
    TempDir dir;
    const std::string path = dir.file("r.json");
    // Here ran is true but test_ran is false with a null p_value, so the two flags are checked
    // apart from each other.
    write_file(path,
               doc(R"(, "sampling_bias": {"ran": true, "theta": 11, "rho": 1.5, "core": 2, "chi_square": 7.25,
        "test_ran": false, "p_value": null, "runs": 30})"));
    RunJson json;
    std::string why;
    read_run_json(path, &json, &why);
    ASSERT_TRUE(json.read) << why;
    EXPECT_EQ(json.options, (std::vector<std::string>{"-b", "-q", "50"}));
    EXPECT_FALSE(json.scale_tree);
    EXPECT_EQ(json.theta, 12.5f);
    EXPECT_EQ(json.given_tree[2], 3.3333332538604736f);  // the float the run wrote, exactly
    // NaN compares unequal even to itself, so the nulls are checked with isnan rather than
    // EXPECT_EQ.
    EXPECT_TRUE(std::isnan(json.coalescent[2]));
    EXPECT_TRUE(std::isnan(json.chi_square));  // -a: no chi-square
    EXPECT_TRUE(json.bias_ran);
    EXPECT_FALSE(json.bias_test_ran);
    EXPECT_EQ(json.runs_b, 30);
    EXPECT_TRUE(json_of_inputs(json, "t", "s", 3));
    // Each row departs from the matching t, s, 3 in one value, so a single difference is enough to
    // refuse the file.
    for (const auto& [tree, spectrum, n] : {std::tuple<const char*, const char*, int>{"x", "s", 3},
                                            {"t", "x", 3},
                                            {"t", "s", 4},
                                            {"-", "s", 3}})
        EXPECT_FALSE(json_of_inputs(json, tree, spectrum, n)) << tree << spectrum << n;
}

TEST(RunJson, AFileNotAsTavrigenWritesItIsNotReadAndSaysWhy) {
    // The expected reason names the innermost place that fails: two observed values against n = 3
    // fault spectra as a whole, a string among three values faults spectra.observed, and a
    // sampling_bias holding only theta is faulted at rho.
    struct Case {
        std::string text;
        const char* why;
    } cases[] = {
        {"{\"inputs\": ", "it is not JSON"},
        {"[1, 2]", "it is not JSON"},
        {replaced(doc(""), "\"estimates\"", "\"estimate\""),
         "estimates is missing or not as tavrigen writes it"},
        {replaced(doc(""), "\"n\": 3", "\"n\": \"3\""), "inputs.n is missing or not as tavrigen writes it"},
        {replaced(doc(""), "[4, 2, 2]", "[4, 2]"), "spectra is missing or not as tavrigen writes it"},
        {replaced(doc(""), "[4, 2, 2]", "[4, \"2\", 2]"),
         "spectra.observed is missing or not as tavrigen writes it"},
        {doc(R"(, "sampling_bias": {"ran": true, "theta": 11})"),
         "sampling_bias.rho is missing or not as tavrigen writes it"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        write_file(dir.file("r.json"), c.text);
        // Fresh for each case, so that no reason or figure of the previous file can carry over.
        RunJson json;
        std::string why;
        read_run_json(dir.file("r.json"), &json, &why);
        EXPECT_FALSE(json.read) << c.why;
        EXPECT_EQ(why, c.why);
    }
    RunJson json;
    std::string why;
    // The empty reason lets a caller tell an absent file from a malformed one, as read is false
    // for both.
    read_run_json(dir.file("absent.json"), &json, &why);
    EXPECT_FALSE(json.read);
    EXPECT_EQ(why, "");  // a missing file is no fault of its own
}
