// tests/plot/cli_test.cpp -- tavrigen-plot end to end, in a fresh working
// directory after a real tavrigen run on the 20-genome example: the files
// it writes, its summary, and its errors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <sstream>
#include <string>

#include "plot/run_ties.h"
#include "plot_test_support.h"

namespace {

// True for a directory as well as a file, and false for whatever makes stat fail, a missing parent
// directory included.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The probe imports the XML module and does not just start the interpreter, so a Python without
// that module counts as absent. Tests that parse the SVG skip only that step then; their checks on
// the text still run.
bool have_python3() { return std::system("python3 -c 'import xml.etree.ElementTree' >/dev/null 2>&1") == 0; }

// The p-value as the run printed it in its verdict ("%.3f" or "%.5f").
std::string run_pvalue(const std::string& out) {
    // The shorter phrase is contained in the longer one, so the longer is tried first and the
    // shorter is used only when it yields nothing.
    std::string p = after(out, "as the p-value is ");
    return p.empty() ? after(out, "p-value is ") : p;
}

}  // namespace

// A plot without options must write the default file name and repeat the p-value the run itself
// printed. The expected text is therefore built from the run's output, not from a constant.
TEST(PlotCli, SvgOfAFullRun) {
    TempDir dir;
    const CommandResult run = run_tavrigen(dir.path(), "-q 200");
    ASSERT_EQ(run.status, 0);
    const std::string p = run_pvalue(run.out);
    // Five characters fit only the three-decimal form, such as 0.250; the five-decimal form, such
    // as 0.01234, has seven. The check stops the test before a p-value of another shape is put
    // into the expected text.
    ASSERT_EQ(p.size(), 5u) << p;  // "0.xyz": the "not rejected" verdict

    const CommandResult plot = run_plot(dir.path(), "");
    EXPECT_EQ(plot.status, 0);
    // The whole output is compared, so a stray NOTE or WARNING fails here too. The same chi-square
    // is expected after the -n and -s runs below: it belongs to the spectrum and its fit, not to
    // the number of simulations.
    EXPECT_EQ(plot.out,
              "tavrigen-plot: wrote tavrigen_plot.svg\nchi-square: 1343.35\np-value: " + p + " (200 runs)\n");
    const std::string svg = read_file(dir.file("tavrigen_plot.svg"));
    // With a start position of 0, rfind can match only at the very beginning, so this is a
    // starts-with test. The same idiom is used throughout these tests.
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    EXPECT_NE(svg.find("width=\"1200pt\" height=\"500pt\""), std::string::npos);
    if (have_python3()) {
        EXPECT_EQ(run_in(dir.path(),
                         "python3 -c \"import xml.etree.ElementTree as E; "
                         "E.parse('tavrigen_plot.svg')\"")
                      .status,
                  0);
    }
}

// Covers an option after --out, a suffix in capitals and a file name whose case must be kept in
// both the message and the file.
TEST(PlotCli, PngOfTheRequestedSizeWithOptionsInAnyOrder) {
    TempDir dir;
    ASSERT_EQ(run_tavrigen(dir.path(), "-b -q 200").status, 0);
    const CommandResult plot = run_plot(dir.path(), "--out Fit.PNG -b");
    EXPECT_EQ(plot.status, 0) << plot.out;
    EXPECT_EQ(plot.out.rfind("tavrigen-plot: wrote Fit.PNG\n", 0), 0u) << plot.out;
    const std::string png = read_file(dir.file("Fit.PNG"));
    // An assertion rather than an expectation, because the header check below reads bytes 12 to 23
    // and substr throws when its start lies beyond the end.
    ASSERT_GT(png.size(), 24u);
    // Lengths are passed explicitly because the header literal in the next check contains NUL
    // bytes, which would otherwise end the string early. There 0x04b0 is 1200 and 0x01f4 is 500,
    // so the pixels equal the points of the SVG figure.
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // IHDR: width and height, big-endian, at bytes 16 to 23.
    EXPECT_EQ(png.substr(12, 12), std::string("IHDR\0\0\x04\xb0\0\0\x01\xf4", 12));
    // --out replaces the default name; it does not add a second figure.
    EXPECT_FALSE(exists(dir.file("tavrigen_plot.svg")));
}

