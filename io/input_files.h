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
};

struct TreeFileRead {
    InputStatus status = InputStatus::kOk;
    std::string text;  // the first whitespace-free token of the file
};

// The first whitespace-delimited token of the file, of at most kMaxTreeText characters.
[[nodiscard]] TreeFileRead read_tree_file(const char* path);

struct SpectrumFileRead {
    InputStatus status = InputStatus::kOk;
    std::vector<float> gfs;  // n classes, class k at k-1; classes the file lacks are 0
    long long numbers = 0;   // whitespace-delimited tokens read (each read with atof)
    long long beyond_n() const {
        return numbers > static_cast<long long>(gfs.size()) ? numbers - static_cast<long long>(gfs.size())
                                                            : 0;
    }
    bool short_of_n() const { return numbers < static_cast<long long>(gfs.size()); }
};

// The first n tokens of the file as numbers (atof, as float); the tokens beyond n are counted
// and ignored. Tokens longer than kMaxGfsToken end the reading with kTooLong.
[[nodiscard]] SpectrumFileRead read_spectrum_file(const char* path, int n);

// "ERROR: ..." lines (with line end) for a failed read of `path`: kMissing, kUnreadable, and for
// kTooLong and kNoNumbers the tree's or the spectrum's message.
std::string tree_file_error(InputStatus status, const char* path);
std::string spectrum_file_error(InputStatus status, const char* path);

// The messages about the spectrum file's length, as printed.
inline constexpr const char kBeyondNWarning[] =
    "\nWARNING: number of gene frequencies exceeds number of leaves - additional info is ignored\n";
inline constexpr const char kShortOfNWarning[] =
    "WARNING: number of gene frequencies is smaller than number of leaves - missing classes are set to 0\n";

// The number of genomes: the whole text must be a decimal integer from kMinLeaves to kMaxLeaves.
bool parse_leaf_count(const char* text, int* n);
// "ERROR: the number of leaves must be an integer from 2 to 100000" with its line end.
std::string leaf_count_error();

// Both input files and N, read in the program's order (tree file, N, spectrum file). The
// messages of the reading come in this order: beyond_n times kBeyondNWarning (one for every
// number beyond n, as the reader meets them; a file of junk has many, so they are counted, not
// kept), then the error (when not ok) or kShortOfNWarning (when short_of_n).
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
