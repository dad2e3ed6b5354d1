// plot/run_ties.h -- what ties the results in a working directory to the inputs the plot is
// given (the run's record, else the results file's digests), and which files --out may not
// replace.
#pragma once

#include <string>

#include "io/run_record.h"
#include "plot/run_json.h"

// The inputs as given on the plot's command line.
struct GivenInputs {
    std::string tree_file;
    std::string gfs_file;
    std::string n_text;
    bool no_scale = false;  // -b
};

// "" when the record is of these inputs and of the same -b, else the error line (without
// "ERROR: ") that says which input or option differs and what to do.
std::string record_mismatch(const tavrigen::RunRecord& record, const GivenInputs& given);

// True when the record's options hold -b.
bool record_has_no_scale(const tavrigen::RunRecord& record);

// The same check against the results file when the run left no record: "" when json belongs to
// these inputs (json_of_inputs) and its scale_tree agrees with -b, else the error line.
std::string json_mismatch(const RunJson& json, const GivenInputs& given, int n);

// "" when the figure may be written to out, else why not (an error line without "ERROR: ").
// out must be a new file or a regular one, and neither an input nor any file a run writes in the
// working directory: its result files, its record, its part file, anything in its sims/, and
// every file the record lists (record may be null). Names are compared within the same
// directory and, for files that exist, by device and inode, so a link or another spelling of
// the path does not slip through.
std::string out_refusal(const std::string& out, const GivenInputs& given, const tavrigen::RunRecord* record);

// The name of the directory tavrigen-prep wrote the spectrum file to (its names.tsv lies beside
// it), for the figure's title; "" when the file is not in such a directory.
std::string prep_directory_name(const std::string& gfs_file);