TEST(PlotCli, RunsWithoutNeutralityTest) {
    // A fresh -n run leaves no sims/chis.sim; a -n run after a full run
    // leaves the earlier run's one behind.
    for (bool after_full_run : {false, true}) {
        // Each round gets its own directory, so the round with an earlier full run cannot leave
        // files for the other.
        TempDir dir;
        if (after_full_run) {
            ASSERT_EQ(run_tavrigen(dir.path(), "-q 200").status, 0);
            // The earlier run ended a while ago: the files' times do not matter, the record does.
            struct timespec t[2] = {{0, UTIME_OMIT}, {0, 0}};
            // The modification time becomes two minutes from now, while UTIME_OMIT leaves the
            // access time alone. The old p-value file then looks newer than what the -n run below
            // writes, and a plot that judged by age would wrongly take it as current.
            clock_gettime(CLOCK_REALTIME, &t[1]);
            t[1].tv_sec += 120;
            ASSERT_EQ(utimensat(AT_FDCWD, dir.file("tavrigen_pvalue.txt").c_str(), t, 0), 0);
        }
        // In the second round this must come after the full run: the last run decides what the
        // plot may draw, and it had no neutrality test.
        ASSERT_EQ(run_tavrigen(dir.path(), "-n").status, 0);
        const CommandResult plot = run_plot(dir.path(), "");
        EXPECT_EQ(plot.status, 0);
        const std::string note =
            after_full_run
                ? "NOTE: sims/chis.sim and tavrigen_pvalue.txt are not from the last run "
                  "(tavrigen_inputs.txt): it had no neutrality test; only the spectra are drawn\n"
                : "NOTE: no neutrality test in this run (sims/chis.sim is missing or empty); only the "
                  "spectra are drawn\n";
        // Only the note depends on what was left behind. The summary is the same in both rounds,
        // and the old p-value must not show up in it.
        EXPECT_EQ(plot.out, note +
                                "tavrigen-plot: wrote tavrigen_plot.svg\nchi-square: 1343.35\n"
                                "p-value: none (no neutrality test in this run)\n");
        EXPECT_NE(read_file(dir.file("tavrigen_plot.svg")).find("</svg>"), std::string::npos);
    }
}

TEST(PlotCli, ASamplingBiasRunGetsAThirdPanel) {
    TempDir dir;
    const CommandResult run = run_tavrigen(dir.path(), "-s -q 50");
    ASSERT_EQ(run.status, 0);
    // The neutrality p-value and the sampling-bias one are taken from different parts of the run's
    // output, so the test notices if the plot swaps them.
    const std::string p = run_pvalue(run.out);
    // The run's own comparison of the two tests: "<chi>\tp-value = <p>".
    const std::string bias = after(run.out, "neutral evolution + sampling bias:\tChi^2 = ");
    const std::string key = "\tp-value = ";
    const size_t tab = bias.find(key);
    // Without the key, tab would be npos: substr(0, tab) would take the whole text, and tab +
    // key.size() would wrap around to 10. With a text such as "12.34\tp-value = 0.120", tab is 5
    // and the p-value starts at 5 + 11 = 16.
    ASSERT_NE(tab, std::string::npos) << run.out;

    const CommandResult plot = run_plot(dir.path(), "");
    EXPECT_EQ(plot.status, 0);
    // The neutrality lines come first and the sampling-bias lines after them, and each p-value
    // carries its own number of runs.
    EXPECT_EQ(plot.out, "tavrigen-plot: wrote tavrigen_plot.svg\nchi-square: 1343.35\np-value: " + p +
                            " (50 runs)\nsampling-bias chi-square: " + bias.substr(0, tab) +
                            "\nsampling-bias p-value: " + bias.substr(tab + key.size()) + " (50 runs)\n");
    const std::string svg = read_file(dir.file("tavrigen_plot.svg"));
    // The third panel adds 440 points to the height of 500 and leaves the width alone. The PNG
    // below must agree: 0x03ac is 940.
    EXPECT_NE(svg.find("width=\"1200pt\" height=\"940pt\""), std::string::npos);
    if (have_python3()) {
        EXPECT_EQ(run_in(dir.path(),
                         "python3 -c \"import xml.etree.ElementTree as E; "
                         "E.parse('tavrigen_plot.svg')\"")
                      .status,
                  0);
    }
    ASSERT_EQ(run_plot(dir.path(), "--out f.png").status, 0);
    EXPECT_EQ(read_file(dir.file("f.png")).substr(12, 12), std::string("IHDR\0\0\x04\xb0\0\0\x03\xac", 12));
}

