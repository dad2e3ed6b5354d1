// combine/combine_main.cpp -- tavrigen-combine: joins the part files of a neutrality test split
// with tavrigen --runs into sims/chis.sim, sims/GFS.sim and tavrigen_pvalue.txt, with the record
// (and the results file of the fit, when it is there) brought up to date, as one whole test
// leaves them.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "combine/part_join.h"
#include "driver/part_file.h"
#include "driver/results_json.h"
#include "driver/verdict.h"
#include "io/atomic_file.h"
#include "io/directory_lock.h"
#include "io/run_record.h"
#include "io/sha256.h"
#include "tavrigen/files.h"
#include "tavrigen/gsl_errors.h"
#include "tavrigen/version.h"

namespace {

using namespace tavrigen;

const int kFailure = 255;

const char kUsage[] =
    "usage: tavrigen-combine PART_FILE...\n"
    "       tavrigen-combine -h | --help | --version\n"
    "\n"
    "Joins the part files that tavrigen TREE GFS N ... --runs A:B left (tavrigen_part.txt)\n"
    "into sims/chis.sim, sims/GFS.sim and tavrigen_pvalue.txt in the working directory, as one\n"
    "run of the whole test writes them, and records them in tavrigen_inputs.txt. Run it where\n"
    "the fit of the data set ran: its record and tavrigen_results.json are brought up to date.\n"
    "The parts must come from one test (the same program version, GSL_RNG_TYPE and GSL_RNG_SEED,\n"
    "inputs and options) and cover the runs 0..runs-1 once each. Nothing is written unless\n"
    "every part is whole; a part file name starting with '-' follows \"--\".\n";

struct Fail {
    std::string message;
};

// The record and results file of the directory, when they belong to the parts' inputs. (The
// check sees the json value's destructor as one that may throw; it does not.)
struct Earlier {  // NOLINT(bugprone-exception-escape)
    RunRecord record;
    bool have_record = false;
    ResultsJson results;
    bool have_results = false;
};

// An earlier run's record and results here must be of the same inputs: they are then completed;
// of other inputs, they are not overwritten.
bool read_earlier(const PartOrigin& origin, Earlier* earlier, std::string* error) {
    const RecordStatus status = read_record_file(kInputsFile, &earlier->record);
    if (status == RecordStatus::kBad) {
        *error = std::string(kInputsFile) + " is not a record of a tavrigen run: move it away first";
        return false;
    }
    if (status == RecordStatus::kOk) {
        if (earlier->record.tree != origin.tree || earlier->record.spectrum != origin.spectrum) {
            *error = std::string("the results here (") + kInputsFile +
                     ") are of other inputs than the parts: join the parts where their fit ran, or in an "
                     "empty directory";
            return false;
        }
        earlier->have_record = true;
    }
    struct stat st;
    if (stat(kResultsFile, &st) != 0) return true;
    std::FILE* f = S_ISREG(st.st_mode) ? std::fopen(kResultsFile, "rb") : nullptr;
    if (!f) {
        *error = std::string("cannot read ") + kResultsFile;
        return false;
    }
    earlier->results = ResultsJson::parse(f, nullptr, false);
    std::fclose(f);
    const ResultsJson& doc = earlier->results;
    const bool ours = doc.is_object() && doc.contains("inputs") && doc["inputs"].is_object() &&
                      doc["inputs"].value("tree_sha256", "") == origin.tree &&
                      doc["inputs"].value("spectrum_sha256", "") == origin.spectrum;
    if (!ours) {
        *error = std::string("the results here (") + kResultsFile +
                 ") are of other inputs than the parts: join the parts where their fit ran, or in an "
                 "empty directory";
        return false;
    }
    earlier->have_results = true;
    return true;
}

// The options of the record with -n taken out: the test the fit left out is now done.
std::string without_skip(const std::string& options) {
    std::string out;
    size_t start = 0;
    while (start <= options.size()) {
        size_t blank = options.find(' ', start);
        if (blank == std::string::npos) blank = options.size();
        const std::string word = options.substr(start, blank - start);
        if (word != "-n") out += (out.empty() ? "" : " ") + word;
        start = blank + 1;
    }
    return out;
}

int run(int argc, char** argv) {
    std::vector<std::string> names;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (options && (a == "-h" || a == "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (options && a == "--version") {
            std::printf("tavrigen-combine (tavrigen) %s\n%s", kVersion, kLicenseNotice);
            return 0;
        }
        if (options && a == "--") {
            options = false;
        } else if (options && a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "ERROR: unknown option %s\n%s", a.c_str(), kUsage);
            return kFailure;
        } else {
            names.push_back(a);
        }
    }
    if (names.empty()) {
        std::fprintf(stderr, "ERROR: no part file given\n%s", kUsage);
        return kFailure;
    }

