// tests/prep/presence_table_test.cpp -- both table layouts, their file quirks, and the cells refused.
#include "prep/presence_table.h"

#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace {

const std::unordered_set<std::string> kTree = {"A", "B", "C"};

PresenceTable readok(const std::string& text) {
    PresenceTable table;
    std::vector<std::string> errors;
    EXPECT_TRUE(read_presence_table(text, kTree, &table, &errors)) << (errors.empty() ? "" : errors[0]);
    return table;
}

std::string readfails(const std::string& text) {
    PresenceTable table;
    std::vector<std::string> errors;
    EXPECT_FALSE(read_presence_table(text, kTree, &table, &errors)) << text;
    std::string all;
    for (const std::string& e : errors) all += e + "\n";
    return all;
}

// Each row's carriers as lists of labels, checked against the counts beside them.
std::vector<std::vector<int>> carrierlists(const PresenceTable& t) {
    std::vector<std::vector<int>> rows;
    EXPECT_EQ(t.carrier_offsets.size(), t.present.size() + 1);
    if (t.carrier_offsets.size() != t.present.size() + 1) return rows;
    EXPECT_EQ(t.carrier_offsets.back(), t.carriers.size());
    for (size_t r = 0; r < t.present.size(); r++) {
        rows.emplace_back(t.carriers.begin() + static_cast<long>(t.carrier_offsets[r]),
                          t.carriers.begin() + static_cast<long>(t.carrier_offsets[r + 1]));
        EXPECT_EQ(rows.back().size(), static_cast<size_t>(t.present[r])) << "row " << r;
    }
    return rows;
}

// The same three families in every spelling below: g1 in A and C, g2 in all, g3 in none,
// g4 in B alone. A, B and C are labels 0, 1 and 2.
const std::vector<int> kPresent = {2, 3, 0, 1};
const std::vector<std::vector<int>> kCarriers = {{0, 2}, {0, 1, 2}, {}, {1}};

TEST(PresenceTable, ReadsTheTabMatrixInItsSpellings) {
    const std::string plain = "Gene\tA\tB\tC\ng1\t1\t0\t1\ng2\t1\t1\t1\ng3\t0\t0\t0\ng4\t0\t1\t0\n";
    const std::string variants[] = {
        plain,
        // CRLF, a byte order mark, no final line break, blank lines after.
        "\xEF\xBB\xBFGene\tA\tB\tC\r\ng1\t1\t0\t1\r\ng2\t1\t1\t1\r\ng3\t0\t0\t0\r\ng4\t0\t1\t0",
        plain + "\n\n  \n\r\n",
        // Quoted strings, as some writers quote them; paralog counts above 1.
        "\"Gene\"\t\"A\"\t\"B\"\t\"C\"\n\"g1\"\t2\t0\t1\ng2\t1\t3\t1\ng3\t0\t0\t0\ng4\t0\t1\t0\n",
        // Whole counts written as decimals, as data frames save them.
        "Gene\tA\tB\tC\ng1\t1.0\t0.0\t1.00\ng2\t1.\t1.0\t1.0\ng3\t0.0\t0.0\t0\ng4\t0.0\t1.0\t0.0\n",
    };
    for (const std::string& text : variants) {
        PresenceTable t = readok(text);
        EXPECT_EQ(t.layout, TableLayout::kTabMatrix);
        EXPECT_EQ(t.genomes, (std::vector<std::string>{"A", "B", "C"}));
        EXPECT_EQ(t.present, kPresent);
        EXPECT_EQ(carrierlists(t), kCarriers);
        EXPECT_EQ(t.names, (std::vector<std::string>{"g1", "g2", "g3", "g4"}));
    }
    EXPECT_EQ(readok(variants[0]).cells_above_one, 0);
    EXPECT_EQ(readok(variants[3]).cells_above_one, 2);
}