// With -s -n the sampling-bias test exists but the neutrality test does not, so the plot has to
// handle the two independently.
TEST(PlotCli, ASamplingBiasTestWithoutNeutralityTest) {
    TempDir dir;
    ASSERT_EQ(run_tavrigen(dir.path(), "-s -n -q 30").status, 0);
    // "theta_b rho_b core_b chi p runs" as the run wrote them.
    std::istringstream fields(read_file(dir.file("tavrigen_samplingbias.txt")));
    // The fields stay text, so the plot must print the very digits the run wrote; going through a
    // number could change the formatting.
    std::string theta, rho, core, chi, p, runs;
    fields >> theta >> rho >> core >> chi >> p >> runs;
    // The last field must be the 30 given with -q, which also shows that the five fields before it
    // were read in their places.
    ASSERT_EQ(runs, "30");
    const CommandResult plot = run_plot(dir.path(), "");
    EXPECT_EQ(plot.status, 0);
    // The note ends differently from the one for a plain -n run: the spectra are not all that is
    // drawn, since the sampling-bias panel stays and the figure keeps its height of 940.
    EXPECT_EQ(
        plot.out,
        "NOTE: no neutrality test in this run (sims/chis.sim is missing or empty); the neutrality test is "
        "not drawn\ntavrigen-plot: wrote tavrigen_plot.svg\nchi-square: 1343.35\n"
        "p-value: none (no neutrality test in this run)\nsampling-bias chi-square: " +
            chi + "\nsampling-bias p-value: " + p + " (30 runs)\n");
    EXPECT_NE(read_file(dir.file("tavrigen_plot.svg")).find("width=\"1200pt\" height=\"940pt\""),
              std::string::npos);
}

TEST(PlotCli, AnEarlierSamplingBiasTestIsLeftOutWithANote) {
    // A run without -s after one with it leaves tavrigen_samplingbias.txt and
    // sims/chis_samplingbias.sim behind; with its record and without.
    for (bool keep_record : {true, false}) {
        TempDir dir;
        ASSERT_EQ(run_tavrigen(dir.path(), "-s -q 50").status, 0);
        // The order of the two runs makes the case: the later one has no -s, so the sampling-bias
        // files present belong to the earlier one.
        ASSERT_EQ(run_tavrigen(dir.path(), "-q 50").status, 0);
        // Without the record the plot cannot look up what the last run wrote, and the expected
        // note then argues from the age of the files instead.
        if (!keep_record) std::remove(dir.file("tavrigen_inputs.txt").c_str());
        const CommandResult plot = run_plot(dir.path(), "");
        EXPECT_EQ(plot.status, 0);
        const std::string note =
            keep_record
                ? "NOTE: tavrigen_samplingbias.txt and sims/chis_samplingbias.sim are not the last "
                  "run's (tavrigen_inputs.txt); the sampling-bias test is not drawn\n"
                : "NOTE: tavrigen_samplingbias.txt is older than tavrigen_estimatedparameters.txt: it "
                  "is from an earlier run; the sampling-bias test is not drawn\n";
        // The comparison stops just before the p-value, which this test does not read from the
        // run. The note must still be the first thing printed.
        EXPECT_EQ(plot.out.rfind(
                      note + "tavrigen-plot: wrote tavrigen_plot.svg\nchi-square: 1343.35\np-value: ", 0),
                  0u)
            << plot.out;
        EXPECT_EQ(plot.out.find("sampling-bias chi-square"), std::string::npos) << plot.out;
        // Back to the two-panel height: no space is kept for the test left out.
        EXPECT_NE(read_file(dir.file("tavrigen_plot.svg")).find("width=\"1200pt\" height=\"500pt\""),
                  std::string::npos);
    }
}

TEST(PlotCli, TavrigensWarningsShowButNotItsProgress) {
    TempDir dir;
    // The example spectrum with one number too many.
    write_file(dir.file("gfs21.txt"), read_file(example("gfs20.txt")) + " 7\n");
    // The string ends in a space so that options can be appended directly. The bare gfs21.txt is
    // found because both commands run inside the temporary directory.
    const std::string files = example("tree20.nwk") + " gfs21.txt 20 ";
    ASSERT_EQ(run_in(dir.path(), std::string(TAVRIGEN_BIN) + " " + files + "-n").status, 0);
    const CommandResult plot = run_in(dir.path(), std::string(PLOT_BIN) + " " + files);
    EXPECT_EQ(plot.status, 0);
    // The warning about the 21st number has to come through, but not the lines naming the input
    // files. Those do appear in the wrong-N case further down, where the input is refused.
    EXPECT_EQ(
        plot.out,
        "WARNING: number of gene frequencies exceeds number of leaves by 1 - additional info is ignored\n"
        "NOTE: no neutrality test in this run (sims/chis.sim is missing or empty); only the spectra are "
        "drawn\n"
        "tavrigen-plot: wrote tavrigen_plot.svg\nchi-square: 1343.35\n"
        "p-value: none (no neutrality test in this run)\n");
}

