// plot/family_results.h -- reads the gene families' results of a run with -f for the figure:
// the tree's branches with their expected gains (tavrigen_results.json's "families" member,
// else tavrigen_branches.tsv) and the families' sizes and class probabilities (else
// tavrigen_families.tsv), checked against each other, the spectrum and the number of genomes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "io/run_record.h"

// One branch of the tree, the branch above node i at index i (node 0 the root, its row the
// families present at the root).
struct FamilyBranch {
    int parent = -1;  // -1 for the root
    int genome = -1;  // the leaf's label; -1 for an inner node
    int genomes = 0;  // leaves below
    double length = 0.0;
    double gains_model = 0.0;     // expected gains under the fitted model; NaN when not a number
    double gains_families = 0.0;  // expected gains given the patterns; NaN when not a number
};

// What the figure shows of the families.
struct FamilyResults {
    bool drawn = false;  // the run's families' results are there and sound
    std::string source;  // the file(s) they were read from, for the summary
    std::vector<FamilyBranch> branches;
    std::vector<int> family_genomes;  // each family's number of genomes, in file order
    bool two_classes = false;         // -k 2: class 1 probabilities are there
    std::vector<float> class1;        // each family's class 1 probability (-k 2), NaN for null
    std::vector<std::string> notes;   // "NOTE: ..." lines for standard output
};

// The branch table as tavrigen writes it: the header line, then one line per branch, in order
// 0, 1, ... (branch, parent, genome or "-", genomes, length, gains_model, gains_families).
// Integers are plain decimals; the three figures numbers as strtod reads them ("nan" and "inf"
// among them). On false, *error names the file and line (from 1) and what is wrong.
[[nodiscard]] bool read_branch_table(const std::string& path, std::vector<FamilyBranch>* out,
                                     std::string* error);

// The families table as tavrigen writes it, with or without the two class probability columns
// (the header tells): each family's genomes and, with them, its class 1 probability. The name
// and the other figures are checked for their form only. On false, *error as above.
[[nodiscard]] bool read_family_table(const std::string& path, int branches, FamilyResults* out,
                                     std::string* error);

// The "families" member of the results file doc_text (its branches and families); false with
// *error naming the member that is not as tavrigen writes it. *present is false, and nothing
// read, when the file holds no such member.
[[nodiscard]] bool read_family_json(const std::string& path, const std::string& doc_text, bool* present,
                                    FamilyResults* out, std::string* error);

// "" when the branches form a tree rooted at branch 0 (each parent an earlier branch, the
// root's -1), every leaf is one genome 0..n-1 (each once, n leaves in all), inner nodes name
// none, each branch's genomes are the leaves below it, the lengths are finite and not negative;
// else what is wrong, where(i) naming the row of branch i.
std::string branch_tree_fault(const std::vector<FamilyBranch>& branches, int n,
                              const std::function<std::string(size_t)>& where);

// "" when the families fit the spectrum gfs (classes 1..n at k-1: as many families of k genomes
// as gfs holds in class k); else the first class that differs.
std::string family_count_fault(const FamilyResults& results, const std::vector<float>& gfs);

// "" when the branches' gains_families (those that are numbers) sum to the number of families, to
// the rounding of their printed digits; else the sum.
std::string gains_sum_fault(const FamilyResults& results);

// Gathers the families' results in the working directory. json_of_run: tavrigen_results.json is
// the run's (of these inputs and options); its "families" member is then the source, and a run
// without one had no -f (tables beside it are from another run and left out with a note).
// Otherwise the two tables are the source when both are there and are the run's: with a record
// (not null) they must hold what it recorded; without one they must not be older than the
// parameter file. Tables left out are named in a note. Returns false, with *error (a line
// without "ERROR: ", saying what to do next), for results that are there but unsound: a table
// or member not as tavrigen writes it, or a fault of the checks above.
[[nodiscard]] bool collect_family_results(bool json_of_run, const tavrigen::RunRecord* record, int n,
                                          const std::vector<float>& gfs, FamilyResults* out,
                                          std::string* error);

// The genomes' names from prep's names.tsv ("label<TAB>name" lines for labels 0..n-1 in order),
// by label; empty when the file is missing or not of that form for n genomes (with a note in
// *note for a file that is there but not of that form).
std::vector<std::string> read_genome_names(const std::string& path, int n, std::string* note);

// The names.tsv beside tree_file (in its directory).
std::string names_file_beside(const std::string& tree_file);
