// tests/plot/family_test.cpp -- the gene families' figure: the tree's drawing from its branch
// table, the colour scales and the histogram, the readers' refusals, and tavrigen-plot end to
// end on a hand-made 5-genome run with the families' results in the results file or the tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "io/run_record.h"
#include "plot/family_figure.h"
#include "plot/family_results.h"
#include "plot_test_support.h"

namespace {

// The fixture: 5 genomes, 10 families, numbered from the root down in pre-order.
//
//            1.0       1.0
//        +--- 1 ------+---- 2  genome 0
//        |            +---- 3  genome 1
//   0 ---+    0.5            2.0
//        +--- 4 ----+------------ 5  genome 2
//                   |   1.0       1.0
//                   +--- 6 ---+---- 7  genome 3
//                             +---- 8  genome 4
//
// x (distance from the root): 0, 1, 2, 2, 0.5, 2.5, 1.5, 2.5, 2.5; depth 2.5.
// y (rows): leaves 2, 3, 5, 7, 8 at 0..4; node 6 at 3.5, node 4 at (2 + 3.5) / 2 = 2.75, node 1
// at 0.5, the root at (0.5 + 2.75) / 2 = 1.625.
// gains_families sum to 10 (2.5 at the root); gains_model gives node 1 a ratio of 1/4 and
// node 4 one of 2.
struct BranchRow {
    // Row number of the parent in the same table, -1 for the root. A parent must stand before its
    // children.
    int parent;
    // The leaf's genome number as text, or "-" for an inner branch.
    const char* genome;
    // Number of leaves at or below the branch, 1 for a leaf itself.
    int genomes;
    // This and the next two are kept as text so that the table and the JSON carry the same digits,
    // such as "2.500000"; fixture_branches() parses them.
    const char* length;
    const char* model;
    const char* families;
};
// The row's index is the branch number, so reordering rows would change what the parents and the
// families' gain branches refer to. Node 1's ratio comes from 0.5 / 2.0 and node 4's from 0.8 /
// 0.4.
const std::vector<BranchRow> kBranches = {
    {-1, "-", 5, "0", "3.000000", "2.500000"},  {0, "-", 2, "1", "2.000000", "0.500000"},
    {1, "0", 1, "1", "1.000000", "1.000000"},   {1, "1", 1, "1", "1.000000", "1.200000"},
    {0, "-", 3, "0.5", "0.400000", "0.800000"}, {4, "2", 1, "2", "1.000000", "1.000000"},
    {4, "-", 2, "1", "1.000000", "1.000000"},   {6, "3", 1, "1", "1.000000", "1.000000"},
    {6, "4", 1, "1", "1.000000", "1.000000"},
};

// Families of the spectrum 4 2 1 1 2: four singletons, two pairs, one of 3, one of 4, two cores.
struct FamilyRow {
    const char* name;
    int genomes;
    // Index into kBranches. The branch has at least as many genomes below it as the family occurs
    // in: g, in 3 genomes, is gained on branch 4, which has 3.
    int gain_branch;
    const char* class1;
};
// Six of the class 1 values lie above 0.5 (a to e, and j), which is the count the end-to-end test
// expects in the plot's summary.
const std::vector<FamilyRow> kFamilies = {
    {"a", 1, 2, "0.950000"}, {"b", 1, 3, "0.900000"}, {"c", 1, 5, "0.800000"}, {"d", 1, 7, "0.700000"},
    {"e", 2, 1, "0.600000"}, {"f", 2, 6, "0.400000"}, {"g", 3, 4, "0.200000"}, {"h", 4, 0, "0.100000"},
    {"i", 5, 0, "0.000000"}, {"j", 5, 0, "1.000000"},
};

std::string branch_table(const std::vector<BranchRow>& rows) {
    std::string t = "branch\tparent\tgenome\tgenomes\tlength\tgains_model\tgains_families\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        const BranchRow& r = rows[i];
        t += std::to_string(i) + "\t" + std::to_string(r.parent) + "\t" + r.genome + "\t" +
             std::to_string(r.genomes) + "\t" + r.length + "\t" + r.model + "\t" + r.families + "\n";
    }
    return t;
}

