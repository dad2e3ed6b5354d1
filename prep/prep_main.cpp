// prep/prep_main.cpp -- tavrigen-prep: a presence/absence table and a named tree to tavrigen inputs.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "io/run_record.h"
#include "io/sha256.h"
#include "prep/binarize.h"
#include "prep/named_newick.h"
#include "prep/output_files.h"
#include "prep/presence_table.h"
#include "prep/prune_tree.h"
#include "tavrigen/files.h"
#include "tavrigen/version.h"

namespace {

// Converts a presence/absence table and a tree into three text files and a simulation directory,
// then reports what was changed on the way. The tree is read first, as its leaf names help to read
// the table; the two sets of names are then matched, and the table's order fixes the labels shared
// by the tree and the names file. All contents are built in memory before they are written as a
// group. Notes and the summary go to stdout after that, errors to stderr.
const int kFailure = 255;
// The largest number of genomes tavrigen accepts.
const int kMaxGenomes = tavrigen::kMaxLeaves;

const char* const kUsage =
    "usage: tavrigen-prep TABLE TREE [--out DIR] [--shared-only]\n"
    "       tavrigen-prep -h | --help | --version\n"
    "\n"
    "Turns a gene presence/absence table and a tree as tree builders write it into the\n"
    "inputs of tavrigen, written into DIR:\n"
    "  tree.nwk   the tree, rooted and binary, genomes labelled 0..n-1 in table order\n"
    "  gfs.txt    the number of gene families present in exactly 1, 2, ..., n genomes\n"
    "  names.tsv  label and genome name, one genome per line\n"
    "  sims/      an empty directory for tavrigen's simulations\n"
    "\n"
    "  TABLE          one of\n"
    "                 - a tab-separated matrix (header \"Gene\", then the genome names; one row\n"
    "                   per gene family, 0 for absent, 1 or more for present), as the .Rtab files\n"
    "                   of Roary and Panaroo;\n"
    "                 - Roary's or Panaroo's gene_presence_absence.csv or PIRATE's\n"
    "                   PIRATE.gene_families.tsv, told by their header names: descriptive\n"
    "                   columns, then one column per genome holding its gene identifiers,\n"
    "                   empty where absent;\n"
    "                 - another comma-separated table of that kind, whose genome columns start\n"
    "                   at the first column named after a leaf of the tree\n"
    "  TREE           a Newick tree whose leaves are named after the genomes, best one made\n"
    "                 from a core-genome alignment (not from the table itself)\n"
    "  --out DIR      where to write (default: the working directory; created if missing)\n"
    "  --shared-only  analyse only the genomes that are both in the table and in the tree,\n"
    "                 pruning the tree's other leaves (default: any genome in only one of\n"
    "                 them is an error)\n"
    "  -h, --help     print this help\n"
    "  --version      print the version\n";

const char* const kVersionText =
    "License GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

struct Arguments {
    std::string table;
    std::string tree;
    std::string out;
    // Tells the default from a given directory. Without it paths stay bare names, no directory is
    // created and the printed command needs no cd.
    bool out_given = false;
    bool shared_only = false;
};

// 0: run; 1: help or version printed; -1: wrong arguments (reported).
int parse_arguments(int argc, char** argv, Arguments* args) {
    // Collected first and counted after the loop, so options may stand before, between or after
    // the two file names.
    std::vector<std::string> positional;
    // Becomes false at "--"; from then on even "-x.tsv" is a file name.
    bool options = true;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Acts as soon as it is met: "--help --bad" prints the help, while "--bad --help" has
        // already failed at the first word.
        if (options && (a == "-h" || a == "--help")) {
            std::printf("%s", kUsage);
            return 1;
        }
        if (options && a == "--version") {
            std::printf("tavrigen-prep (tavrigen) %s\n%s", tavrigen::kVersion, kVersionText);
            return 1;
        }
        if (options && a == "--") {
            options = false;
        } else if (options && a == "--out") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ERROR: --out needs a directory\n%s", kUsage);
                return -1;
            }
            // The next word is taken as the directory whatever it looks like, even with a leading
            // '-', and the loop then passes over it.
            args->out = argv[++i];
            args->out_given = true;
        } else if (options && a.compare(0, 6, "--out=") == 0) {
            // 6 is the length of "--out=". With nothing after it the directory is empty, which the
            // check after the loop refuses.
            args->out = a.substr(6);
            args->out_given = true;
        } else if (options && a == "--shared-only") {
            // The branch below asks for more than one character, so a lone "-" counts as a file
            // name.
            args->shared_only = true;
        } else if (options && a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "ERROR: unknown option %s\n%s", a.c_str(), kUsage);
            return -1;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "ERROR: expected two arguments, TABLE and TREE, but got %zu\n%s",
                     positional.size(), kUsage);
        return -1;
    }
    // Covers both spellings of the option. outpath relies on it, since it looks at the last
    // character of a given directory.
    if (args->out_given && args->out.empty()) {
        std::fprintf(stderr, "ERROR: --out needs a directory\n%s", kUsage);
        return -1;
    }
    args->table = positional[0];
    args->tree = positional[1];
    return 0;
}

