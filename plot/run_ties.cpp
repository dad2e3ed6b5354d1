// plot/run_ties.cpp -- the results tied to the inputs given, and the files --out may not replace.
#include "plot/run_ties.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "tavrigen/files.h"

namespace {

// Splits at any run of white space; empty text gives no words.
std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Returns an empty string when the run and the caller agree on -b. Otherwise the message depends
// on which of the two had it, and where is the file that tells so.
std::string no_scale_mismatch(bool run_had_it, bool given, const char* where) {
    if (run_had_it == given) return "";
    return run_had_it ? std::string("the run in this directory had -b (") + where +
                            "): its tree was not scaled - give -b to draw its figure"
                      : std::string("the run in this directory had no -b (") + where +
                            "): its tree was scaled - leave -b out to draw its figure";
}

// An inode number is unique only within its device, so both are compared. This sees through links
// and different spellings of a path.
bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string base_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The slash is kept so that a file in the root gives "/" and not an empty string: "/a.svg" gives
// "/", "sims/a.svg" gives "sims/" and "a.svg" gives ".".
std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// Whether the directories that paths a and b name a file in are one and the same.
bool same_directory(const std::string& a, const std::string& b) {
    // A directory that cannot be examined counts as different.
    struct stat x, y;
    return stat(directory_of(a).c_str(), &x) == 0 && stat(directory_of(b).c_str(), &y) == 0 &&
           same_file(x, y);
}

}  // namespace

bool record_has_no_scale(const tavrigen::RunRecord& record) {
    // Only a whole word equal to -b counts.
    for (const std::string& w : words_of(record.options))
        if (w == "-b") return true;
    return false;
}

// Returns an empty string when the record fits the inputs. Tree, spectrum and N are tested in that
// order and only the first difference is reported; -b is compared once all three agree.
std::string record_mismatch(const tavrigen::RunRecord& record, const GivenInputs& given) {
    std::string differs;
    // A recorded "-" is a mismatch even if the given file's digest is "-" as well, since that
    // equality would prove nothing.
    if (tavrigen::input_digest(given.tree_file) != record.tree || record.tree == "-") {
        differs = "tree file";
    } else if (tavrigen::input_digest(given.gfs_file) != record.spectrum || record.spectrum == "-") {
        differs = "gene frequency file";
    } else {
        const std::vector<std::string> words = words_of(record.options);
        char* end = nullptr;
        const long n = std::strtol(given.n_text.c_str(), &end, 10);
        // The whole text must be a number: "20x" stops early and "" reads no digits, and both
        // count as a different N. Printing n again evens out spellings, so "020" matches a
        // recorded "20". The empty test guards words[0].
        if (end == given.n_text.c_str() || *end != '\0' || words.empty() || std::to_string(n) != words[0])
            differs = "N";
    }
    if (!differs.empty()) {
        return std::string("the results in this directory (") + tavrigen::kParameterFile +
               ") are from a run on another " + differs + " (" + tavrigen::kInputsFile +
               ") - give that run's TREEFILE, GFSFILE and N, or run tavrigen again here";
    }
    return no_scale_mismatch(record_has_no_scale(record), given.no_scale, tavrigen::kInputsFile);
}

// Does the work of record_mismatch from the results file's digests and n. json.read only chooses
// the wording, as an unread file never matches.
std::string json_mismatch(const RunJson& json, const GivenInputs& given, int n) {
    if (!json_of_inputs(json, tavrigen::input_digest(given.tree_file), tavrigen::input_digest(given.gfs_file),
                        n))
        return std::string("the results in this directory cannot be tied to the inputs given: there is no ") +
               tavrigen::kInputsFile + ", and " + tavrigen::kResultsFile +
               (json.read ? " is from a run on other inputs" : " is missing or unreadable") +
               " - run tavrigen again here, or give --unverified to draw them anyway";
    // scale_tree is the opposite of -b, hence the negation.
    return no_scale_mismatch(!json.scale_tree, given.no_scale, tavrigen::kResultsFile);
}

// Returns the reason for refusing out, or an empty string when it may be written. record may be
// null; then only the fixed names are checked.
std::string out_refusal(const std::string& out, const GivenInputs& given, const tavrigen::RunRecord* record) {
    struct stat target;
    // target is filled only when stat succeeds, so each later use of it is guarded by exists.
    const bool exists = stat(out.c_str(), &target) == 0;
    if (exists && !S_ISREG(target.st_mode))
        return "--out " + out + " is not a regular file - give a new file or a regular one";
    // By name too: a figure under a result's name would pass for the run's file later.
    std::vector<std::string> results = {
        tavrigen::kParameterFile,    tavrigen::kPvalueFile,    tavrigen::kIntervalsFile,
        tavrigen::kSamplingBiasFile, tavrigen::kInputsFile,    tavrigen::kResultsFile,
        tavrigen::kPartFile,         tavrigen::kChisFile,      tavrigen::kCountsFile,
        tavrigen::kBiasChisFile,     tavrigen::kBiasCountsFile};
    if (record) {
        for (const tavrigen::RecordedFile& f : record->files) results.push_back(f.path);
    }
    struct stat other;
    for (const std::string& result : results) {
        const bool named = base_name(out) == base_name(result) && same_directory(out, result);
        // The name test also works for a result not yet written; the identity test catches an
        // existing out that is a link to a result under another name.
        if (named || (exists && stat(result.c_str(), &other) == 0 && same_file(target, other)))
            return "--out " + out + " is the run's " + result + " - give another file";
    }
    // Anything in sims/ belongs to the runs, whatever its name.
    struct stat sims, parent;
    if (stat(tavrigen::kSimsDirectory, &sims) == 0 && stat(directory_of(out).c_str(), &parent) == 0 &&
        same_file(sims, parent))
        return "--out " + out + " is in the run's " + tavrigen::kSimsDirectory + "/ - give a file outside it";
    // Inputs are compared by identity alone, so a new file can never clash with them.
    for (const std::string& input : {given.tree_file, given.gfs_file}) {
        if (exists && stat(input.c_str(), &other) == 0 && same_file(target, other))
            return "--out " + out + " is the input " + input + " - give another file";
    }
    return "";
}

std::string prep_directory_name(const std::string& gfs_file) {
    // Resolving first gives a bare file name a directory, and follows links to where the file
    // really lies. realpath allocates the result, which is freed once copied.
    char* resolved = realpath(gfs_file.c_str(), nullptr);
    if (!resolved) return "";
    const std::string path = resolved;
    std::free(resolved);
    const std::string dir = path.substr(0, path.rfind('/'));
    struct stat names;
    // dir is empty for a file in the root. Otherwise names.tsv must lie beside the file:
    // /data/set1/x.gfs gives "set1" if /data/set1/names.tsv exists.
    if (dir.empty() || stat((dir + "/names.tsv").c_str(), &names) != 0) return "";
    return dir.substr(dir.rfind('/') + 1);
}