std::string family_table(bool two_classes) {
    std::string t =
        "family\tgenomes\tlog_intensity\tgain_branch\tgain_probability\tsingle_gain_p\tcore_probability";
    t += two_classes ? "\tclass1_probability\tclass2_probability\n" : "\n";
    for (const FamilyRow& f : kFamilies) {
        t += std::string(f.name) + "\t" + std::to_string(f.genomes) + "\t-1.500000\t" +
             std::to_string(f.gain_branch) + "\t0.800000\t0.5\t0.000000";
        // The second class gets the complement, so the two columns of a row sum to 1: 0.950000 is
        // followed by 0.050000.
        if (two_classes) t += std::string("\t") + f.class1 + "\t" + std::to_string(1.0 - std::stod(f.class1));
        t += "\n";
    }
    return t;
}

// Returns a bare member, "families": {...}, without braces around it, because add_json_families()
// splices it into an existing object.
std::string family_json(bool two_classes) {
    std::string j = "\"families\": {\"file\": \"families.tsv\", \"sha256\": \"00\", \"count\": " +
                    std::to_string(kFamilies.size()) + ", \"score_draws\": 1000, \"branches\": [";
    for (size_t i = 0; i < kBranches.size(); ++i) {
        const BranchRow& r = kBranches[i];
        // The comma goes before each element but the first. Genomes are written as bare numbers,
        // and as null where the table has "-".
        j += std::string(i ? ", " : "") + "{\"branch\": " + std::to_string(i) +
             ", \"parent\": " + std::to_string(r.parent) +
             ", \"genome\": " + (std::string(r.genome) == "-" ? "null" : r.genome) +
             ", \"genomes\": " + std::to_string(r.genomes) + ", \"length\": " + r.length +
             ", \"gains_model\": " + r.model + ", \"gains_families\": " + r.families + "}";
    }
    j += "], \"families\": [";
    for (size_t i = 0; i < kFamilies.size(); ++i) {
        const FamilyRow& f = kFamilies[i];
        j += std::string(i ? ", " : "") + "{\"family\": \"" + f.name +
             "\", \"genomes\": " + std::to_string(f.genomes) +
             ", \"log_intensity\": -1.5, \"gain_branch\": " + std::to_string(f.gain_branch) +
             ", \"gain_probability\": 0.8, \"single_gain_p\": 0.5, \"core_probability\": 0";
        if (two_classes) j += std::string(", \"class_probabilities\": [") + f.class1 + ", 0.5]";
        j += "}";
    }
    return j + "]}";
}

// The same rows as the readers would deliver them, for tests that call the checks without files.
// An inner branch gets genome -1 in place of the "-".
std::vector<FamilyBranch> fixture_branches() {
    std::vector<FamilyBranch> out;
    for (const BranchRow& r : kBranches) {
        FamilyBranch b;
        b.parent = r.parent;
        b.genome = std::string(r.genome) == "-" ? -1 : std::stoi(r.genome);
        b.genomes = r.genomes;
        b.length = std::stod(r.length);
        b.gains_model = std::stod(r.model);
        b.gains_families = std::stod(r.families);
        out.push_back(b);
    }
    return out;
}

std::string row_of(size_t i) { return "row " + std::to_string(i); }

}  // namespace