    // The simulation files and the record are the directory's run's: no run may write them while
    // they are replaced.
    DirectoryLock lock;
    if (lock.acquire(".", true) == LockStatus::kBusy) {
        std::fprintf(stderr, "ERROR: another tavrigen run is using this directory\n");
        return kFailure;
    }

    std::vector<PartFile> parts;
    for (const std::string& name : names) {
        PartFile part;
        std::string error;
        if (!read_part_file(name, &part, &error)) {
            std::fprintf(stderr, "ERROR: %s\n", error.c_str());
            return kFailure;
        }
        parts.push_back(std::move(part));
    }
    JoinedTest joined;
    std::string error;
    if (!join_parts(std::move(parts), names, &joined, &error)) {
        std::fprintf(stderr, "ERROR: %s\n", error.c_str());
        return kFailure;
    }
    const PartOrigin& origin = joined.header.origin;
    Earlier earlier;
    if (!read_earlier(origin, &earlier, &error)) {
        std::fprintf(stderr, "ERROR: %s\n", error.c_str());
        return kFailure;
    }

    // What the whole test leaves: its files, the record vouching for them, the results file's
    // test brought up to date.
    std::vector<FileBytes> files = {
        {kChisFile, joined.chis}, {kCountsFile, joined.counts}, {kPvalueFile, joined.pvalue}};
    RunRecord record;
    if (earlier.have_record) {
        record = earlier.record;
        record.options = without_skip(record.options);
    } else {
        record.tree = origin.tree;
        record.spectrum = origin.spectrum;
        record.options = origin.options;
    }
    std::vector<RecordedFile> kept;
    for (const RecordedFile& f : record.files) {
        bool replaced = false;
        for (const FileBytes& mine : files) replaced = replaced || f.path == mine.path;
        if (!replaced) kept.push_back(f);
    }
    record.files = kept;
    for (const FileBytes& f : files) record.files.push_back({f.path, sha256_hex(f.bytes)});
    if (earlier.have_results) {
        ResultsJson& doc = earlier.results;
        doc["neutrality_test"] = joined_neutrality_json(joined.header.observed, joined.result, joined.runs);
        ResultsJson& inputs = doc["inputs"];
        if (inputs.contains("settings") && inputs["settings"].is_object())
            inputs["settings"]["skip_neutrality_test"] = false;
        if (inputs.contains("options") && inputs["options"].is_array()) {
            ResultsJson given = ResultsJson::array();
            for (const ResultsJson& o : inputs["options"])
                if (o != "-n") given.push_back(o);
            inputs["options"] = given;
        }
        files.push_back({kResultsFile, results_json_text(doc)});
    }
    // Last: a record renamed into place vouches only for files already there.
    files.push_back({kInputsFile, record_text(record)});

    if (mkdir(kSimsDirectory, 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "ERROR: cannot create %s/: %s\n", kSimsDirectory, std::strerror(errno));
        return kFailure;
    }
    std::string failed;
    errno = 0;
    if (!write_files_atomically(files, &failed)) {
        const int why = errno;
        std::fprintf(stderr, "ERROR: cannot write %s%s%s; nothing was changed\n", failed.c_str(),
                     why != 0 ? ": " : "", why != 0 ? std::strerror(why) : "");
        return kFailure;
    }
    std::printf("%d runs from %zu parts joined into %s and %s\n", joined.runs_made, names.size(), kChisFile,
                kCountsFile);
    std::printf("%s",
                verdict_text("neutral evolution", "neutrality test", joined.result, joined.runs).c_str());
    return std::fflush(stdout) == 0 ? 0 : kFailure;
}

}  // namespace

int main(int argc, char** argv) {
    tavrigen::report_gsl_errors_as_values();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "ERROR: out of memory joining the parts\n");
        return kFailure;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR: %s\n", e.what());
        return kFailure;
    }
}
