// prep/prep_main.cpp -- tavrigen-prep: a presence/absence table and a named tree to tavrigen inputs.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "io/directory_lock.h"
#include "io/run_record.h"
#include "io/sha256.h"
#include "prep/binarize.h"
#include "prep/family_patterns.h"
#include "prep/named_newick.h"
#include "prep/output_files.h"
#include "prep/presence_table.h"
#include "prep/prune_tree.h"
#include "tavrigen/files.h"
#include "tavrigen/version.h"

namespace {

// The exit status for wrong arguments and for failed work alike; help and version end with 0.
const int kFailure = 255;
// The largest number of genomes tavrigen accepts.
const int kMaxGenomes = tavrigen::kMaxLeaves;

// Goes to stdout when asked for, and to stderr below the error line when the arguments are wrong.
const char* const kUsage =
    "usage: tavrigen-prep TABLE TREE [--out DIR] [--shared-only]\n"
    "       tavrigen-prep -h | --help | --version\n"
    "\n"
    "Turns a gene presence/absence table and a tree as tree builders write it into the\n"
    "inputs of tavrigen, written into DIR:\n"
    "  tree.nwk   the tree, rooted and binary, genomes labelled 0..n-1 in table order\n"
    "  gfs.txt    the number of gene families present in exactly 1, 2, ..., n genomes\n"
    "  names.tsv  label and genome name, one genome per line\n"
    "  families.tsv\n"
    "             each gene family present in a genome, one per line: its name and\n"
    "             the labels of the genomes that carry it (for tavrigen -f)\n"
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

// parse_arguments refuses an empty DIR, so once it has returned 0, out_given means that out holds
// at least one character. outpath relies on this when it looks at the last one.
struct Arguments {
    std::string table;
    std::string tree;
    std::string out;
    bool out_given = false;
    bool shared_only = false;
};

// 0: run; 1: help or version printed; -1: wrong arguments (reported).
int parse_arguments(int argc, char** argv, Arguments* args) {
    // The two paths may stand before, between or after the options, so they are collected here and
    // counted at the end.
    std::vector<std::string> positional;
    bool options = true;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Help and version act as soon as they are met: a wrong option before them is still
        // reported, one after them is not looked at.
        if (options && (a == "-h" || a == "--help")) {
            std::printf("%s", kUsage);
            return 1;
        }
        if (options && a == "--version") {
            std::printf("tavrigen-prep (tavrigen) %s\n%s", tavrigen::kVersion, kVersionText);
            return 1;
        }
        // Everything after -- is taken as a path, so a file name may begin with a dash.
        if (options && a == "--") {
            options = false;
        } else if (options && a == "--out") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ERROR: --out needs a directory\n%s", kUsage);
                return -1;
            }
            // The next argument is taken whatever it looks like, even if it begins with a dash.
            // When --out is given more than once, the last one counts.
            args->out = argv[++i];
            args->out_given = true;
        } else if (options && a.compare(0, 6, "--out=") == 0) {
            // 6 is the length of "--out=". With nothing behind it the name is empty, which is
            // refused after the loop.
            args->out = a.substr(6);
            args->out_given = true;
        } else if (options && a == "--shared-only") {
            args->shared_only = true;
        } else if (options && a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "ERROR: unknown option %s\n%s", a.c_str(), kUsage);
            return -1;
        } else {
            // A lone "-" lands here too, since the test above wants more than one character; it is
            // then an ordinary file name.
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "ERROR: expected two arguments, TABLE and TREE, but got %zu\n%s",
                     positional.size(), kUsage);
        return -1;
    }
    // Tested after the loop so that it covers both spellings, an empty argument after --out and a
    // bare --out=.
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
    // Without --out the bare name is used, so messages and the summary say tree.nwk and not
    // ./tree.nwk.
    if (!args.out_given) return name;
    // A slash the user typed is not doubled: --out run and --out run/ both give run/tree.nwk.
    if (args.out.back() == '/') return args.out + name;
    return args.out + "/" + name;
}

