// tests/prep/family_patterns_test.cpp -- families.tsv as prep writes it: the lines of a small
// table, and the bundled named example read back against its spectrum in both of its layouts.
#include "prep/family_patterns.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "io/family_file.h"
#include "prep/output_files.h"
#include "prep/presence_table.h"

namespace {

PresenceTable readtable(const std::string& text, const std::unordered_set<std::string>& tree,
                        bool only_tree = false) {
    PresenceTable table;
    std::vector<std::string> errors;
    EXPECT_TRUE(read_presence_table(text, tree, &table, &errors, only_tree))
        << (errors.empty() ? "" : errors[0]);
    return table;
}

}  // namespace

TEST(FamilyPatterns, OneLinePerFamilyInAGenomeWithItsLabelsInTableOrder) {
    // Genome columns X (no leaf, left out with only_tree), A, B, C, D: labels A 0, B 1, C 2, D 3.
    // f1 is in A, B, C, D; f2 in X alone (left out: in no genome); f3 in B and D; f4 in A, B, C;
    // "f 5" in D, its name quoted.
    const std::string text =
        "Gene\tX\tA\tB\tC\tD\n"
        "f1\t1\t1\t1\t1\t1\n"
        "f2\t1\t0\t0\t0\t0\n"
        "f3\t0\t0\t2\t0\t1\n"
        "f4\t0\t1\t1\t1\t0\n"
        "\"f 5\"\t0\t0\t0\t0\t1\n";
    const PresenceTable table = readtable(text, {"A", "B", "C", "D"}, true);
    EXPECT_EQ(family_patterns_text(table), "family\tgenomes\nf1\t0-3\nf3\t1,3\nf4\t0-2\nf 5\t3\n");
}

TEST(FamilyPatterns, TheNamedExampleReadsBackAsItsSpectrumInBothLayouts) {
    std::string texts[2];
    int layout = 0;
    for (const char* name : {"gene_presence_absence.Rtab", "gene_presence_absence.csv"}) {
        SCOPED_TRACE(name);
        std::string table_text;
        ASSERT_TRUE(read_whole_file(std::string(EXAMPLES_DIR) + "/named/" + name, &table_text));
        // Both layouts name their genome columns by their headers: no leaf names are needed.
        const PresenceTable table = readtable(table_text, {});
        const int n = static_cast<int>(table.genomes.size());
        ASSERT_EQ(n, 14);
        long absent = 0;
        const std::vector<long> gfs = count_spectrum(table.present, n, &absent);

        const std::string written = family_patterns_text(table);
        const tavrigen::FamilyFile file = tavrigen::parse_family_file(written);
        ASSERT_TRUE(file.ok) << file.errors[0];
        std::vector<float> spectrum(gfs.begin(), gfs.end());
        std::vector<int> labels;
        for (int i = 0; i < n; i++) labels.push_back(i);
        const tavrigen::PlacedFamilies placed = tavrigen::place_families(file.families, labels, spectrum);
        EXPECT_TRUE(placed.ok) << placed.error;
        // Every row present somewhere, with its own name and genomes, in table order.
        size_t f = 0;
        for (size_t r = 0; r < table.present.size(); r++) {
            if (table.present[r] == 0) continue;
            ASSERT_LT(f, file.families.size());
            EXPECT_EQ(file.families[f].name, table.names[r]);
            EXPECT_EQ(
                file.families[f].labels,
                std::vector<int>(table.carriers.begin() + static_cast<long>(table.carrier_offsets[r]),
                                 table.carriers.begin() + static_cast<long>(table.carrier_offsets[r + 1])));
            f++;
        }
        EXPECT_EQ(f, file.families.size());
        texts[layout++] = written;
    }
    // The two files hold the same data.
    EXPECT_EQ(texts[0], texts[1]);
}