TEST(PresenceTable, ReadsTheCommaTableFromItsFirstGenomeColumn) {
    // The descriptive columns hold commas, doubled quotes, a line break and a genome's name in a
    // cell; only the header decides where the genomes start.
    const std::string text =
        "\"Gene\",\"Non-unique Gene name\",\"Annotation\",\"A\",\"B\",\"C\"\r\n"
        "\"g1\",\"\",\"a, b and \"\"c\"\"\",\"g1_1\",\"\",\"g1_3\"\r\n"
        "\"g2\",\"x\",\"two\nlines\",\"g2_1\",\"g2_2\",\"g2_3;g2_4\"\r\n"
        "g3,,B,,\"\",  \r\n"
        "\"g4\",\"\",\"\",\"\",\"g4_2\",\"\"";
    PresenceTable t = readok(text);
    EXPECT_EQ(t.layout, TableLayout::kCommaTable);
    EXPECT_EQ(t.genomes, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(t.present, kPresent);
    EXPECT_EQ(carrierlists(t), kCarriers);
    EXPECT_EQ(t.names, (std::vector<std::string>{"g1", "g2", "g3", "g4"}));
    // A blank line after the data and a final line break change nothing.
    EXPECT_EQ(readok(text + "\r\n\r\n").present, kPresent);
}

TEST(PresenceTable, ACommaTableOfCountsIsReadAsCounts) {
    // A 0/1 matrix saved with commas: "0" must not count as a gene identifier.
    PresenceTable t = readok("Gene,A,B,C\ng1,1,0,2\ng2,1,1,1\ng3,0,0,0\ng4,0,1,0\n");
    EXPECT_TRUE(t.comma_counts);
    EXPECT_EQ(t.present, kPresent);
    EXPECT_EQ(t.cells_above_one, 1);
    // The zeros carry nothing.
    EXPECT_EQ(carrierlists(t), kCarriers);
    // Numeric identifiers without a single 0 are identifiers still.
    PresenceTable ids = readok("Gene,A,B,C\ng1,17,,4\ng2,1,1,1\ng3,,,\ng4,,8,\n");
    EXPECT_FALSE(ids.comma_counts);
    EXPECT_EQ(ids.present, kPresent);
    EXPECT_EQ(carrierlists(ids), kCarriers);
    EXPECT_EQ(ids.cells_above_one, 0);
}

TEST(PresenceTable, LinesOfCarriageReturnsAreBlankInBothLayouts) {
    // A stray CR before the CRLF ("\r\r\n", "\r \n") leaves a line of blanks: skipped before
    // the header and after the rows, in the comma table as in the tab matrix.
    for (char sep : {'\t', ','}) {
        std::string rows = "Gene\tA\tB\tC\ng1\t1\t0\t1\ng2\t1\t1\t1\ng3\t0\t0\t0\ng4\t0\t1\t0\n";
        for (char& c : rows)
            if (c == '\t') c = sep;
        for (const std::string& text : {"\r \n" + rows, rows + "\r\r\n", rows + "\r\r"})
            EXPECT_EQ(readok(text).present, kPresent) << text;
    }
}

TEST(PresenceTable, BlankTrailingColumnsOfSpreadsheetsAreDropped) {
    // A separator at the end of every line, once or twice; a row may also lack the last one.
    for (char sep : {'\t', ','}) {
        for (const std::string& tail : {std::string(1, sep), std::string(2, sep)}) {
            std::string text = "Gene\tA\tB\tC" + tail + "\ng1\t1\t0\t1" + tail + "\ng2\t1\t1\t1\n" +
                               "g3\t0\t0\t0" + tail + "\ng4\t0\t1\t0" + tail + "\n";
            for (char& c : text)
                if (c == '\t') c = sep;
            if (sep == ',') {
                // In the comma layout a "0" is an identifier unless all cells are numbers.
                PresenceTable t = readok(text);
                EXPECT_TRUE(t.comma_counts);
                EXPECT_EQ(t.present, kPresent) << text;
            } else {
                EXPECT_EQ(readok(text).present, kPresent) << text;
            }
            EXPECT_EQ(carrierlists(readok(text)), kCarriers) << text;
            EXPECT_EQ(readok(text).genomes, (std::vector<std::string>{"A", "B", "C"}));
        }
    }
    // A nameless last column that holds something is still an error.
    EXPECT_EQ(readfails("Gene\tA\tB\t\ng1\t1\t0\t1\n"), "line 1, column 4: the header names no genome\n");
}

TEST(PresenceTable, ColumnsAfterTheFirstGenomeAreGenomesEvenWhenTheTreeLacksThem) {
    // "D" is not in the tree: it stays a genome column, so the caller can report it.
    PresenceTable t = readok("Gene,Annotation,A,D,B\ng1,x,id,,id\n");
    EXPECT_EQ(t.genomes, (std::vector<std::string>{"A", "D", "B"}));
    EXPECT_EQ(t.present, (std::vector<int>{2}));
    EXPECT_EQ(carrierlists(t), (std::vector<std::vector<int>>{{0, 2}}));
}

TEST(PresenceTable, KnownHeadersSayWhereTheGenomesStart) {
    // Every column after the descriptive ones is a genome, "X" (no leaf) first among them, so
    // that the caller can report it; the descriptive cells below hold leaf names and counts.
    const std::string roary =
        "\"Gene\",\"Non-unique Gene name\",\"Annotation\",\"No. isolates\",\"No. sequences\","
        "\"Avg sequences per isolate\",\"Genome Fragment\",\"Order within Fragment\","
        "\"Accessory Fragment\",\"Accessory Order with Fragment\",\"QC\",\"Min group size nuc\","
        "\"Max group size nuc\",\"Avg group size nuc\",\"X\",\"A\",\"B\"\n"
        "\"g1\",\"A\",\"B\",\"2\",\"2\",\"1\",\"1\",\"1\",\"\",\"\",\"\",\"300\",\"300\",\"300\",\"\",\"a1\","
        "\"b1\"\n";
    const std::string pirate =
        "gene_family\tconsensus_gene_name\tconsensus_product\tthreshold\talleles_at_maximum_threshold\t"
        "number_genomes\taverage_dose\tmin_dose\tmax_dose\tgenome_fraction\tno_loci\tproducts\tgene_names\t"
        "X\tA\tB\n"
        // Several copies, fragments of one locus in parentheses; a quoted empty cell is absent.
        "g1\tA\tB\t98\t1\t2\t1.5\t1\t2\t0.67\t3\tB\tA\t\"\"\t(a1:a2)\ta3;b1:b2\n";
    struct Case {
        std::string text;
        TableLayout layout;
        KnownColumns known;
    };
    const Case cases[] = {
        {roary, TableLayout::kCommaTable, KnownColumns::kRoary},
        {"Gene,Non-unique Gene name,Annotation,X,A,B\ng1,A,B,,a1,b1\n", TableLayout::kCommaTable,
         KnownColumns::kPanaroo},
        {"Gene\tNon-unique Gene name\tAnnotation\tX\tA\tB\ng1\tA\t1\t\ta1\tb1\n", TableLayout::kTabTable,
         KnownColumns::kPanaroo},
        {pirate, TableLayout::kTabTable, KnownColumns::kPirate},
        {"\xEF\xBB\xBF" + pirate + "g2\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\n", TableLayout::kTabTable,
         KnownColumns::kPirate},
    };
    for (const Case& c : cases) {
        PresenceTable t = readok(c.text);
        EXPECT_EQ(t.layout, c.layout) << c.text;
        EXPECT_EQ(t.known, c.known) << c.text;
        EXPECT_EQ(t.genomes, (std::vector<std::string>{"X", "A", "B"})) << c.text;
        EXPECT_EQ(t.present.front(), 2) << c.text;
        // X is label 0: a1 and b1 are in A and B.
        EXPECT_EQ(carrierlists(t).front(), (std::vector<int>{1, 2})) << c.text;
    }
    EXPECT_EQ(readok(cases[4].text).present, (std::vector<int>{2, 0}));
    // Without the known names the old rule stands: the genomes start at the first leaf name.
    EXPECT_EQ(readok("Gene,Name,X,A,B\ng1,,,a1,b1\n").genomes, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(readfails("Gene\tNon-unique Gene name\tAnnotation\ng1\tx\ty\n"),
              "line 1: the header has no genome column\n");
    EXPECT_EQ(readfails("Gene,Non-unique Gene name,Annotation\ng1,x,y\n"),
              "line 1: the header has no genome column\n");
}

TEST(PresenceTable, OnlyTheTreesGenomesAreCountedWhenAsked) {
    // X and Y are no leaves: left out, in column order, and not counted; their cells are still
    // read, so an unreadable one is still an error.
    const std::string texts[] = {
        "Gene\tX\tA\tY\tB\ng1\t1\t1\t2\t0\ng2\t1\t0\t0\t0\ng3\t0\t1\t1\t2\n",
        "Gene,Non-unique Gene name,Annotation,X,A,Y,B\ng1,,,x,a,y,\ng2,,,x,,,\ng3,,,,a,y,b\n",
        // Without known columns the genomes start at the first leaf name, A.
        "Gene,Z,A,Y,B\ng1,z,a,y,\ng2,z,,,\ng3,,a,y,b\n",
    };
    for (const std::string& text : texts) {
        PresenceTable t;
        std::vector<std::string> errors;
        ASSERT_TRUE(read_presence_table(text, kTree, &t, &errors, true)) << text;
        EXPECT_EQ(t.genomes, (std::vector<std::string>{"A", "B"})) << text;
        EXPECT_EQ(t.present, (std::vector<int>{1, 0, 2})) << text;
        // The left-out columns take no label: A and B are 0 and 1.
        EXPECT_EQ(carrierlists(t), (std::vector<std::vector<int>>{{0}, {}, {0, 1}})) << text;
        EXPECT_EQ(t.cells_above_one, text[4] == '\t' ? 1 : 0) << text;
    }
    PresenceTable t;
    std::vector<std::string> errors;
    ASSERT_TRUE(read_presence_table(texts[0], kTree, &t, &errors, true));
    EXPECT_EQ(t.left_out, (std::vector<std::string>{"X", "Y"}));
    ASSERT_TRUE(read_presence_table(texts[2], kTree, &t, &errors, true));
    EXPECT_EQ(t.left_out, (std::vector<std::string>{"Y"}));
    // No leaf among the columns: read, with no genome to count.
    ASSERT_TRUE(read_presence_table("Gene\tX\tY\ng1\t1\t1\n", kTree, &t, &errors, true));
    EXPECT_TRUE(t.genomes.empty());
    EXPECT_FALSE(read_presence_table("Gene\tX\tA\ng1\tyes\t1\n", kTree, &t, &errors, true));
}

TEST(PresenceTable, FamilyNamesUsedTwiceAreCountedOnce) {
    // g1 three times, g2 twice; the first five repeated names are kept in the order their
    // repeats come. The quoted names with doubled quotes are undone in a buffer that the next
    // field reuses, so they must be copied.
    const std::string tab =
        "Gene\tA\tB\tC\ng1\t1\t0\t1\ng2\t1\t1\t1\ng1\t0\t0\t1\n g2 "
        "\t0\t1\t0\ng1\t1\t1\t1\n\t0\t0\t1\n\t1\t1\t1\n";
    const std::string comma =
        "Gene,A,B,C\n\"a\"\"1\",x,,x\n\"b\"\"2\",x,x,x\n\"a\"\"1\",,,x\n\"b\"\"2\",,x,\n\"b\"\"2\",x,x,x\n";
    PresenceTable t = readok(tab);
    EXPECT_EQ(t.duplicate_names, 2);
    EXPECT_EQ(t.duplicate_examples, (std::vector<std::string>{"g1", "g2"}));
    // Each row keeps its own name as written, blanks and all.
    EXPECT_EQ(t.names, (std::vector<std::string>{"g1", "g2", "g1", " g2 ", "g1", "", ""}));
    t = readok(comma);
    EXPECT_EQ(t.duplicate_names, 2);
    EXPECT_EQ(t.duplicate_examples, (std::vector<std::string>{"a\"1", "b\"2"}));
    EXPECT_EQ(t.names, (std::vector<std::string>{"a\"1", "b\"2", "a\"1", "b\"2", "b\"2"}));
    std::string many = "Gene\tA\tB\tC\n";
    for (int round = 0; round < 2; round++)
        for (int i = 9; i >= 0; i--) many += "f" + std::to_string(i) + "\t1\t1\t1\n";
    t = readok(many);
    EXPECT_EQ(t.duplicate_names, 10);
    EXPECT_EQ(t.duplicate_examples, (std::vector<std::string>{"f9", "f8", "f7", "f6", "f5"}));
    EXPECT_EQ(readok("Gene\tA\tB\tC\nf1\t1\t1\t1\nf2\t1\t1\t1\n").duplicate_names, 0);
}

TEST(PresenceTable, RefusesWhatItCannotRead) {
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"", "the table is empty\n"},
        {"\xEF\xBB\xBF\r\n  \n", "the table is empty\n"},
        {"Gene\tA\tB\n", "the table has a header but no gene family row\n"},
        {"Gene\n1\n", "line 1: the header holds neither tabs nor commas, so there is no genome column\n"},
        {"Gene\t\ng1\t1\n", "line 1, column 2: the header names no genome\n"},
        {"Gene\tA\tB\tA\tB\ng1\t1\t1\t1\t1\n",
         "line 1: the genome \"A\" names both column 2 and column 4\n"
         "line 1: the genome \"B\" names both column 3 and column 5\n"},
        {"Gene\tA\tB\n\ng1\t1\t0\ng2\t1\tyes\n",
         "line 4, column 3 (genome \"B\"): cannot read the cell \"yes\" as a count 0, 1, 2, ...\n"},
        {"Gene\tA\tB\ng1\t1\t0.5\n",
         "line 2, column 3 (genome \"B\"): cannot read the cell \"0.5\" as a count 0, 1, 2, ...\n"},
        {"Gene\tA\tB\ng1\t1\t.0\n",
         "line 2, column 3 (genome \"B\"): cannot read the cell \".0\" as a count 0, 1, 2, ...\n"},
        {"Gene\tA\tB\ng1\t1\t-1\n",
         "line 2, column 3 (genome \"B\"): cannot read the cell \"-1\" as a count 0, 1, 2, ...\n"},
        {"Gene\tA\tB\ng1\t1\t\n",
         "line 2, column 3 (genome \"B\"): cannot read the cell \"\" as a count 0, 1, 2, ...\n"},
        {"Gene\tA\tB\ng1\t1\n", "line 2: 2 tab-separated fields, but the header has 3\n"},
        {"Gene,Annotation\ng1,x\n",
         "line 1: no column of the header is named after a genome (a leaf) of the tree\n"},
        {"Gene,A,B\ng1,\"id\"x,\n",
         "line 2, column 2: cannot read the cell \"\"id\"x\" (text after its closing quote)\n"},
        {"Gene,A,B\ng1,a,b\ng2,\"open,\n", "line 3, column 2: a quoted field is never closed\n"},
        {"Gene,A,B\ng1,a,b,c\n", "line 2: 4 comma-separated fields, but the header has 3\n"},
        {"Gene,A,B,A\ng1,a,b,c\n", "line 1: the genome \"A\" names both column 2 and column 4\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(readfails(c.text), c.message) << c.text;
}

TEST(PresenceTable, SpectrumCountsFamiliesByTheirNumberOfGenomes) {
    long absent = -1;
    EXPECT_EQ(count_spectrum({2, 3, 0, 1, 3, 0}, 3, &absent), (std::vector<long>{1, 1, 2}));
    EXPECT_EQ(absent, 2);
}

TEST(PresenceTable, BothLayoutsOfARandomTableGiveTheDirectCount) {
    gsl_rng* r = gsl_rng_alloc(gsl_rng_mt19937);
    gsl_rng_set(r, 7);
    const int n = 9;
    const int families = 300;
    std::unordered_set<std::string> tree;
    std::string tab = "Gene";
    std::string comma = "\"Gene\",\"Annotation\"";
    for (int j = 0; j < n; j++) {
        std::string name = "strain_" + std::to_string(j);
        tree.insert(name);
        tab += "\t" + name;
        comma += ",\"" + name + "\"";
    }
    tab += "\n";
    comma += "\r\n";
    std::vector<long> want(n, 0);
    long want_absent = 0;
    std::vector<std::vector<int>> want_carriers(families);
    for (int i = 0; i < families; i++) {
        // Patterns from sparse to full, so that every class is met.
        const double share = gsl_rng_uniform(r);
        tab += "f" + std::to_string(i);
        comma += "\"f" + std::to_string(i) + "\",\"a, \"\"b\"\"\"";
        int k = 0;
        for (int j = 0; j < n; j++) {
            const bool present = gsl_rng_uniform(r) < share;
            const int count = present ? 1 + static_cast<int>(gsl_rng_uniform_int(r, 2)) : 0;
            k += present;
            if (present) want_carriers[static_cast<size_t>(i)].push_back(j);
            tab += "\t" + std::to_string(count);
            comma += present ? ",\"id" + std::to_string(i) + "_" + std::to_string(j) + "\"" : ",\"\"";
        }
        if (k == 0)
            want_absent++;
        else
            want[static_cast<size_t>(k) - 1]++;
        tab += "\n";
        comma += "\r\n";
    }
    gsl_rng_free(r);
    for (const std::string& text : {tab, comma}) {
        PresenceTable t;
        std::vector<std::string> errors;
        ASSERT_TRUE(read_presence_table(text, tree, &t, &errors));
        long absent = -1;
        EXPECT_EQ(count_spectrum(t.present, n, &absent), want);
        EXPECT_EQ(absent, want_absent);
        EXPECT_EQ(carrierlists(t), want_carriers);
    }
}

TEST(PresenceTable, ALargeTableGivesTheDirectCountInEveryLayout) {
    // 2000 genomes by 2000 families, read row by row: as a tab matrix with paralog counts and
    // the blank last column of a spreadsheet, as a comma table of identifiers with CRLF, and as
    // a 0/1/2 matrix saved with commas.
    gsl_rng* r = gsl_rng_alloc(gsl_rng_mt19937);
    gsl_rng_set(r, 11);
    const int n = 2000;
    const int families = 2000;
    std::unordered_set<std::string> tree;
    std::string tab = "Gene";
    std::string ids = "Gene,Annotation";
    std::string counts = "Gene";
    for (int j = 0; j < n; j++) {
        std::string name = "s" + std::to_string(j);
        tree.insert(name);
        tab += "\t" + name;
        ids += ",\"" + name + "\"";
        counts += "," + name;
    }
    tab += "\t\n";
    ids += "\r\n";
    counts += "\n";
    std::vector<long> want(n, 0);
    long want_absent = 0;
    long want_above_one = 0;
    std::vector<std::vector<int>> want_carriers(families);
    for (int i = 0; i < families; i++) {
        const double share = gsl_rng_uniform(r);
        const std::string family = "f" + std::to_string(i);
        tab += family;
        ids += family + ",\"an \"\"x\"\", y\"";
        counts += family;
        int k = 0;
        for (int j = 0; j < n; j++) {
            const bool present = gsl_rng_uniform(r) < share;
            const int count = present ? 1 + static_cast<int>(gsl_rng_uniform_int(r, 2)) : 0;
            k += present;
            if (present) want_carriers[static_cast<size_t>(i)].push_back(j);
            want_above_one += count >= 2;
            const char digit = static_cast<char>('0' + count);
            tab += '\t';
            tab += digit;
            ids += ',';
            if (present) ids.append("\"").append(family).append("_").append(std::to_string(j)).append("\"");
            counts += ',';
            counts += digit;
        }
        if (k == 0)
            want_absent++;
        else
            want[static_cast<size_t>(k) - 1]++;
        tab += "\t\n";
        ids += "\r\n";
        counts += "\n";
    }
    gsl_rng_free(r);
    struct Case {
        const std::string* text;
        long above_one;
    };
    for (const Case& c : {Case{&tab, want_above_one}, Case{&ids, 0}, Case{&counts, want_above_one}}) {
        PresenceTable t;
        std::vector<std::string> errors;
        ASSERT_TRUE(read_presence_table(*c.text, tree, &t, &errors)) << errors[0];
        ASSERT_EQ(t.genomes.size(), static_cast<size_t>(n));
        long absent = -1;
        EXPECT_EQ(count_spectrum(t.present, n, &absent), want);
        EXPECT_EQ(absent, want_absent);
        EXPECT_EQ(t.cells_above_one, c.above_one);
        EXPECT_EQ(t.comma_counts, c.text == &counts);
        EXPECT_EQ(carrierlists(t), want_carriers);
    }
}

}  // namespace