// The plot's own usage has no options for these three values, so they can reach it only through
// the files the run left in the directory.
TEST(PlotCli, UserParametersOfASkipAllRunAreDrawn) {
    TempDir dir;
    ASSERT_EQ(run_tavrigen(dir.path(), "-a -t 1200 -r 1.5 -c 1500").status, 0);
    const CommandResult plot = run_plot(dir.path(), "--out a.png");
    EXPECT_EQ(plot.status, 0) << plot.out;
    EXPECT_TRUE(exists(dir.file("a.png")));
}

TEST(PlotCli, ErrorsEndWithStatus255AndNoFigure) {
    struct Case {
        const char* name;
        // False only where the missing parameter file is the error under test. Elsewhere a
        // complete run comes first, so the error can come only from the arguments.
        bool run_first;
        std::string args;  // after the plot binary
        std::string out;   // the whole standard output
    } cases[] = {
        {"no parameter file", false, example("tree20.nwk") + " " + example("gfs20.txt") + " 20",
         "ERROR: cannot read tavrigen_estimatedparameters.txt - run tavrigen first in this directory\n"},
        {"missing tree", true, "absent.nwk " + example("gfs20.txt") + " 20",
         "ERROR: cannot read absent.nwk - give the tree file of the tavrigen run\n"},
        {"missing spectrum", true, example("tree20.nwk") + " absent.txt 20",
         "ERROR: cannot read absent.txt - give the gene frequency file of the tavrigen run\n"},
        {"unwritable output", true,
         example("tree20.nwk") + " " + example("gfs20.txt") + " 20 --out no/such/dir/fig.svg",
         "ERROR: cannot write no/such/dir/fig.svg\n"},
        {"output is the results file", true,
         example("tree20.nwk") + " " + example("gfs20.txt") + " 20 --out tavrigen_results.json",
         "ERROR: --out tavrigen_results.json is the run's tavrigen_results.json - give another file\n"},
        {"output is a directory", true, example("tree20.nwk") + " " + example("gfs20.txt") + " 20 --out sims",
         "ERROR: --out sims is not a regular file - give a new file or a regular one\n"},
        {"wrong N: tavrigen's own lines", true, example("tree20.nwk") + " " + example("gfs20.txt") + " 21",
         "Filename Newick-Tree:\t\t " + example("tree20.nwk") + "\nFilename Gene Frequency Data:\t " +
             example("gfs20.txt") +
             "\nWARNING: number of gene frequencies is smaller than number of leaves - missing classes are "
             "set "
             "to 0\nERROR: the tree has 20 leaves but N is 21\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.run_first) {
            ASSERT_EQ(run_tavrigen(dir.path(), "-q 200").status, 0) << c.name;
        }
        // The command is built by hand because each case supplies its own tree, spectrum and N.
        const CommandResult plot = run_in(dir.path(), std::string(PLOT_BIN) + " " + c.args);
        EXPECT_EQ(plot.status, 255) << c.name;
        EXPECT_EQ(plot.out, c.out) << c.name;
        // The default name must stay absent even when --out was given, so a failed plot may not
        // fall back to it.
        EXPECT_FALSE(exists(dir.file("tavrigen_plot.svg"))) << c.name;
        EXPECT_FALSE(exists(dir.file("sims/fig.svg"))) << c.name;
    }
}

TEST(PlotCli, HelpAndVersionAnywhereEndWithStatus0) {
    TempDir dir;
    // The elements are spelled out as std::string because a braced list in a range-for needs one
    // common type. The files a and b do not exist and no run was made here, so the request for
    // help has to win before any input is opened.
    for (const std::string& args :
         {std::string("--help"), std::string("-h"), std::string("a b 20 -b --help")}) {
        const CommandResult plot = run_in(dir.path(), std::string(PLOT_BIN) + " " + args);
        EXPECT_EQ(plot.status, 0) << args;
        EXPECT_EQ(
            plot.out.rfind(
                "usage: tavrigen-plot TREEFILE GFSFILE N [-b] [--out FILE] [--title NAME] [--unverified]\n",
                0),
            0u)
            << args;
        EXPECT_NE(plot.out.find("  --out FILE "), std::string::npos) << args;
    }
    for (const std::string& args : {std::string("--version"), std::string("-V")}) {
        const CommandResult plot = run_in(dir.path(), std::string(PLOT_BIN) + " " + args);
        EXPECT_EQ(plot.status, 0) << args;
        // Only the prefix is compared, so the test need not change with the version number.
        EXPECT_EQ(plot.out.rfind("tavrigen-plot (tavrigen) ", 0), 0u) << plot.out;
    }
    EXPECT_FALSE(exists(dir.file("tavrigen_plot.svg")));
}

