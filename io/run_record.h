// io/run_record.h -- what a run's results belong to: the digests of its tree and spectrum
// files, its arguments, and the digest of every result and simulation file it wrote. tavrigen
// writes it with its results (tavrigen_inputs.txt); tavrigen-plot and tavrigen-prep read it to
// tell the results of these inputs from those of others.
//
// The text, one entry a line, fields separated by a tab:
//   tree\t<sha256 of the tree file>
//   spectrum\t<sha256 of the gene frequency file>
//   options\t<N and the options, as given, separated by blanks>
//   file\t<path relative to the working directory>\t<sha256>     (one line per file written)
// A digest is "-" when the input was no regular file (a pipe, a device): it then matches no
// file. In the options a backslash, a tab and a line break are written "\\", "\t" and "\n".
#pragma once

#include <string>
#include <vector>

namespace tavrigen {

struct RecordedFile {
    std::string path;
    std::string digest;
};

struct RunRecord {
    std::string tree;
    std::string spectrum;
    std::string options;
    std::vector<RecordedFile> files;
};

// The digest a record keeps for an input file: its SHA-256 when it is a regular file that can
// be read, else "-".
std::string input_digest(const std::string& path);

// The arguments argv[first..argc-1] joined by blanks, escaped as above.
std::string options_text(int argc, char** argv, int first);

std::string record_text(const RunRecord& record);

enum class RecordStatus { kOk, kMissing, kBad };

// Reads the record at path: kMissing when it cannot be opened, kBad when it holds anything but
// the lines above (tree, spectrum and options once each, in that order, then file lines).
[[nodiscard]] RecordStatus read_record_file(const std::string& path, RunRecord* record);

// The entry for path, or null when the run wrote no such file.
const RecordedFile* recorded_file(const RunRecord& record, const std::string& path);

// True when the file at path holds exactly what the run recorded for it: false when the run
// wrote no such file, or the file is missing or differs.
bool matches_record(const RunRecord& record, const std::string& path, const std::string& dir);

}  // namespace tavrigen