TEST(FamilyFigure, TheFixtureTreeStandsWhereWorkedOutByHand) {
    const TreeDrawing t = tree_drawing(fixture_branches());
    // Exact comparison of doubles works here because the lengths and midpoints are sums of halves,
    // quarters and eighths, which binary floating point holds exactly. Node 8, for example, lies
    // at 0.5 + 1 + 1 = 2.5.
    EXPECT_EQ(t.x, (std::vector<double>{0, 1, 2, 2, 0.5, 2.5, 1.5, 2.5, 2.5}));
    EXPECT_EQ(t.y, (std::vector<double>{1.625, 0.5, 0, 1, 2.75, 2, 3.5, 3, 4}));
    // The leaves from top to bottom; a leaf's place in this list is its row, so leaf 5 at index 2
    // has y = 2.
    EXPECT_EQ(t.leaf_order, (std::vector<int>{2, 3, 5, 7, 8}));
    EXPECT_EQ(t.depth, 2.5);
}

TEST(FamilyFigure, LayoutScalesAndHistogram) {
    // Named leaves take 13 points a row; beyond 200 leaves the rows are thin and unnamed.
    const FamilyLayout five = family_layout(5, false);
    EXPECT_TRUE(five.labelled);
    EXPECT_EQ(five.width, 1200);
    // Five rows of 13 points would need only 65, so a minimum height applies.
    EXPECT_EQ(five.gains.y1 - five.gains.y0, 295.0);
    const FamilyLayout k2 = family_layout(100, true);
    // The second argument asks for the panel of the two classes, which widens the figure from 1200
    // to 1800.
    EXPECT_EQ(k2.width, 1800);
    EXPECT_EQ(k2.gains.y1 - k2.gains.y0, 1300.0);
    // The parts around the panel add 205 points. For the five-leaf tree that gives 295 + 205 =
    // 500, the height the end-to-end test finds in the file.
    EXPECT_EQ(k2.height, 60 + 75 + 1300 + 70);
    const FamilyLayout big = family_layout(5000, false);
    EXPECT_FALSE(big.labelled);
    // At 13 points a row 5000 leaves would need 65000; the rows shrink to 1800 / 5000 = 0.36
    // points instead.
    EXPECT_EQ(big.gains.y1 - big.gains.y0, 1800.0);

    // The position is log(1 + gains) / log(1 + maximum), so zero gains sit exactly at 0. A value
    // above the maximum is held at 1, and NaN stays NaN so that the caller can tell it from a real
    // position.
    EXPECT_EQ(gains_scale_position(0.0, 99.0), 0.0);
    // The one position compared with tolerance, as the quotient of two logarithms may be off in
    // its last bits.
    EXPECT_DOUBLE_EQ(gains_scale_position(9.0, 99.0), 0.5);  // log 10 / log 100
    EXPECT_EQ(gains_scale_position(500.0, 99.0), 1.0);
    EXPECT_TRUE(std::isnan(gains_scale_position(std::nan(""), 99.0)));
    // The ticks run from 0 to the maximum itself. With a maximum of 1 the two ends coincide with
    // the first two ticks and nothing is added.
    EXPECT_EQ(gains_scale_ticks(99.0), (std::vector<double>{0, 1, 5, 20, 99}));
    EXPECT_EQ(gains_scale_ticks(1.0), (std::vector<double>{0, 1}));

    // The argument is a ratio of gains, with 1 meaning that both agree. Node 1 of the fixture, at
    // 1/4, already gets the full blue.
    const plot_drawing::Colour one = diverging_colour(1.0), low = diverging_colour(0.25),
                               lower = diverging_colour(0.01), high = diverging_colour(4.0);
    EXPECT_EQ(one.r, one.g);                                                // a light grey, no hue
    EXPECT_GT(low.b, low.r);                                                // blue below 1
    EXPECT_EQ(low.b, lower.b);                                              // full from a quarter down
    EXPECT_GT(high.r, high.b);                                              // red above
    // A ratio that is NaN or negative has no place on the scale, and both kinds must come out in
    // the same colour.
    EXPECT_EQ(diverging_colour(std::nan("")).r, diverging_colour(-1.0).r);  // grey
    EXPECT_LT(sequential_colour(1.0).g, sequential_colour(0.0).g);

    // 0.5 opens bin 10; 1 goes to the last bin; values outside [0, 1] or NaN are left out.
    const std::vector<int> h = probability_histogram({0.0f, 0.049f, 0.05f, 0.5f, 1.0f, 1.5f, -0.1f, NAN}, 20);
    // Twenty bins of width 0.05: 0 and 0.049 share bin 0, 0.05 opens bin 1, and 1, which would
    // fall into a bin 20, is counted in bin 19. Five of the eight values are counted.
    std::vector<int> expected(20, 0);
    expected[0] = 2;
    expected[1] = 1;
    expected[10] = 1;
    expected[19] = 1;
    EXPECT_EQ(h, expected);

    // The addition goes before the last dot, and the suffix keeps its case, so the second figure
    // has the format of the first. In "a.b/fig.pdf" the dot of the directory must not be taken for
    // it.
    for (const auto& c :
         std::vector<std::pair<std::string, std::string>>{{"tavrigen_plot.svg", "tavrigen_plot_families.svg"},
                                                          {"out/Fit.PNG", "out/Fit_families.PNG"},
                                                          {"a.b/fig.pdf", "a.b/fig_families.pdf"}})
        EXPECT_EQ(family_figure_path(c.first), c.second);
}