TEST(PlotCli, UsageForMissingOrUnknownArguments) {
    TempDir dir;
    // Three kinds of mistake: too few positional arguments, an unknown option, and --out without
    // its value. Here the usage follows an ERROR line, hence the search anywhere in the output,
    // whereas help starts with it.
    for (const std::string& args :
         {std::string("a b"), example("tree20.nwk") + " g 20 -x", example("tree20.nwk") + " g 20 --out"}) {
        const CommandResult plot = run_in(dir.path(), std::string(PLOT_BIN) + " " + args);
        EXPECT_EQ(plot.status, 255) << args;
        EXPECT_EQ(plot.out.rfind("ERROR: ", 0), 0u) << args;
        EXPECT_NE(
            plot.out.find(
                "usage: tavrigen-plot TREEFILE GFSFILE N [-b] [--out FILE] [--title NAME] [--unverified]\n"),
            std::string::npos)
            << args;
    }
}

TEST(PlotCli, TheFormatFollowsTheSuffix) {
    TempDir dir;
    // One run serves all the cases, since plotting only reads its results and each case names its
    // own output.
    ASSERT_EQ(run_tavrigen(dir.path(), "-q 50").status, 0);
    struct Case {
        const char* out;
        std::string magic;  // the file's first bytes
    } cases[] = {
        {"f.pdf", "%PDF-"},
        {"F.PDF", "%PDF-"},
        {"f.svg", "<?xml"},
        {"f.png", std::string("\x89PNG\r\n\x1a\n", 8)},
    };
    for (const Case& c : cases) {
        const CommandResult plot = run_plot(dir.path(), std::string("--out ") + c.out);
        EXPECT_EQ(plot.status, 0) << c.out << plot.out;
        EXPECT_EQ(read_file(dir.file(c.out)).substr(0, c.magic.size()), c.magic) << c.out;
    }
}

TEST(PlotCli, NoSimulatedRunWorseIsBelowOneOverTheRuns) {
    TempDir dir;
    // Class 10 of the example thirty times over: no neutral simulation fits as badly.
    std::istringstream in(read_file(example("gfs20.txt")));
    std::string gfs;
    int k = 0;
    // k counts from 0, so k == 9 is the tenth class; the other numbers are copied as text.
    for (std::string v; in >> v; ++k) gfs += (k == 9 ? std::to_string(std::stoi(v) * 30) : v) + " ";
    write_file(dir.file("gfs.txt"), gfs + "\n");
    const std::string files = example("tree20.nwk") + " gfs.txt 20";
    // GSL's environment variables fix the generator and the seed, so that the outcome of the 50
    // simulations does not vary between test runs.
    const CommandResult run = run_in(dir.path(), std::string("GSL_RNG_TYPE=mt19937 GSL_RNG_SEED=0 ") +
                                                     TAVRIGEN_BIN + " " + files + " -q 50");
    // The premise of the test: the run itself must have found none of its 50 simulations as bad.
    // Otherwise the plot would have an ordinary p-value to print.
    ASSERT_NE(run.out.find("p-value is below 1/50 "), std::string::npos) << run.out;
    const CommandResult plot = run_in(dir.path(), std::string(PLOT_BIN) + " " + files);
    EXPECT_EQ(plot.status, 0) << plot.out;
    // The leading newline ties the match to the start of a line, so a "sampling-bias p-value" line
    // could not satisfy it.
    EXPECT_NE(plot.out.find("\np-value: below 1/50 (50 runs)\n"), std::string::npos) << plot.out;
}

// Calls the naming function directly, without a run. A names.tsv beside the spectrum is what makes
// the directory's name count; without one, or without the directory, the name is empty.
TEST(PlotCli, TheDataSetIsNamedByPrepsDirectory) {
    TempDir dir;
    ASSERT_EQ(run_in(dir.path(),
                     "mkdir -p sample_7 other && touch sample_7/gfs.txt sample_7/names.tsv other/gfs.txt")
                  .status,
              0);
    EXPECT_EQ(prep_directory_name(dir.file("sample_7/gfs.txt")), "sample_7");
    EXPECT_EQ(prep_directory_name(dir.file("other/gfs.txt")), "");  // no names.tsv beside it
    EXPECT_EQ(prep_directory_name(dir.file("absent/gfs.txt")), "");
}
