// tests/plot/given_tree_test.cpp -- the tests given the tree in the figure: the two-class series
// and the panels of -G and -k 2, read from tavrigen_results.json, and a results file of other
// inputs left out.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "io/run_record.h"
#include "plot/given_tree_results.h"
#include "plot_test_support.h"

namespace {

// Replaces the first occurrence of from in text by to.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace

TEST(PlotGivenTree, TwoClassesAndGoodnessOfFitAddTwoPanels) {
    TempDir dir;
    const CommandResult run = run_tavrigen(dir.path(), "-k 2 -G 19 -q 20");
    ASSERT_EQ(run.status, 0) << run.out;

    const CommandResult plot = run_plot(dir.path(), "");
    EXPECT_EQ(plot.status, 0) << plot.out;
    // One line per drawn test, its figures as the results file holds them.
    EXPECT_NE(plot.out.find("\ngoodness of fit: deviance "), std::string::npos) << plot.out;
    EXPECT_NE(after(plot.out, "goodness of fit: deviance ").find(" (19 replicates)"), std::string::npos);
    EXPECT_NE(after(plot.out, "two classes: likelihood ratio ").find(" (19 replicates)"), std::string::npos)
        << plot.out;
    // No sims/chis.sim: the note no longer says that only the spectra are drawn.
    EXPECT_EQ(plot.out.find("only the spectra are drawn"), std::string::npos) << plot.out;
    // Two panels more than the figure of spectra and neutrality test.
    const std::string svg = read_file(dir.file("tavrigen_plot.svg"));
    EXPECT_NE(svg.find("width=\"1200pt\" height=\"1380pt\""), std::string::npos);

    GivenTreeResults given;
    read_given_tree_results(dir.file("tavrigen_results.json"), tavrigen::input_digest(example("tree20.nwk")),
                            tavrigen::input_digest(example("gfs20.txt")), 20, &given);
    EXPECT_TRUE(given.notes.empty());
    ASSERT_TRUE(given.has_two_classes);
    ASSERT_EQ(given.two_classes.size(), 20u);
    // The core sits in class 20 with the two classes' expectation: the sum comes near the count
    // observed there (1501.41 of the core beside a few genes expected).
    EXPECT_GT(given.two_classes[19], 1500.0f);
    EXPECT_LT(given.two_classes[0], 1500.0f);
    EXPECT_TRUE(given.goodness.drawn);
    EXPECT_EQ(given.goodness.values.size(), 19u);
    EXPECT_TRUE(given.class_test.drawn);
    EXPECT_GT(given.class_test.pvalue, 0.0);
    EXPECT_LE(given.class_test.pvalue, 1.0);
}

TEST(PlotGivenTree, ResultsOfOtherInputsOrUnreadableAreLeftOutWithANote) {
    TempDir dir;
    ASSERT_EQ(run_tavrigen(dir.path(), "-k 2 -G 19 -q 20").status, 0);
    const std::string json_path = dir.file("tavrigen_results.json");
    const std::string json = read_file(json_path);
    const std::string tree_sha = tavrigen::input_digest(example("tree20.nwk"));
    ASSERT_NE(json.find(tree_sha), std::string::npos);

    write_file(json_path, replaced(json, tree_sha, std::string(64, '0')));
    CommandResult plot = run_plot(dir.path(), "");
    EXPECT_EQ(plot.status, 0) << plot.out;
    EXPECT_NE(plot.out.find("NOTE: tavrigen_results.json is from a run on other inputs; the tests given "
                            "the tree are not drawn\n"),
              std::string::npos)
        << plot.out;
    EXPECT_EQ(plot.out.find("goodness of fit:"), std::string::npos);
    EXPECT_NE(read_file(dir.file("tavrigen_plot.svg")).find("width=\"1200pt\""), std::string::npos);

    write_file(json_path, json.substr(0, json.size() / 2));
    plot = run_plot(dir.path(), "");
    EXPECT_EQ(plot.status, 0) << plot.out;
    EXPECT_NE(plot.out.find("NOTE: tavrigen_results.json is not the results file tavrigen writes"),
              std::string::npos)
        << plot.out;
    EXPECT_EQ(plot.out.find("two classes:"), std::string::npos);
}

TEST(PlotGivenTree, NullEntriesAreNotANumberAndTheCoreGoesToClassN) {
    TempDir dir;
    const std::string path = dir.file("r.json");
    write_file(path,
               R"({"inputs": {"tree_sha256": "t", "spectrum_sha256": "s", "n": 3},
                   "two_classes": {"fitted": true, "core": 10.5, "given_tree": [4.0, null, 1.25],
                     "class_test": {"likelihood_ratio": 2.0, "p_value": 0.5, "replicates": 3,
                                    "replicate_ratios": [1.0, null, 3.0]}},
                   "goodness_of_fit": {"ran": false}})");
    GivenTreeResults given;
    read_given_tree_results(path, "t", "s", 3, &given);
    EXPECT_TRUE(given.notes.empty());
    ASSERT_TRUE(given.has_two_classes);
    EXPECT_EQ(given.two_classes[0], 4.0f);
    EXPECT_TRUE(std::isnan(given.two_classes[1]));
    EXPECT_EQ(given.two_classes[2], 11.75f);
    EXPECT_FALSE(given.goodness.drawn);
    ASSERT_TRUE(given.class_test.drawn);
    EXPECT_EQ(given.class_test.observed, 2.0);
    ASSERT_EQ(given.class_test.values.size(), 3u);
    EXPECT_TRUE(std::isnan(given.class_test.values[1]));

    // Another n is another run.
    read_given_tree_results(path, "t", "s", 4, &given);
    EXPECT_FALSE(given.has_two_classes);
    EXPECT_EQ(given.notes.size(), 1u);
}