TEST(FamilyFigure, BranchTablesThatAreNoTreeOfTheGenomesAreRefused) {
    // The unchanged table must pass first; otherwise the refusals below would prove nothing about
    // the single row each case changes.
    EXPECT_EQ(branch_tree_fault(fixture_branches(), 5, row_of), "");
    struct Case {
        size_t row;
        FamilyBranch changed;
        int n;
        // A prefix of the message, so a case may leave out the end, as the one with parent 4 does.
        const char* fault;
    };
    const std::vector<FamilyBranch> good = fixture_branches();
    // Changes a copy of row i and leaves good as it is, so each case starts from the valid table
    // and has one fault.
    auto with = [&](size_t i, auto change) {
        FamilyBranch b = good[i];
        change(b);
        return b;
    };
    // The repeated genome is reported at row 7 although row 8 was changed, which fits a pass from
    // the last row to the first. Children come after their parents, so that direction meets them
    // before the branch they are counted into. The last case changes no row; only the number of
    // genomes differs.
    const std::vector<Case> cases = {
        {0, with(0, [](FamilyBranch& b) { b.parent = 0; }), 5, "row 0: the root's parent is not -1"},
        {4, with(4, [](FamilyBranch& b) { b.parent = 6; }), 5,
         "row 4: the parent 6 is not an earlier branch, so the parents do not form a tree rooted at branch "
         "0"},
        {4, with(4, [](FamilyBranch& b) { b.parent = 4; }), 5,
         "row 4: the parent 4 is not an earlier branch"},
        {2, with(2, [](FamilyBranch& b) { b.genome = -1; }), 5,
         "row 2: a leaf of the tree without its genome"},
        {1, with(1, [](FamilyBranch& b) { b.genome = 3; }), 5, "row 1: an inner branch names genome 3"},
        {8, with(8, [](FamilyBranch& b) { b.genome = 3; }), 5, "row 7: genome 3 is a second leaf"},
        {8, with(8, [](FamilyBranch& b) { b.genome = 5; }), 5,
         "row 8: genome 5 is not one of the 5 genomes 0 to 4"},
        {6, with(6, [](FamilyBranch& b) { b.genomes = 3; }), 5,
         "row 6: the branch has 2 genomes below it, the table says 3"},
        {5, with(5, [](FamilyBranch& b) { b.length = -0.1; }), 5,
         "row 5: the length is not a number from 0 up"},
        {5, with(5, [](FamilyBranch& b) { b.length = std::nan(""); }), 5,
         "row 5: the length is not a number from 0 up"},
        {0, good[0], 6, "the tree has 5 leaves, but the run has 6 genomes"},
    };
    for (const Case& c : cases) {
        std::vector<FamilyBranch> b = good;
        b[c.row] = c.changed;
        const std::string fault = branch_tree_fault(b, c.n, row_of);
        EXPECT_EQ(fault.rfind(c.fault, 0), 0u) << fault;
    }
}

