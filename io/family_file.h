// io/family_file.h -- reads the gene families' presence patterns (families.tsv) and places them
// on the tree's leaves.
//
// The file, as tavrigen-prep writes it beside gfs.txt (text, LF line ends):
//   family<TAB>genomes
//   NAME<TAB>LIST
//   ...
// one line per family present in at least one genome, in the table's order. NAME is the
// family's name with four escapes, so that any name fits on one line: backslash as "\\", tab as
// "\t", line feed as "\n", carriage return as "\r" (empty names and repeated names are kept).
// LIST holds the labels of the genomes that carry the family (the leaf labels of tree.nwk),
// increasing, separated by commas, a run of three or more consecutive labels written "a-b":
// "0-3,7,9,10,12-20".
//
// The reader takes what does no harm (CRLF line ends, a last line without its line break, a
// UTF-8 byte order mark, lines holding nothing but blanks) and turns down whatever would lose or
// change a family: a first line other than the header, a line without exactly one tab, an empty
// list, an item that is not "a" or "a-b" with a <= b (decimal digits only: no sign, no blank),
// labels that do not increase strictly across the list (a repeat, a range overlapping its
// neighbour), a label beyond the largest genome label tavrigen accepts, a backslash followed by
// anything but one of the four escapes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tavrigen/files.h"

namespace tavrigen {

// The file's first line, exactly.
inline constexpr const char kFamilyFileHeader[] = "family\tgenomes";

// Largest families file read: far beyond any pangenome (a million families on 100000 genomes
// written as lists of single labels would come close), yet it bounds what goes into memory.
inline constexpr unsigned long long kMaxFamilyFileBytes = 16ULL << 30;
// Longest line: a list of all kMaxLeaves labels written one by one takes some 600000 bytes; the
// tree text's limit leaves room for any name besides.
inline constexpr size_t kMaxFamilyLine = kMaxTreeText;

// One family: its name (unescaped), the labels of the genomes that carry it (increasing) and
// the line of the file it stood on (from 1).
struct FamilyPattern {
    std::string name;
    std::vector<int> labels;
    int line = 0;
};

// What a read gave: the families in file order when ok; else the errors, each one line without
// a prefix ("line 7: ..."), saying what was found and what to do next. At most
// kMaxFamilyFileErrors bad lines are reported, then one line saying that more follow.
struct FamilyFile {
    bool ok = false;
    std::vector<FamilyPattern> families;
    std::vector<std::string> errors;
};
inline constexpr int kMaxFamilyFileErrors = 10;

// Reads the whole text of a families file. Lines are counted from 1 (a byte order mark is part
// of line 1); a file with the header and no family line is ok and holds no families.
[[nodiscard]] FamilyFile parse_family_file(std::string_view text);

// Reads the families file at `path`: the file opened and read whole (a file larger than
// kMaxFamilyFileBytes is an error before anything is read), then parse_family_file. The errors
// of opening and reading name the path. With `text`, the file's bytes are left there (for its
// digest, say), whatever the parse found; it is empty when the file could not be read.
[[nodiscard]] FamilyFile read_family_file(const std::string& path, std::string* text = nullptr);

// A family name as the file writes it: the four escapes applied, every other byte as it is.
[[nodiscard]] std::string escape_family_name(std::string_view name);

// Appends one family's line to *out: the name escaped, a tab, the `count` labels at `labels`
// (which must increase) as a list with ranges, a line feed.
void append_family_line(std::string* out, std::string_view name, const int* labels, size_t count);

// The families placed on the tree: for each family, in order, the records of its leaves
// (indices 0..n-1 of the tree, the record whose Node::id is the label), ascending. On error, ok
// is false and `error` is one line without a prefix.
struct PlacedFamilies {
    bool ok = false;
    std::string error;
    std::vector<std::vector<int>> leaves;
};

// Places the families on the leaves of a tree of n = leaf_labels.size() genomes, leaf_labels[i]
// being the label (Node::id) of leaf record i, and checks them against the spectrum (entry k-1:
// the families in exactly k genomes). In this order, the first failure being the error:
//  - the leaves' labels must be distinct: "the tree's leaf labels are not distinct: families
//    cannot be placed on it";
//  - every label of every family a leaf's: "family NAME (line L) names genome X, which is not a
//    leaf of the tree" (NAME escaped as in the file);
//  - for every k from 1 to the larger of n and the spectrum's length, the number of families in
//    exactly k genomes, converted to float, equal to the entry (missing entries count as 0):
//    "the families file does not match the spectrum: N families are in exactly k genomes,
//    SPECTRUM has M" for the first k that differs, SPECTRUM being `spectrum_name` (the path of the
//    spectrum file as the user gave it, where the caller knows it).
// The errors but the first end in what to do next.
[[nodiscard]] PlacedFamilies place_families(const std::vector<FamilyPattern>& families,
                                            const std::vector<int>& leaf_labels,
                                            const std::vector<float>& spectrum,
                                            std::string_view spectrum_name = "GFSFILE");

// The same on a tree itself (tree/tree.h's Tree: records 0..leaves()-1 are its leaves, their
// Node::id the labels). A template so that io/, which tree/ includes, needs no tree header.
template <class TreeOfLeaves>
[[nodiscard]] PlacedFamilies place_families(const std::vector<FamilyPattern>& families,
                                            const TreeOfLeaves& tree, const std::vector<float>& spectrum,
                                            std::string_view spectrum_name = "GFSFILE") {
    std::vector<int> labels(static_cast<size_t>(tree.leaves()));
    for (int i = 0; i < tree.leaves(); i++) labels[static_cast<size_t>(i)] = tree[i].id;
    return place_families(families, labels, spectrum, spectrum_name);
}

}  // namespace tavrigen
