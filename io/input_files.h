// io/input_files.h -- reads tavrigen's two input files: the tree text and the gene frequency
// spectrum.
#pragma once

#include <string>
#include <vector>

#include "tavrigen/files.h"

namespace tavrigen {

enum class InputStatus {
    kOk,
    kMissing,     // the file cannot be opened
    kUnreadable,  // it opens but cannot be read (a directory, say)
    kTooLong,     // a token beyond the limit (kMaxTreeText, kMaxGfsToken)
    kNoNumbers,   // a spectrum file without a single number
    kTable,       // a table or other text, not what tavrigen reads: the file needs tavrigen-prep
    kNamedTree,   // a tree whose labels hold letters (genome names): it needs tavrigen-prep
    kSpectrum,    // a tree file that holds numbers only: the spectrum, given in the tree's place
    kTree,        // a spectrum file that holds a Newick tree: the tree, given in the spectrum's place
    kTwoColumns,  // a spectrum file of lines "k G_k": the class beside each count
    kBrokenTree,  // a Newick text without ';' that goes on after a blank or a line break
};

// A UTF-8 byte order mark: skipped at the start of either file.
inline constexpr const char kByteOrderMark[] = "\xEF\xBB\xBF";

// Where a reader met what made it give up: the line of the file (from 1) and the offending
// text (at most 40 bytes of it, bytes other than printable ASCII as '?').
struct InputFinding {
    long long line = 0;
    std::string text;
    int open_error = 0;  // for kMissing: errno of the failed open
};

struct TreeFileRead {
    InputStatus status = InputStatus::kOk;
    std::string text;      // the first whitespace-free token of the file
    InputFinding finding;  // for kTable, kNamedTree and kBrokenTree (the line the text goes on)
};

// The first whitespace-delimited token of the file (a byte order mark before it skipped), of at
// most kMaxTreeText characters. Newick text of tavrigen starts with '(' and labels its nodes with
// integers; a token that holds a letter is turned down before it is parsed:
//  - kTable when it does not start with '(' (the header of a presence/absence table, say);
//  - kNamedTree when a label holds one, a label being what follows '(', ',' or ')' up to the
//    next ':', ',', '(', ')' or ';' (branch lengths such as 1e-05 or nan are not labels;
//    nothing after the first ';' is looked at);
//  - kSpectrum when the token is a number as a whole (the spectrum file given first);
//  - kBrokenTree when a token starting with '(' lacks its final ';' and more text follows it in
//    the file: a tree over several lines, which is read as one word only (no joining: the text
//    before the break alone is the tree text, as it always was).
[[nodiscard]] TreeFileRead read_tree_file(const char* path);

struct SpectrumFileRead {
    InputStatus status = InputStatus::kOk;
    std::vector<float> gfs;  // n classes, class k at k-1; classes the file lacks are 0
    long long numbers = 0;   // whitespace-delimited tokens read (each read with atof)
    InputFinding finding;    // for kTable
    long long beyond_n() const {
        return numbers > static_cast<long long>(gfs.size()) ? numbers - static_cast<long long>(gfs.size())
                                                            : 0;
    }
    bool short_of_n() const { return numbers < static_cast<long long>(gfs.size()); }
};

// The first n tokens of the file as numbers (atof, as float); the tokens beyond n are counted
// and ignored. A byte order mark at the start is skipped. Tokens longer than kMaxGfsToken end
// the reading with kTooLong; a token that holds a letter and is not a number as a whole (as
// strtod reads it: "1e5", "nan" and "inf" are numbers, "Gene" and "12a" are not) ends it with
// kTable: the file is a table or other text, not a spectrum. A first token starting with '(' ends
// it with kTree (a Newick tree in the spectrum's place). A file of at least three lines of two
// numbers each whose first column counts 1, 2, 3, ... (or 0, 1, 2, ...) ends it with kTwoColumns:
// the classes beside their counts, which tavrigen does not read.
[[nodiscard]] SpectrumFileRead read_spectrum_file(const char* path, int n);

// "ERROR: ..." lines (with line end) for a failed read of `path`: kMissing (the program's own
// "no such file found" line, then one naming the file and why it cannot be opened), kUnreadable,
// and for the other statuses the tree's or the spectrum's message with what to do next (run
// tavrigen-prep first, swap the two files, join the tree's lines, keep the counts' column).
std::string tree_file_error(InputStatus status, const char* path, const InputFinding& finding = {});
std::string spectrum_file_error(InputStatus status, const char* path, const InputFinding& finding = {});

// The messages about the spectrum file's length, as printed: one warning for all `beyond`
// numbers beyond the n-th.
std::string beyond_n_warning(long long beyond);
inline constexpr const char kShortOfNWarning[] =
    "WARNING: number of gene frequencies is smaller than number of leaves - missing classes are set to 0\n";

// The number of genomes: the whole text must be a decimal integer from kMinLeaves to kMaxLeaves.
bool parse_leaf_count(const char* text, int* n);
// "ERROR: the number of leaves must be an integer from 2 to 100000" with its line end.
std::string leaf_count_error();

// Both input files and N, read in the program's order (tree file, N, spectrum file). The
// messages of the reading come in this order: beyond_n_warning(beyond_n) when beyond_n > 0 (the
// numbers beyond n the reader met before it ended), then the error (when not ok) or
// kShortOfNWarning (when short_of_n).
struct InputFiles {
    bool ok = false;
    long long beyond_n = 0;
    bool short_of_n = false;
    std::string error;
    std::string tree_text;
    int n = 0;
    std::vector<float> gfs;
};
[[nodiscard]] InputFiles read_input_files(const char* tree_path, const char* gfs_path, const char* n_text);

}  // namespace tavrigen