TEST(FamilyFigure, CountsThatDoNotMatchTheSpectrumAreRefused) {
    FamilyResults r;
    r.branches = fixture_branches();
    for (const FamilyRow& f : kFamilies) r.family_genomes.push_back(f.genomes);
    // Element k - 1 is the number of families in exactly k genomes, and the class of all 5 comes
    // last.
    const std::vector<float> gfs = {4, 2, 1, 1, 2};
    EXPECT_EQ(family_count_fault(r, gfs), "");
    // Only h is in 4 genomes, while this spectrum claims two such families.
    EXPECT_EQ(family_count_fault(r, {4, 2, 1, 2, 2}), "1 families are in exactly 4 genomes, GFSFILE has 2");
    // Families are numbered from 1 in the message. Family i, the first one in 5 genomes, is at
    // index 8 and is reported as 9; a spectrum of four classes has no place for it.
    EXPECT_EQ(family_count_fault(r, {4, 2, 1, 1}), "family 9 is in 5 genomes, but the run has 4");
    EXPECT_EQ(gains_sum_fault(r), "");
    // Raising 1.2 to 1.3 takes the sum from 10 to 10.1. Each family is gained once, so the
    // expected gains over all branches must add up to the number of families.
    r.branches[3].gains_families = 1.3;
    EXPECT_EQ(gains_sum_fault(r), "the branches' gains_families sum to 10.100000, but there are 10 families");
}

namespace {

// tavrigen without the neutrality test on the fixture's tree and spectrum, with prep's names
// beside them (one not valid UTF-8, which the figure shows with a '?'), in dir.
void fixture_run(const TempDir& dir) {
    // The same shape as the table above, with each length a hundredth of the one there, so the
    // plot's inputs and the hand-made results describe one tree.
    write_file(dir.file("tree.nwk"), "((0:0.01,1:0.01):0.01,(2:0.02,(3:0.01,4:0.01):0.01):0.005);\n");
    write_file(dir.file("gfs.txt"), "4\t2\t1\t1\t2\n");
    // The hex escape ends at the m, which is no hex digit, so a single byte 0xff stands in the
    // middle of the name.
    write_file(dir.file("names.tsv"), "0\tstrain A\n1\tstrain B\n2\tGam\xffma\n3\tD\n4\tE\n");
    // A fatal assertion here leaves only this helper and the calling test goes on, so a failed run
    // shows first at this line and then in whatever follows. It also requires the function to
    // return void.
    ASSERT_EQ(run_in(dir.path(), std::string(TAVRIGEN_BIN) + " tree.nwk gfs.txt 5 -n >/dev/null").status, 0);
}

CommandResult plot_fixture(const TempDir& dir, const std::string& options) {
    return run_in(dir.path(), std::string(PLOT_BIN) + " tree.nwk gfs.txt 5 " + options);
}

// The families' member added to the run's results file, as a run with -f writes it.
void add_json_families(const TempDir& dir, const std::string& member) {
    std::string text = read_file(dir.file("tavrigen_results.json"));
    // The last closing brace is that of the whole object, so the member lands at top level, after
    // the existing ones.
    text.insert(text.rfind('}'), ", " + member);
    write_file(dir.file("tavrigen_results.json"), text);
}

// The two tables in place of the results file, listed in the run's record.
void use_tables(const TempDir& dir, const std::string& branches, const std::string& families) {
    // The results file has to go, or the plot would look for the families there and not in the
    // tables.
    std::remove(dir.file("tavrigen_results.json").c_str());
    write_file(dir.file("tavrigen_branches.tsv"), branches);
    write_file(dir.file("tavrigen_families.tsv"), families);
    // The digests are taken from the tables as they stand on disk, so the tables must be written
    // first and not changed afterwards. The record must already exist, which fixture_run() sees
    // to.
    std::string record = read_file(dir.file("tavrigen_inputs.txt"));
    for (const char* f : {"tavrigen_branches.tsv", "tavrigen_families.tsv"})
        record += std::string("file\t") + f + "\t" + tavrigen::input_digest(dir.file(f)) + "\n";
    write_file(dir.file("tavrigen_inputs.txt"), record);
}

// A figure's bytes without the line of a PDF's creation time.
std::string without_creation_date(const std::string& bytes) {
    // SVG and PNG figures do not contain this key and come back unchanged. In a PDF the cut runs
    // from the key to the closing parenthesis, or to the end if there is none.
    const size_t at = bytes.find("/CreationDate (");
    if (at == std::string::npos) return bytes;
    const size_t end = bytes.find(')', at);
    return bytes.substr(0, at) + bytes.substr(end == std::string::npos ? bytes.size() : end + 1);
}

}  // namespace

