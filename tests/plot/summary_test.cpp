// tests/plot/summary_test.cpp -- the workflow's summary (workflow/scripts/summarise.py): the
// p-value column in the one form the report and the figure use, and the summary figure.
#include <gtest/gtest.h>

#include <string>

#include "plot_test_support.h"

namespace {

// The results file of a data set, with only what the summary reads.
std::string results_json(const std::string& test) {
    return R"({"inputs": {"n": 4}, "estimates": {"theta": 12.5, "rho": 1.25, "core": 2.0},
               "neutrality_test": )" +
           test + "}";
}

const std::string kScript = std::string(WORKFLOW_DIR) + "/scripts/summarise.py";

}  // namespace

TEST(Summary, PValueBelowOneOverTheRunsIsSaidSo) {
    struct Case {
        const char* name;
        std::string test;  // the results file's neutrality_test
        const char* p_value;
    } cases[] = {
        {"none_worse", R"({"ran": true, "p_value": 0.0, "runs": 50, "p_value_upper_bound": 0.02})",
         "below 1/50"},
        {"many_runs", R"({"ran": true, "p_value": 0.0, "runs": 10000, "p_value_upper_bound": 0.0001})",
         "below 1/10000"},
        {"some_worse", R"({"ran": true, "p_value": 0.465, "runs": 200, "p_value_upper_bound": null})",
         "0.465"},
        // A file of an older build, without the bound, keeps its number.
        {"older_file", R"({"ran": true, "p_value": 0.0, "runs": 200})", "0.0"},
        {"no_test", R"({"ran": false, "p_value": null})", "NA"},
    };
    TempDir dir;
    std::string manifest = "[";
    for (const Case& c : cases) {
        const std::string d = dir.file(c.name);
        ASSERT_EQ(run_in(dir.path(), std::string("mkdir ") + c.name).status, 0);
        write_file(d + "/tavrigen_results.json", results_json(c.test));
        write_file(d + "/gfs.txt", "10 5 3 2\n");
        write_file(d + "/ok.status", "ok\n");
        manifest += std::string(manifest.size() > 1 ? "," : "") + R"({"name": ")" + c.name +
                    R"(", "dir": ")" + d + R"(", "statuses": [")" + d + R"(/ok.status"]})";
    }
    manifest += "]";
    const CommandResult table =
        run_in(dir.path(), "python3 '" + kScript + "' table --manifest '" + manifest + "' --out summary.tsv");
    ASSERT_EQ(table.status, 0);
    const std::string tsv = read_file(dir.file("summary.tsv"));
    for (const Case& c : cases) {
        EXPECT_NE(
            tsv.find(std::string("\n") + c.name + "\t4\t20\t12.5\t1.25\t2.0\t10\t" + c.p_value + "\tok\n"),
            std::string::npos)
            << c.name << "\n"
            << tsv;
    }

    // The figure needs matplotlib, which the Python of the workflow (Debian's) may have.
    if (std::system("/usr/bin/python3 -c 'import matplotlib' >/dev/null 2>&1") != 0) return;
    const CommandResult figure = run_in(
        dir.path(), "/usr/bin/python3 '" + kScript + "' figure --summary summary.tsv --out summary.png");
    ASSERT_EQ(figure.status, 0);
    EXPECT_EQ(read_file(dir.file("summary.png")).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}
