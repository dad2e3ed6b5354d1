// prep/presence_table.h -- reads a presence/absence table: genomes and each family's genome count.
//
// The layout is told apart by the first non-blank line (the header): a tab in it means one of
// the tab-separated layouts, else a comma means the comma table.
//
// Known headers. A header that starts with the descriptive columns of a pipeline's table says
// where the genome columns start, and every column after those is a genome, whatever its name:
//  - Roary's gene_presence_absence.csv (and Panaroo's gene_presence_absence_roary.csv): "Gene",
//    "Non-unique Gene name", "Annotation", "No. isolates", "No. sequences", "Avg sequences per
//    isolate", "Genome Fragment", "Order within Fragment", "Accessory Fragment", "Accessory Order
//    with Fragment", "QC", "Min group size nuc", "Max group size nuc", "Avg group size nuc"
//    (a header with the first three and only some of the rest keeps those it has);
//  - Panaroo's gene_presence_absence.csv: "Gene", "Non-unique Gene name", "Annotation";
//  - PIRATE's PIRATE.gene_families.tsv and .ordered.tsv: "gene_family", "consensus_gene_name",
//    "consensus_product", "threshold", "alleles_at_maximum_threshold", "number_genomes",
//    "average_dose", "min_dose", "max_dose", "genome_fraction", "no_loci", "products",
//    "gene_names".
// Their genome cells hold gene identifiers (locus tags; several copies, fragments in parentheses,
// separated by ';' or ':'): present when a cell holds anything but blanks.
//
//  - Tab matrix (tabs, header not known; Roary's and Panaroo's gene_presence_absence.Rtab):
//    header "Gene<TAB>genome1<TAB>genome2...", then one line per gene family: its name, then one
//    count per genome (a whole number, also written as "1.0"). A count of 1 or more means
//    present; counts above 1 (paralogs) are counted in `cells_above_one`. A field wrapped in
//    double quotes (as some writers quote every string) loses its quotes. Every column after the
//    first is a genome.
//  - Tab table (tabs, known header): the genome columns follow the descriptive ones and hold
//    gene identifiers. Fields are split at every tab (no quoting across tabs or lines); a field
//    wrapped in double quotes loses them.
//  - Comma table: fields separated by commas, optionally in double quotes ("" inside stands for
//    one "; quoted fields may hold commas and line breaks). With a known header the genome
//    columns follow the descriptive ones; with any other header the first header field that is
//    one of `tree_names` starts the genome columns, and every column from there on is a genome
//    column; the descriptive columns before it are skipped. A genome cell holds that genome's
//    gene identifier(s): present when it holds anything but blanks. A comma table whose
//    non-blank genome cells are all counts, at least one of them 0, is a 0/1 matrix saved with
//    commas: its cells are then read as counts, as in the tab matrix.
//
// The first field of every family row is the family's name, kept as the row's cells are read
// (a field in double quotes without them; blanks kept). Names given to more than one row are
// reported (`duplicate_names`, blanks around a name aside), and each such row still counts as a
// family of its own.
//
// Both: a UTF-8 byte order mark at the start is dropped, CRLF line ends read as LF, a last line
// without a line break is read, and lines holding nothing but blanks are skipped. Every row must
// have as many fields as the header, except that blank trailing columns (a separator at the end
// of every line, as spreadsheets save them) are dropped when the header names none of them and
// every row is blank there.
//
// Cost: the text is scanned in place, row by row, in time linear in its length; besides the
// results, only the header's fields, the family names, a few numbers per family row and the label
// of every cell that says present (4 bytes each; a comma table keeps 5 until its last row says
// whether its cells are identifiers or counts) are kept, so memory grows with the present cells,
// not with all of them. A tab matrix whose header ends in blank fields is scanned twice (the first
// pass decides whether those columns go); a comma table once, each row keeping its genome count
// both as identifiers and as counts until the last row decides.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

enum class TableLayout { kTabMatrix, kTabTable, kCommaTable };

// Whose descriptive columns the header starts with (see above).
enum class KnownColumns { kNone, kRoary, kPanaroo, kPirate };

struct PresenceTable {
    TableLayout layout = TableLayout::kTabMatrix;
    KnownColumns known = KnownColumns::kNone;
    std::vector<std::string> genomes;   // counted genome columns' names, in column order
    std::vector<std::string> left_out;  // genome columns not counted (see only_tree_genomes)
    std::vector<int> present;           // per family row, in file order: genomes holding it (0..n)
    std::vector<std::string> names;     // per family row: its name (see above)
    // The genomes holding each family row, by label (their place in `genomes`, as tree.nwk
    // labels them): row r's, increasing, are carriers[carrier_offsets[r]] up to
    // carriers[carrier_offsets[r + 1]] (present[r] of them); one offset more than rows.
    std::vector<int32_t> carriers;
    std::vector<size_t> carrier_offsets;
    long cells_above_one = 0;                     // counted cells with a count of 2 or more
    bool comma_counts = false;                    // comma table whose genome cells are counts (see above)
    long duplicate_names = 0;                     // family names given to more than one row
    std::vector<std::string> duplicate_examples;  // the first of them (at most 5), in file order
};

// Reads the table from `text` (the whole file, typically mapped into memory). On success returns true. On
// failure returns false with one or more messages in `errors` (each one line, without a prefix, giving line
// and column numbers counted from 1 and the text that could not be read): an unreadable cell, a row of the
// wrong width, an unclosed quote, duplicate genome names (each named), an empty genome name, a text without a
// header, without genome columns, or without a family row. With `only_tree_genomes`, genome columns whose
// names are not in `tree_names` are read and checked as the others but not counted: they go to `left_out`,
// and `genomes` (then possibly empty) holds the rest. `release`, when given, is called every few megabytes
// with an offset before which the reader is done with the text for now: a caller that mapped the file can let
// those pages go (they must read back the same if touched again), so that memory does not grow with the file.
bool read_presence_table(std::string_view text, const std::unordered_set<std::string>& tree_names,
                         PresenceTable* table, std::vector<std::string>* errors,
                         bool only_tree_genomes = false, const std::function<void(size_t)>& release = {});

// The gene frequency spectrum of `present` for n genomes: entry k-1 counts the families present
// in exactly k genomes (k = 1..n). Families present in none are counted in *absent. Values of
// `present` must lie in 0..n.
std::vector<long> count_spectrum(const std::vector<int>& present, int n, long* absent);