// Runs the results file and the tables each with one and with two classes, and covers all three
// formats along the way.
TEST(FamilyFigure, DrawnBesideTheFigureFromTheResultsFileOrTheTables) {
    struct Case {
        bool tables;
        bool two_classes;
        const char* out;
        const char* figure;
        const char* magic;
        const char* from;
    };
    const std::vector<Case> cases = {
        {false, false, "", "tavrigen_plot_families.svg", "<?xml", "tavrigen_results.json"},
        {false, true, "--out fit.pdf", "fit_families.pdf", "%PDF", "tavrigen_results.json"},
        {true, true, "--out fit.png", "fit_families.png", "\x89PNG",
         "tavrigen_branches.tsv and tavrigen_families.tsv"},
        {true, false, "--out fit.svg", "fit_families.svg", "<?xml",
         "tavrigen_branches.tsv and tavrigen_families.tsv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.figure);
        TempDir dir;
        fixture_run(dir);
        // Dropping the six characters of "--out " leaves the file name.
        const std::string out = *c.out ? std::string(c.out).substr(6) : "tavrigen_plot.svg";
        // The tables stand in for the results file: the figure without it is the one to keep.
        if (c.tables) std::remove(dir.file("tavrigen_results.json").c_str());
        // A first plot before any families exist gives the reference, both the figure's bytes and
        // the printed lines. The second plot below may only add to them.
        const CommandResult before = plot_fixture(dir, c.out);
        ASSERT_EQ(before.status, 0) << before.out;
        const std::string figure = read_file(dir.file(out));
        if (c.tables) {
            use_tables(dir, branch_table(kBranches), family_table(c.two_classes));
        } else {
            add_json_families(dir, family_json(c.two_classes));
        }
        const CommandResult plot = plot_fixture(dir, c.out);
        ASSERT_EQ(plot.status, 0) << plot.out;
        // The run's own figure stays as it was, byte for byte (but a PDF's creation time, which
        // may have moved on by a second); the families' lines follow.
        EXPECT_EQ(without_creation_date(read_file(dir.file(out))), without_creation_date(figure));
        // The 2.50 at the root is gains_families of branch 0. The line about class 1 appears only
        // when the results have two classes.
        EXPECT_EQ(
            plot.out,
            before.out + "tavrigen-plot: wrote " + c.figure +
                "\nfamilies: 10, 2.50 present at the root (from " + c.from + ")\n" +
                (c.two_classes ? "class 1 (faster turnover): 6 families with probability above 0.5\n" : ""));
        const std::string drawn = read_file(dir.file(c.figure));
        EXPECT_EQ(drawn.rfind(c.magic, 0), 0u);
        if (std::string(c.magic) == "<?xml") {
            // The classes' panel shows in the width alone; five leaves give the minimum height
            // either way.
            EXPECT_NE(drawn.find(c.two_classes ? "width=\"1800pt\" height=\"500pt\""
                                               : "width=\"1200pt\" height=\"500pt\""),
                      std::string::npos);
            EXPECT_NE(drawn.find("</svg>"), std::string::npos);
        }
        if (std::string(c.magic) == "\x89PNG") {  // IHDR: 1800 by 500
            EXPECT_EQ(drawn.substr(12, 12), std::string("IHDR\0\0\x07\x08\0\0\x01\xf4", 12));
        }
    }
}

TEST(FamilyFigure, TablesOfAnotherRunAreLeftOutWithANote) {
    TempDir dir;
    fixture_run(dir);
    const CommandResult before = plot_fixture(dir, "");
    // Left by an earlier run with -f: the results file of the last run has no families.
    write_file(dir.file("tavrigen_branches.tsv"), branch_table(kBranches));
    // Written directly and not through use_tables(), which would list them in the record and make
    // them the last run's own.
    write_file(dir.file("tavrigen_families.tsv"), family_table(false));
    const CommandResult plot = plot_fixture(dir, "");
    EXPECT_EQ(plot.status, 0);
    const std::string note =
        "NOTE: tavrigen_branches.tsv and tavrigen_families.tsv are not of the last run (it had no -f); the "
        "families are not drawn\n";
    EXPECT_NE(plot.out.find(note), std::string::npos) << plot.out;
    // And without the results file, the record does not list them.
    std::remove(dir.file("tavrigen_results.json").c_str());
    // With the results file gone the plot has only the record to go by, hence the other wording of
    // the note. Leaving the tables out is no error, so the status stays 0.
    const CommandResult unlisted = plot_fixture(dir, "");
    EXPECT_EQ(unlisted.status, 0);
    EXPECT_NE(
        unlisted.out.find("NOTE: tavrigen_branches.tsv and tavrigen_families.tsv are not the ones the last "
                          "run wrote (tavrigen_inputs.txt); the families are not drawn\n"),
        std::string::npos)
        << unlisted.out;
    // Holds for both plots above, as neither may have written a families' figure.
    EXPECT_FALSE(std::ifstream(dir.file("tavrigen_plot_families.svg")).good());
}

TEST(FamilyFigure, UnsoundResultsAreRefusedAndNothingIsDrawn) {
    std::vector<BranchRow> loop = kBranches;
    // Branch 6 already has 4 as its parent, so the two now point at each other and neither leads
    // to the root.
    loop[4].parent = 6;
    std::vector<BranchRow> counted = kBranches;
    // Branch 6 has only the leaves 7 and 8 below it.
    counted[6].genomes = 3;
    std::vector<BranchRow> word = kBranches;
    word[5].families = "many";
    std::string short_families = family_table(true);
    // Removes the line of family b with its newline: it starts after the newline before b, and the
    // length is the distance between the two newlines. Three singletons remain where the spectrum
    // has 4.
    short_families.erase(short_families.find("\nb\t") + 1,
                         short_families.find("\nc\t") - short_families.find("\nb\t"));
    std::string bad_header = family_table(false);
    // The six characters replaced are the word "family", the first column's title.
    bad_header.replace(0, 6, "name");
    std::string json_word = family_json(false);
    // The first match is in branch 2, since branch 0 has -1 and branch 1 has 0. The 11 characters
    // cover the key and the digit, and the number becomes a string.
    json_word.replace(json_word.find("\"parent\": 1"), 11, "\"parent\": \"1\"");
    std::string json_count = family_json(false);
    // Only the stated count changes; the list keeps its 10 families, so the two contradict each
    // other.
    json_count.replace(json_count.find("\"count\": 10"), 11, "\"count\": 11");
    const std::string again = " - run tavrigen with -f again in this directory\n";
    struct Case {
        bool tables;
        // For a case without tables this holds the JSON member, and families stays empty.
        std::string branches;  // the branch table, or the results file's member
        std::string families;
        std::string error;
    };
    const std::vector<Case> cases = {
        {true, branch_table(loop), family_table(false),
         "tavrigen_branches.tsv line 6: the parent 6 is not an earlier branch, so the parents do not form a "
         "tree rooted at branch 0"},
        {true, branch_table(counted), family_table(false),
         "tavrigen_branches.tsv line 8: the branch has 2 genomes below it, the table says 3"},
        {true, branch_table(word), family_table(false),
         "tavrigen_branches.tsv line 7: gains_families is not a number (\"5 4 2 1 2 1.000000 many\")"},
        {true, branch_table(kBranches), short_families,
         "tavrigen_families.tsv: 3 families are in exactly 1 genomes, GFSFILE has 4"},
        {true, branch_table(kBranches), bad_header,
         "tavrigen_families.tsv line 1: the header is not the one tavrigen writes"},
        {false, json_word, "",
         "tavrigen_results.json: families.branches[2].parent is missing or not as tavrigen writes it"},
        {false, json_count, "", "tavrigen_results.json: families.count is 11 but families.families lists 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        TempDir dir;
        fixture_run(dir);
        if (c.tables) {
            use_tables(dir, c.branches, c.families);
        } else {
            add_json_families(dir, c.branches);
        }
        const CommandResult plot = plot_fixture(dir, "");
        EXPECT_EQ(plot.status, 255);
        // Skips whatever is printed before the error. Without an error, find gives npos and substr
        // throws, which also fails the test.
        const std::string line = plot.out.substr(plot.out.find("ERROR: "));
        EXPECT_EQ(line.rfind("ERROR: " + c.error, 0), 0u) << plot.out;
        // The advice must be the very end of the output, so nothing may be printed after the
        // error.
        EXPECT_EQ(line.substr(line.size() - again.size()), again) << plot.out;
        // The run's own figure is missing too, although its data are sound: unsound families
        // refuse the whole plot instead of leaving a partial result.
        EXPECT_FALSE(std::ifstream(dir.file("tavrigen_plot.svg")).good());
        EXPECT_FALSE(std::ifstream(dir.file("tavrigen_plot_families.svg")).good());
    }
}

TEST(FamilyFigure, GenomeNamesFromPrepsNamesFile) {
    struct Case {
        const char* text;  // nullptr: no file
        std::vector<std::string> names;
        const char* note;
    };
    // Names are optional, so a missing file gives no names and no note, while a file that does not
    // fit gives no names and a note. Only the first tab separates, so "B\tC" is one name, and a
    // carriage return at the end of the line is dropped.
    const std::vector<Case> cases = {
        {"0\tstrain A\n1\tB\tC\r\n", {"strain A", "B\tC"}, ""},
        {nullptr, {}, ""},
        {"0\tA\n", {}, "names 1 genomes, the run has 2"},
        {"1\tA\n0\tB\n", {}, "line 1 is not \"label<TAB>name\" in label order"},
        {"0 A\n1 B\n", {}, "line 1 is not \"label<TAB>name\" in label order"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.text) write_file(dir.file("names.tsv"), c.text);
        std::string note;
        EXPECT_EQ(read_genome_names(dir.file("names.tsv"), 2, &note), c.names);
        // An empty expected note is found in any text, so this line alone would accept an unwanted
        // note; the next one compares emptiness and closes that gap.
        EXPECT_NE(note.find(c.note), std::string::npos) << note;
        EXPECT_EQ(note.empty(), std::string(c.note).empty()) << note;
    }
    // The directory of the tree file is kept, and a path without one gives the bare name, looked
    // up in the working directory.
    EXPECT_EQ(names_file_beside("prep/tree.nwk"), "prep/names.tsv");
    EXPECT_EQ(names_file_beside("tree.nwk"), "names.tsv");
}