// The directory quoted for a POSIX shell when it holds anything beyond the harmless characters.
std::string shellword(const std::string& s) {
    // An empty string is not plain, because without quotes it would vanish from the command.
    bool plain = !s.empty();
    for (char c : s) {
        // The ranges cover ASCII letters and digits only. A blank, a $ or any byte of a UTF-8
        // letter leads to quoting, which is correct for those too.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  std::strchr("_./-+,:=@%", c) != nullptr;
        if (!ok) plain = false;
    }
    if (plain) return s;
    std::string q = "'";
    for (char c : s) {
        // Nothing can be escaped inside single quotes, so a quote ends them, adds an escaped quote
        // and opens them again: it's becomes 'it'\''s'.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Only a count of 1 takes the first form: 1 gives "1 leaf", while 0 and 2 give "0 leaves" and "2
// leaves".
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

// The names come in text order with repeats kept. make_prep_result needs the repeats to find a
// leaf name used twice.
std::vector<std::string> leafnames(const NamedTree& tree) {
    std::vector<std::string> leaves;
    for (const NamedNode& nd : tree.nodes)
        if (nd.children.empty()) leaves.push_back(nd.name);
    return leaves;
}

// There is no default, so a compiler can warn when a layout is added without a text here. The
// return after the switch serves kCommaTable.
const char* layoutname(TableLayout layout) {
    switch (layout) {
        case TableLayout::kTabMatrix: return "tab-separated matrix";
        case TableLayout::kTabTable: return "tab-separated table";
        case TableLayout::kCommaTable: break;
    }
    return "comma-separated table";
}

// A binary file or one endless line is no table: say so from its first bytes, before reading on.
// "" when the start looks like text.
std::string junk_at_start(std::string_view text) {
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
    const size_t head = text.size() < kLongestHeader ? text.size() : kLongestHeader;
    // Only a text of more than 64 MiB can fail this test, so smaller tables skip the search. In a
    // larger one memchr stops at the first line break, usually after a short header.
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
    // Only regular files are listed, each by its path as outpath forms it. The run's record is
    // among the names, so it is listed as foreign along with the results.
    std::vector<std::string> present;
    for (const char* name : names) {
        struct stat st;
        const std::string path = outpath(args, name);
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) present.push_back(path);
    }
    tavrigen::RunRecord record;
    // The digests are compared with the texts about to be written, not with the files on disk, so
    // the answer is known before anything is replaced. Both must agree: with the same tree but
    // another spectrum the old results are still foreign. A record that cannot be read fails the
    // first test and leaves all the results listed.
    if (tavrigen::read_record_file(outpath(args, tavrigen::kInputsFile), &record) ==
            tavrigen::RecordStatus::kOk &&
        record.tree == tavrigen::sha256_hex(tree) && record.spectrum == tavrigen::sha256_hex(gfs))
        return {};
    return present;
}

// What the two input files hold, read and checked.
struct PrepInputs {
    // With --shared-only, make_prep_result replaces this by the pruned tree and takes leaves from
    // it anew. print_notes therefore sees the pruned tree, not the one in the file.
    NamedTree tree;
    std::vector<std::string> leaves;
    PresenceTable table;
};

// What prep makes of them: the three files, the figures of the summary and the notes' counts.
struct PrepResult {
    int n = 0;
    // The sum of gfs, so rows present in no genome are not in it; those are counted in absent.
    long families = 0;
    long absent = 0;
    // One entry per number of genomes, shifted by one: gfs[k - 1] counts the families present in
    // exactly k genomes. gfs[0] holds the singletons and gfs[n - 1] the core.
    std::vector<long> gfs;
    // Each name once, in the order of the tree's text, even if several leaves bore it.
    std::vector<std::string> pruned_leaves;
    PruneCounts pruned;
    BinarizeCounts changes;
    // In a fixed order: tree.nwk, gfs.txt, names.tsv, families.tsv. write_prep_files and
    // print_summary pick files by index, so a change of order has to be made there too.
    std::vector<OutputFile> files;
};

// Every name that has no partner, both ways round, in one summary with the way out; a leaf name
// used twice is an error of the tree alone. "" when the names match.
std::string genome_mismatch(const Arguments& args, const PrepInputs& in) {
    // The sets serve only to look names up. The loops walk the vectors, so the message lists names
    // in the order of the table and of the tree, the same on each run.
    const std::unordered_set<std::string> tree_names(in.leaves.begin(), in.leaves.end());
    const std::unordered_set<std::string> table_names(in.table.genomes.begin(), in.table.genomes.end());
    std::vector<std::string> only_table;
    std::vector<std::string> only_tree;
    for (const std::string& name : in.table.genomes)
        if (!tree_names.count(name)) only_table.push_back(name);
    // Keeps a leaf name that occurs twice from being listed twice; make_prep_result reports the
    // repeat itself.
    std::unordered_set<std::string> listed;
    for (const std::string& name : in.leaves)
        if (!table_names.count(name) && listed.insert(name).second) only_tree.push_back(name);
    if (only_table.empty() && only_tree.empty()) return "";
    // At most a few names each: a mismatch of hundreds says no more by listing them all.
    auto some = [](const std::vector<std::string>& names) {
        const size_t kShown = 5;
        std::vector<std::string> head(names.begin(),
                                      names.begin() + static_cast<long>(std::min(kShown, names.size())));
        std::string text = quotedlist(head);
        // With 8 names the first five are shown, followed by "(3 more)".
        if (names.size() > kShown) text += ", ... (" + std::to_string(names.size() - kShown) + " more)";
        return text;
    };
    std::string what;
    if (!only_table.empty())
        what += plural(static_cast<long>(only_table.size()), "genome of the table is not a leaf of the tree",
                       "genomes of the table are not leaves of the tree") +
                " (" + some(only_table) + ")";
    if (!only_tree.empty())
        what += std::string(what.empty() ? "" : "; ") +
                plural(static_cast<long>(only_tree.size()), "leaf of the tree is not a genome of the table",
                       "leaves of the tree are not genomes of the table") +
                " (" + some(only_tree) + ")";
    // Genomes without a leaf are taken off the table's count: with 10 genomes of which 3 are not
    // in the tree, the message offers an analysis of 7.
    const long shared = static_cast<long>(in.table.genomes.size() - only_table.size());
    return "the table " + args.table + " and the tree " + args.tree +
           " do not hold the same genomes: " + what + " - give --shared-only to analyse only the " +
           plural(shared, "genome", "genomes") + " in both";
}

// Reads the tree and the table; prints the error and returns false when either cannot be used.
bool read_prep_inputs(const Arguments& args, MappedText* table_file, PrepInputs* in) {
    // The tree first: the comma table needs its leaf names to find the genome columns.
    std::string tree_text;
    // The limit lets even an endless device come to an end. A text that is too long still makes
    // this call succeed, and its size gives it away in the next test.
    if (!read_whole_file(args.tree, &tree_text, tavrigen::kMaxTreeText)) {
        std::fprintf(stderr, "ERROR: cannot read the tree file %s\n", args.tree.c_str());
        return false;
    }
    if (tree_text.size() > tavrigen::kMaxTreeText) {
        std::fprintf(stderr,
                     "ERROR: the tree file %s is longer than %zu characters: no tree of at most %d leaves\n",
                     args.tree.c_str(), tavrigen::kMaxTreeText, kMaxGenomes);
        return false;
    }
    NewickError where;
    if (!read_named_newick(tree_text, &in->tree, &where)) {
        std::fprintf(stderr, "ERROR: cannot read the tree in %s at line %d, column %d: %s\n",
                     args.tree.c_str(), where.line, where.column, where.message.c_str());
        return false;
    }
    in->leaves = leafnames(in->tree);
    const std::unordered_set<std::string> tree_names(in->leaves.begin(), in->leaves.end());

    std::string why;
    if (!table_file->open(args.table, &why)) {
        std::fprintf(stderr, "ERROR: cannot read the table file %s%s\n", args.table.c_str(), why.c_str());
        return false;
    }
    // A gzip table is already unpacked at this point, so the check and the position it names refer
    // to the unpacked text.
    const std::string junk = junk_at_start(table_file->text());
    if (!junk.empty()) {
        std::fprintf(stderr, "ERROR: %s: %s - give a presence/absence table as text\n", args.table.c_str(),
                     junk.c_str());
        return false;
    }
    std::vector<std::string> table_errors;
    // Lets the table reader give back mapped pages it has passed without knowing about MappedText.
    // For a table held in memory the call does nothing.
    const std::function<void(size_t)> release = [table_file](size_t offset) { table_file->release(offset); };
    if (!read_presence_table(table_file->text(), tree_names, &in->table, &table_errors, args.shared_only,
                             release)) {
        // The table reader can hand back several errors, and each gets its own line, so the user
        // can mend them together.
        for (const std::string& e : table_errors)
            std::fprintf(stderr, "ERROR: %s: %s\n", args.table.c_str(), e.c_str());
        return false;
    }
    return true;
}

// Matches the genomes, prunes and resolves the tree, counts the spectrum and forms the files.
// Prints the error and returns false when the inputs do not make a data set.
bool make_prep_result(const Arguments& args, PrepInputs* in, PrepResult* out) {
    // With --shared-only the table has left out its genomes that are no leaves; the tree now
    // loses its leaves that are no genomes of the table.
    const std::unordered_set<std::string> table_names(in->table.genomes.begin(), in->table.genomes.end());
    // Pruning comes before the checks below, so a name that is repeated only among leaves that go
    // away is no error.
    if (args.shared_only) {
        std::unordered_set<std::string> listed;
        for (const std::string& name : in->leaves)
            if (!table_names.count(name) && listed.insert(name).second) out->pruned_leaves.push_back(name);
        in->tree = prune_tree(in->tree, table_names, &out->pruned);
        in->leaves = leafnames(in->tree);
    }
    std::unordered_map<std::string, int> leaf_count;
    for (const std::string& name : in->leaves) leaf_count[name]++;
    // A repeated leaf name does not end the function at once. The mismatch is looked for as well,
    // so one run shows the user both kinds of error.
    bool twice = false;
    std::unordered_set<std::string> reported;
    for (const std::string& name : in->leaves) {
        if (leaf_count[name] > 1 && reported.insert(name).second) {
            std::fprintf(stderr, "ERROR: the leaf name \"%s\" occurs %d times in the tree %s\n", name.c_str(),
                         leaf_count[name], args.tree.c_str());
            twice = true;
        }
    }
    const std::string mismatch = genome_mismatch(args, *in);
    if (!mismatch.empty()) std::fprintf(stderr, "ERROR: %s\n", mismatch.c_str());
    if (twice || !mismatch.empty()) return false;
    // The table and the tree now hold the same names, so the table's count serves for both.
    const int n = static_cast<int>(in->table.genomes.size());
    // Needs its own message: the files may hold many genomes each and still have fewer than two in
    // common.
    if (args.shared_only && n < 2) {
        std::fprintf(stderr, "ERROR: the table %s and the tree %s share %s; tavrigen needs at least 2\n",
                     args.table.c_str(), args.tree.c_str(), plural(n, "genome", "genomes").c_str());
        return false;
    }
    if (n < 2) {
        std::fprintf(stderr, "ERROR: the table and the tree hold %d genome; tavrigen needs at least 2\n", n);
        return false;
    }

    std::unordered_map<std::string, int> label_of;
    // A genome's place in the table becomes its label. names.tsv is written below from the same
    // index, so numbering the genomes differently here would tie labels to the wrong names.
    for (int i = 0; i < n; i++) label_of[in->table.genomes[static_cast<size_t>(i)]] = i;
    BinaryTree binary;
    // The names match and there are at least two leaves by now. Of the conditions binarize sets,
    // only the range of a sum of merged lengths can still fail.
    if (!binarize(in->tree, label_of, &binary, &out->changes)) {
        std::fprintf(stderr, "ERROR: cannot make the tree %s binary\n", args.tree.c_str());
        return false;
    }
    out->n = n;
    out->gfs = count_spectrum(in->table.present, n, &out->absent);
    // A table whose rows are all absent gives 0 here and is refused before any file is written.
    for (long g : out->gfs) out->families += g;
    if (out->families == 0) {
        std::fprintf(stderr, "ERROR: %s: no gene family is present in any genome\n", args.table.c_str());
        return false;
    }

    out->files.resize(4);
    out->files[0].path = outpath(args, "tree.nwk");
    out->files[0].bytes = binary_newick_text(binary) + "\n";
    out->files[1].path = outpath(args, "gfs.txt");
    // Writes n numbers with tabs between them and none at the end. For three genomes, two families
    // in one genome each and one family in all three give 2, 0, 1.
    for (int k = 0; k < n; k++) {
        if (k > 0) out->files[1].bytes += '\t';
        out->files[1].bytes += std::to_string(out->gfs[static_cast<size_t>(k)]);
    }
    out->files[1].bytes += '\n';
    out->files[2].path = outpath(args, "names.tsv");
    for (int i = 0; i < n; i++)
        out->files[2].bytes += std::to_string(i) + "\t" + in->table.genomes[static_cast<size_t>(i)] + "\n";
    out->files[3].path = outpath(args, "families.tsv");
    out->files[3].bytes = family_patterns_text(in->table);
    return true;
}

// The input that an output path names, compared by device and inode so that a link, a second
// name or "./" finds it too; "" when the outputs name none of the inputs.
std::string input_overwritten(const Arguments& args, const PrepResult& result) {
    struct Input {
        const std::string* path;
        const char* what;
    };
    for (const Input& input : {Input{&args.table, "table"}, Input{&args.tree, "tree"}}) {
        struct stat in_st;
        // An input that stat cannot find under its name, perhaps moved since it was read, cannot
        // be compared and is passed over.
        if (stat(input.path->c_str(), &in_st) != 0) continue;
        for (const OutputFile& file : result.files) {
            struct stat out_st;
            // An output that does not exist yet fails the first test, as in a new directory. stat
            // follows links, so an output name that is a link to an input is found as well.
            if (stat(file.path.c_str(), &out_st) == 0 && out_st.st_dev == in_st.st_dev &&
                out_st.st_ino == in_st.st_ino)
                return file.path + " is the " + input.what + " file " + *input.path;
        }
    }
    return "";
}

// Creates the directory, takes its lock and writes the files with sims/ beside them, all or
// nothing. Prints the error and returns false on failure; *foreign lists an earlier run's
// results there that do not belong to the new inputs.
bool write_prep_files(const Arguments& args, const PrepResult& result, std::vector<std::string>* foreign) {
    // Comes first because the comparison with the inputs, the lock and the writing all look into
    // this directory. It is left in place if a later step fails.
    if (args.out_given && !make_directories(args.out)) {
        std::fprintf(stderr, "ERROR: cannot create the directory %s\n", args.out.c_str());
        return false;
    }
    // Has to come before the writing, which would otherwise put the new tree.nwk in place of the
    // user's own tree of that name.
    const std::string overwritten = input_overwritten(args, result);
    if (!overwritten.empty()) {
        std::fprintf(
            stderr,
            "ERROR: tavrigen-prep would write over its own input: %s - give another --out directory\n",
            overwritten.c_str());
        return false;
    }
    // A tavrigen run in the directory reads tree.nwk and gfs.txt and writes its results beside them.
    const std::string dir = args.out_given ? args.out : ".";
    // A local of the whole function, so it spans both the look at the old results and the writing
    // of the new files.
    tavrigen::DirectoryLock lock;
    if (lock.acquire(dir, true) == tavrigen::LockStatus::kBusy) {
        std::fprintf(
            stderr,
            "ERROR: a tavrigen run is using the directory %s: wait for it to end or give another --out\n",
            dir.c_str());
        return false;
    }
    *foreign = foreign_results(args, result.files[0].bytes, result.files[1].bytes);
    std::string failed;
    if (!write_prep_outputs(result.files, outpath(args, tavrigen::kSimsDirectory), &failed)) {
        std::fprintf(stderr, "ERROR: cannot write %s\n", failed.c_str());
        return false;
    }
    return true;
}

// Roary writes the tree it builds from the presence/absence table itself under this name.
bool tree_from_table(const std::string& tree_path) {
    // Only the part after the last slash counts, so a directory of that name does not bring up the
    // note. The text may stand anywhere in the file name, which allows for any ending.
    const size_t slash = tree_path.rfind('/');
    const std::string name = slash == std::string::npos ? tree_path : tree_path.substr(slash + 1);
    return name.find("accessory_binary_genes") != std::string::npos;
}

// Runs after the files are in place. The notes go to stdout and do not change the exit status.
void print_notes(const Arguments& args, const PrepInputs& in, const PrepResult& result,
                 const std::vector<std::string>& foreign) {
    const PresenceTable& table = in.table;
    const BinarizeCounts& changes = result.changes;
    long negative = 0;
    bool any_length = false;
    for (const NamedNode& nd : in.tree.nodes) {
        if (nd.length < 0.0) negative++;
        // The root's own length is left out because it is dropped from the written tree: a tree
        // with a length at the root alone counts as having none.
        if (nd.parent >= 0 && nd.length != 0.0) any_length = true;
    }
    if (tree_from_table(args.tree))
        std::printf(
            "NOTE: the tree %s looks built from the presence/absence table itself; the tests are sounder on "
            "a tree from a core-genome alignment\n",
            args.tree.c_str());
    if (!table.left_out.empty())
        std::printf("NOTE: --shared-only: %s of the table left out, not in the tree: %s\n",
                    plural(static_cast<long>(table.left_out.size()), "genome", "genomes").c_str(),
                    quotedlist(table.left_out).c_str());
    if (!result.pruned_leaves.empty())
        std::printf("NOTE: --shared-only: %s of the tree pruned, not in the table: %s\n",
                    plural(static_cast<long>(result.pruned_leaves.size()), "leaf", "leaves").c_str(),
                    quotedlist(result.pruned_leaves).c_str());
    // The examples may be fewer than the names counted; the ", ..." at the end appears only then.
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
    if (result.absent > 0)
        std::printf("NOTE: %s present in no genome skipped\n",
                    plural(result.absent, "gene family", "gene families").c_str());
    if (changes.multifurcations > 0)
        std::printf("NOTE: %s with more than two children resolved by %s\n",
                    plural(changes.multifurcations, "node", "nodes").c_str(),
                    plural(changes.zero_branches, "zero-length branch", "zero-length branches").c_str());
    // Nodes that pruning left with one child are merged too, but they were not the tree's own.
    const long single_children = changes.single_children - result.pruned.left_single;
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
    // Only a note: the files have been written for this many genomes all the same.
    if (result.n > kMaxGenomes)
        std::printf("NOTE: %d genomes, but tavrigen accepts at most %d\n", result.n, kMaxGenomes);
    if (!foreign.empty()) {
        std::string list;
        for (const std::string& f : foreign) list += (list.empty() ? "" : " ") + f;
        std::printf(
            "NOTE: left in place, from a tavrigen run on other inputs: %s (tavrigen-plot will not use "
            "them)\n",
            list.c_str());
    }
}

void print_summary(const Arguments& args, const PrepInputs& in, const PrepResult& result) {
    const int n = result.n;
    std::printf("Table:          %s (%s)\n", args.table.c_str(), layoutname(in.table.layout));
    std::printf("Tree:           %s\n", args.tree.c_str());
    std::printf("Genomes:        %d\n", n);
    std::printf("Gene families:  %ld\n", result.families);
    // n is at least 2 here, so the first and last entries both exist and differ. With 5 genomes
    // the core is gfs[4].
    std::printf("Core:           %ld (in all %d genomes)\n", result.gfs[static_cast<size_t>(n) - 1], n);
    std::printf("Singletons:     %ld (in exactly 1 genome)\n", result.gfs[0]);
    std::printf("Written:        %s %s %s %s %s/\n", result.files[0].path.c_str(),
                result.files[1].path.c_str(), result.files[2].path.c_str(), result.files[3].path.c_str(),
                outpath(args, tavrigen::kSimsDirectory).c_str());
    // The command changes into the directory first, so the file names after it stay bare. For
    // --out "my run" it reads cd 'my run' && tavrigen tree.nwk gfs.txt and the number of genomes.
    if (args.out_given)
        std::printf("Run next:       cd %s && tavrigen tree.nwk gfs.txt %d\n", shellword(args.out).c_str(),
                    n);
    else
        std::printf("Run next:       tavrigen tree.nwk gfs.txt %d\n", n);
    // tavrigen-plot reads the run's results from the directory tavrigen ran in.
    std::printf("Then plot:      tavrigen-plot tree.nwk gfs.txt %d\n", n);
}

// Reads, makes, writes, prints.
int run(const Arguments& args) {
    // Declared before in and so destroyed after it: the text of the table file outlives the table
    // read from it.
    MappedText table_file;
    PrepInputs in;
    // Each step prints its own error, so a false needs only the exit status here. Nothing is
    // written to disk before both inputs are read and the result is complete.
    if (!read_prep_inputs(args, &table_file, &in)) return kFailure;
    PrepResult result;
    if (!make_prep_result(args, &in, &result)) return kFailure;
    std::vector<std::string> foreign;
    if (!write_prep_files(args, result, &foreign)) return kFailure;
    print_notes(args, in, result, foreign);
    print_summary(args, in, result);
    // stdout may be buffered, so a full disk or a closed pipe behind it can show up as late as
    // here. The files are already written by then, but the exit status still reports the failure.
    if (std::fflush(stdout) != 0) return kFailure;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Stands outside the try block so that the handler can still name the two files.
    Arguments args;
    int parsed = parse_arguments(argc, argv, &args);
    if (parsed == 1) return 0;
    if (parsed < 0) return kFailure;
    // Large tables can use up the memory at any step of run. The handler turns that into an error
    // line and the usual failure status instead of an abort.
    try {
        return run(args);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "ERROR: out of memory reading %s and %s\n", args.table.c_str(),
                     args.tree.c_str());
        return kFailure;
    }
}