// A path inside the output directory, as the user will recognise it.
std::string outpath(const Arguments& args, const std::string& name) {
    if (!args.out_given) return name;
    if (args.out.back() == '/') return args.out + name;
    return args.out + "/" + name;
}

// The directory quoted for a POSIX shell when it holds anything beyond the harmless characters.
std::string shellword(const std::string& s) {
    // An empty string is not plain: it has to come out as '' or the shell would see no word at
    // all.
    bool plain = !s.empty();
    for (char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  std::strchr("_./-+,:=@%", c) != nullptr;
        if (!ok) plain = false;
    }
    if (plain) return s;
    std::string q = "'";
    for (char c : s) {
        // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Only 1 takes the singular, so 0 gives "0 genomes". Both words come from the caller because some
// plurals are irregular, as with leaf and leaves.
std::string plural(long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Names for a note: each in double quotes, separated by commas.
std::string quotedlist(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += ", ";
        out += "\"" + name + "\"";
    }
    return out;
}

// Keeps the order of the nodes and any repeated name; run counts the repeats later, so they must
// not be dropped here.
std::vector<std::string> leafnames(const NamedTree& tree) {
    std::vector<std::string> leaves;
    for (const NamedNode& nd : tree.nodes)
        if (nd.children.empty()) leaves.push_back(nd.name);
    return leaves;
}

const char* layoutname(TableLayout layout) {
    switch (layout) {
        case TableLayout::kTabMatrix: return "tab-separated matrix";
        case TableLayout::kTabTable: return "tab-separated table";
        // Leaves the switch for the return below, which also answers for a value without a case.
        case TableLayout::kCommaTable: break;
    }
    return "comma-separated table";
}

// A binary file or one endless line is no table: say so from its first bytes, before reading on.
// "" when the start looks like text.
std::string junk_at_start(std::string_view text) {
    // The search for NUL bytes covers the first 65536 bytes only, so it costs the same for a table
    // of any size.
    const size_t kLook = size_t{1} << 16;
    const size_t kLongestHeader = size_t{64} << 20;
    const size_t look = text.size() < kLook ? text.size() : kLook;
    int line = 1;
    size_t column = 1;
    for (size_t i = 0; i < look; i++) {
        if (text[i] == '\0')
            return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": a NUL byte";
        if (text[i] == '\n') {
            line++;
            column = 1;
        } else {
            column++;
        }
    }
    // Only a text above 64 MiB can fail here; a shorter one without a line break passes on to the
    // table reader. memchr stops at the first line break, so an ordinary table is touched no
    // further than its header.
    const size_t head = text.size() < kLongestHeader ? text.size() : kLongestHeader;
    if (text.size() > kLongestHeader && std::memchr(text.data(), '\n', head) == nullptr)
        return "line 1 is longer than " + std::to_string(kLongestHeader >> 20) + " MB";
    return "";
}

// The result and simulation files of an earlier tavrigen run in the output directory that do
// not belong to the inputs now written there: all of them when the run's record names other
// inputs or is missing, none when it names these. Listed for a note; they are left in place.
std::vector<std::string> foreign_results(const Arguments& args, const std::string& tree,
                                         const std::string& gfs) {
    const char* const names[] = {tavrigen::kParameterFile,    tavrigen::kPvalueFile,
                                 tavrigen::kSamplingBiasFile, tavrigen::kChisFile,
                                 tavrigen::kCountsFile,       tavrigen::kBiasChisFile,
                                 tavrigen::kBiasCountsFile,   tavrigen::kInputsFile};
    // Gathered before the record is read, because a record that is missing or differs means that
    // all of these are listed.
    std::vector<std::string> present;
    for (const char* name : names) {
        struct stat st;
        const std::string path = outpath(args, name);
        // Only regular files count; a missing name, or a directory of that name, is passed over.
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) present.push_back(path);
    }
    // Both hashes must equal those of the contents about to be written. Any status but kOk ends
    // the condition before the record's fields are looked at. Running again on unchanged input
    // gives the same text, so the list comes back empty.
    tavrigen::RunRecord record;
    if (tavrigen::read_record_file(outpath(args, tavrigen::kInputsFile), &record) ==
            tavrigen::RecordStatus::kOk &&
        record.tree == tavrigen::sha256_hex(tree) && record.spectrum == tavrigen::sha256_hex(gfs))
        return {};
    return present;
}

// Returns 0, or kFailure after a message if input, conversion or writing fails. Nothing is created
// on disk before make_directories, so a failure up to there leaves the output directory as it was.
int run(const Arguments& args) {
    // The tree first: the comma table needs its leaf names to find the genome columns.
    std::string tree_text;
    if (!read_whole_file(args.tree, &tree_text)) {
        std::fprintf(stderr, "ERROR: cannot read the tree file %s\n", args.tree.c_str());
        return kFailure;
    }
    NamedTree tree;
    NewickError where;
    if (!read_named_newick(tree_text, &tree, &where)) {
        std::fprintf(stderr, "ERROR: cannot read the tree in %s at line %d, column %d: %s\n",
                     args.tree.c_str(), where.line, where.column, where.message.c_str());
        return kFailure;
    }
    std::vector<std::string> leaves = leafnames(tree);
    // Taken from the tree as read and not renewed after pruning; the check of the table's genomes
    // further down still compares with this full set.
    const std::unordered_set<std::string> tree_names(leaves.begin(), leaves.end());

    // Both the view passed to the table reader and the release callback depend on this object, so
    // it must live until the reading is done.
    MappedText table_file;
    if (!table_file.open(args.table)) {
        std::fprintf(stderr, "ERROR: cannot read the table file %s\n", args.table.c_str());
        return kFailure;
    }
    const std::string junk = junk_at_start(table_file.text());
    if (!junk.empty()) {
        std::fprintf(stderr, "ERROR: %s: %s - give a presence/absence table as text\n", args.table.c_str(),
                     junk.c_str());
        return kFailure;
    }
    PresenceTable table;
    std::vector<std::string> table_errors;
    // Lets the reader give back the pages it has finished with. The offset counts from the start
    // of the text, and nothing before it should be needed again soon, or it is read from the file
    // once more.
    const std::function<void(size_t)> release = [&table_file](size_t offset) { table_file.release(offset); };
    if (!read_presence_table(table_file.text(), tree_names, &table, &table_errors, args.shared_only,
                             release)) {
        // One failed read may yield several messages; each becomes a line of its own with the
        // table's path.
        for (const std::string& e : table_errors)
            std::fprintf(stderr, "ERROR: %s: %s\n", args.table.c_str(), e.c_str());
        return kFailure;
    }
    std::unordered_set<std::string> table_names(table.genomes.begin(), table.genomes.end());

    // With --shared-only the table has left out its genomes that are no leaves; the tree now
    // loses its leaves that are no genomes of the table.
    std::vector<std::string> pruned_leaves;
    PruneCounts pruned;
    if (args.shared_only) {
        // A leaf name that occurs twice is listed once: insert reports true only the first time.
        std::unordered_set<std::string> listed;
        for (const std::string& name : leaves)
            if (!table_names.count(name) && listed.insert(name).second) pruned_leaves.push_back(name);
        tree = prune_tree(tree, table_names, &pruned);
        // Taken again because the old list still holds the pruned names, which the checks below
        // would report as errors.
        leaves = leafnames(tree);
    }
    // Counted after pruning, so with --shared-only a repeated leaf name is an error only if the
    // table has that genome.
    std::unordered_map<std::string, int> leaf_count;
    for (const std::string& name : leaves) leaf_count[name]++;

    // Both ways round, every name that has no partner, and every leaf name used twice.
    bool mismatch = false;
    for (const std::string& name : table.genomes) {
        if (!tree_names.count(name)) {
            std::fprintf(stderr, "ERROR: the genome \"%s\" of the table %s is not a leaf of the tree %s\n",
                         name.c_str(), args.table.c_str(), args.tree.c_str());
            mismatch = true;
        }
    }
    // Two separate sets, because one name can earn both messages, though each only once. Leaves A,
    // A, B with A missing from the table give one line for the repeat and one for the missing
    // genome.
    std::unordered_set<std::string> reported;
    std::unordered_set<std::string> unmatched;
    for (const std::string& name : leaves) {
        if (leaf_count[name] > 1 && reported.insert(name).second) {
            std::fprintf(stderr, "ERROR: the leaf name \"%s\" occurs %d times in the tree %s\n", name.c_str(),
                         leaf_count[name], args.tree.c_str());
            mismatch = true;
        }
        if (!table_names.count(name) && unmatched.insert(name).second) {
            std::fprintf(stderr, "ERROR: the leaf \"%s\" of the tree %s is not a genome of the table %s\n",
                         name.c_str(), args.tree.c_str(), args.table.c_str());
            mismatch = true;
        }
    }
    // Stops only now, so that one run shows all the mismatches. From here on every leaf name is
    // unique and is a genome of the table, which the label lookup in binarize needs.
    if (mismatch) return kFailure;
    const int n = static_cast<int>(table.genomes.size());
    // With --shared-only an overlap of 0 or 1 is possible even for large inputs, so this message
    // speaks of what the two files share.
    if (args.shared_only && n < 2) {
        std::fprintf(stderr, "ERROR: the table %s and the tree %s share %s; tavrigen needs at least 2\n",
                     args.table.c_str(), args.tree.c_str(), plural(n, "genome", "genomes").c_str());
        return kFailure;
    }
    if (n < 2) {
        std::fprintf(stderr, "ERROR: the table and the tree hold %d genome; tavrigen needs at least 2\n", n);
        return kFailure;
    }

    std::unordered_map<std::string, int> label_of;
    for (int i = 0; i < n; i++) label_of[table.genomes[static_cast<size_t>(i)]] = i;
    BinaryTree binary;
    BinarizeCounts changes;
    // With the names matched, the failure left to expect is a merged branch length outside the
    // range of a float, for example 2e38 + 2e38.
    if (!binarize(tree, label_of, &binary, &changes)) {
        std::fprintf(stderr, "ERROR: cannot make the tree %s binary\n", args.tree.c_str());
        return kFailure;
    }
    long absent = 0;
    // Entry k counts the families present in exactly k + 1 genomes. Families present in none have
    // no entry and are counted in absent, so they stay out of the total below.
    std::vector<long> gfs = count_spectrum(table.present, n, &absent);
    long families = 0;
    for (long g : gfs) families += g;
    if (families == 0) {
        std::fprintf(stderr, "ERROR: %s: no gene family is present in any genome\n", args.table.c_str());
        return kFailure;
    }

    // The order matters later: the check for earlier results takes the contents of 0 and 1, and
    // the summary prints the paths by index.
    std::vector<OutputFile> files(3);
    files[0].path = outpath(args, "tree.nwk");
    files[0].content = binary_newick_text(binary) + "\n";
    files[1].path = outpath(args, "gfs.txt");
    // One line of n numbers with tabs between them and none at the end: counts 5, 2 and 7 for
    // three genomes give "5\t2\t7\n". Zero counts are written too, since a number's place tells
    // its genome count.
    for (int k = 0; k < n; k++) {
        if (k > 0) files[1].content += '\t';
        files[1].content += std::to_string(gfs[static_cast<size_t>(k)]);
    }
    files[1].content += '\n';
    files[2].path = outpath(args, "names.tsv");
    for (int i = 0; i < n; i++)
        files[2].content += std::to_string(i) + "\t" + table.genomes[static_cast<size_t>(i)] + "\n";

    // Has to come before the writing, because the temporary files are created inside this
    // directory and the simulation directory is made one level deep only. The working directory
    // needs no such step.
    if (args.out_given && !make_directories(args.out)) {
        std::fprintf(stderr, "ERROR: cannot create the directory %s\n", args.out.c_str());
        return kFailure;
    }
    // Passes the new contents, not paths, because they are compared by hash with the record of the
    // earlier run.
    const std::vector<std::string> foreign = foreign_results(args, files[0].content, files[1].content);
    std::string failed;
    // The simulation directory is created if missing; one that exists is left alone with whatever
    // it holds.
    if (!write_files_atomically(files, outpath(args, tavrigen::kSimsDirectory), &failed)) {
        std::fprintf(stderr, "ERROR: cannot write %s\n", failed.c_str());
        return kFailure;
    }

    // Looks at the named tree, after any pruning, and not at the binary one, so the new
    // zero-length branches play no part in these figures.
    long negative = 0;
    bool any_length = false;
    for (const NamedNode& nd : tree.nodes) {
        if (nd.length < 0.0) negative++;
        // The root's own length is ignored, since the written tree has none there: "(a,b):5;"
        // still gets the note about missing lengths.
        if (nd.parent >= 0 && nd.length != 0.0) any_length = true;
    }
    if (!table.left_out.empty())
        std::printf("NOTE: --shared-only: %s of the table left out, not in the tree: %s\n",
                    plural(static_cast<long>(table.left_out.size()), "genome", "genomes").c_str(),
                    quotedlist(table.left_out).c_str());
    if (!pruned_leaves.empty())
        std::printf("NOTE: --shared-only: %s of the tree pruned, not in the table: %s\n",
                    plural(static_cast<long>(pruned_leaves.size()), "leaf", "leaves").c_str(),
                    quotedlist(pruned_leaves).c_str());
    // The reader may hand over fewer example names than it counted; the list then ends in ", ...".
    if (table.duplicate_names > 0)
        std::printf(
            "NOTE: %s for more than one row, each row counted as a family of its own: %s%s\n",
            plural(table.duplicate_names, "gene family name used", "gene family names used").c_str(),
            quotedlist(table.duplicate_examples).c_str(),
            table.duplicate_names > static_cast<long>(table.duplicate_examples.size()) ? ", ..." : "");
    if (table.comma_counts)
        std::printf(
            "NOTE: the genome cells of the comma-separated table hold only numbers: read as counts, "
            "0 for absent\n");
    if (table.cells_above_one > 0)
        std::printf("NOTE: %s above 1 (paralogs) counted as present\n",
                    plural(table.cells_above_one, "cell", "cells").c_str());
    if (absent > 0)
        std::printf("NOTE: %s present in no genome skipped\n",
                    plural(absent, "gene family", "gene families").c_str());
    // A node with 5 children counts once as a multifurcation and adds 3 zero-length branches.
    if (changes.multifurcations > 0)
        std::printf("NOTE: %s with more than two children resolved by %s\n",
                    plural(changes.multifurcations, "node", "nodes").c_str(),
                    plural(changes.zero_branches, "zero-length branch", "zero-length branches").c_str());
    // Nodes that pruning left with one child are merged too, but they were not the tree's own.
    const long single_children = changes.single_children - pruned.left_single;
    // If 3 nodes were merged and pruning had left 2 of them with one child, the note speaks of 1.
    // When pruning caused them all, there is no note.
    if (single_children > 0)
        std::printf("NOTE: %s merged into the branch below\n",
                    plural(single_children, "node with a single child", "nodes with a single child").c_str());
    if (negative > 0)
        std::printf("NOTE: %s of the tree negative, kept as they are\n",
                    plural(negative, "branch length is", "branch lengths are").c_str());
    // A cladogram has no height to scale to, and every result would be not-a-number.
    if (!any_length)
        std::printf(
            "NOTE: every branch length of the tree is 0 or missing: tavrigen needs a tree with "
            "branch lengths\n");
    // A note and not an error: the files have been written all the same.
    if (n > kMaxGenomes) std::printf("NOTE: %d genomes, but tavrigen accepts at most %d\n", n, kMaxGenomes);
    if (!foreign.empty()) {
        std::string list;
        for (const std::string& f : foreign) list += (list.empty() ? "" : " ") + f;
        std::printf(
            "NOTE: left in place, from a tavrigen run on other inputs: %s (tavrigen-plot will not use "
            "them)\n",
            list.c_str());
    }

    std::printf("Table:          %s (%s)\n", args.table.c_str(), layoutname(table.layout));
    std::printf("Tree:           %s\n", args.tree.c_str());
    std::printf("Genomes:        %d\n", n);
    std::printf("Gene families:  %ld\n", families);
    // The last entry holds the families found in all n genomes. As n is at least 2 here, it is
    // never the same entry as the singletons.
    std::printf("Core:           %ld (in all %d genomes)\n", gfs[static_cast<size_t>(n) - 1], n);
    std::printf("Singletons:     %ld (in exactly 1 genome)\n", gfs[0]);
    std::printf("Written:        %s %s %s %s/\n", files[0].path.c_str(), files[1].path.c_str(),
                files[2].path.c_str(), outpath(args, tavrigen::kSimsDirectory).c_str());
    // The printed commands use bare file names, so the user has to change into the directory
    // first. It is quoted so that the line can be pasted: a directory "my out" gives cd 'my out'.
    if (args.out_given)
        std::printf("Run next:       cd %s && tavrigen tree.nwk gfs.txt %d\n", shellword(args.out).c_str(),
                    n);
    else
        std::printf("Run next:       tavrigen tree.nwk gfs.txt %d\n", n);
    // tavrigen-plot reads the run's results from the directory tavrigen ran in.
    std::printf("Then plot:      tavrigen-plot tree.nwk gfs.txt %d\n", n);
    // Output is buffered, so a full disk or a closed pipe may show only at this flush. The exit
    // status then reports failure although the files are already in place.
    if (std::fflush(stdout) != 0) return kFailure;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    int parsed = parse_arguments(argc, argv, &args);
    // Help and version count as success. Wrong arguments have already been reported, so only the
    // exit status is left to set.
    if (parsed == 1) return 0;
    if (parsed < 0) return kFailure;
    return run(args);
}
