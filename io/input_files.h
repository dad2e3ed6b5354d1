// io/input_files.h -- reads tavrigen's two input files: the tree text and the gene frequency
// spectrum.
#pragma once

#include <string>
#include <vector>

#include "tavrigen/files.h"

namespace tavrigen {

enum class InputStatus {
    kOk,
    kMissing,   // the file cannot be opened
    kUnreadable,  // it opens but cannot be read (a directory, say)
    kTooLong,   // a token beyond the limit (kMaxTreeText, kMaxGfsToken)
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
    std::vector<float> gfs;       // n classes, class k at k-1; classes the file lacks are 0
    long long numbers = 0;        // whitespace-delimited tokens read (each read with atof)
    long long beyond_n() const { return numbers > static_cast<long long>(gfs.size()) ? numbers - static_cast<long long>(gfs.size()) : 0; }
    bool short_of_n() const { return numbers < static_cast<long long>(gfs.size()); }
};

// The first n tokens of the file as numbers (atof, as float); the tokens beyond n are counted
// and ignored. Tokens longer than kMaxGfsToken end the reading with kTooLong.
[[nodiscard]] SpectrumFileRead read_spectrum_file(const char* path, int n);

// "ERROR: ..." lines (with line end) for a failed read of `path`: kMissing, kUnreadable, and for
// kTooLong and kNoNumbers the tree's or the spectrum's message.
std::string tree_file_error(InputStatus status, const char* path);
std::string spectrum_file_error(InputStatus status, const char* path);

}  // namespace tavrigen
