// combine/combine_main.cpp -- tavrigen-combine: joins the part files of a neutrality test split
// with tavrigen --runs into sims/chis.sim, sims/GFS.sim and tavrigen_pvalue.txt, as one whole
// test writes them.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "combine/part_join.h"
#include "driver/part_file.h"
#include "tavrigen/files.h"
#include "tavrigen/gsl_errors.h"

namespace {

// Reads the part files named on the command line, has join_parts check and merge them, and writes
// the three result files of a whole test. Nothing is written until every part has been read and
// the join has succeeded. An error goes to stderr with exit status 1.
const char kUsage[] =
    "usage: tavrigen-combine PART_FILE...\n"
    "Joins the part files that tavrigen TREE GFS N ... --runs A:B -j T left (tavrigen_part.txt)\n"
    "into sims/chis.sim, sims/GFS.sim and tavrigen_pvalue.txt in the working directory, as one\n"
    "run of the whole test writes them. The parts must cover the runs 0..runs-1 once each.\n";

// Whole or not at all: a temporary name beside path, checked writes, fsync, rename.
bool write_file(const std::string& path, const std::string& text) {
    // In the same directory as path, because rename cannot move a file across file systems.
    const std::string temporary = path + ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "w");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The call stands before "&& ok" so that it runs even after an earlier failure; fclose below
    // must release the file in any case.
    ok = std::fflush(f) == 0 && ok;
    // Must follow fflush, which hands the buffered bytes to the system, and precede rename, so
    // that path does not come to name data not yet on disk.
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(temporary.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    tavrigen::report_gsl_errors_as_values();
    using namespace tavrigen;
    if (argc < 2 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 1 : 0;
    }
    std::vector<PartFile> parts;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        PartFile part;
        std::string error;
        if (!read_part_file(argv[i], &part, &error)) {
            std::fprintf(stderr, "ERROR: %s\n", error.c_str());
            return 1;
        }
        // parts and names grow together: join_parts uses names[k] to report on parts[k].
        parts.push_back(std::move(part));
        names.emplace_back(argv[i]);
    }
    JoinedTest joined;
    std::string error;
    if (!join_parts(std::move(parts), names, &joined, &error)) {
        std::fprintf(stderr, "ERROR: %s\n", error.c_str());
        return 1;
    }
    // A directory left by an earlier run is accepted.
    if (mkdir(kSimsDirectory, 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "ERROR: cannot create %s/\n", kSimsDirectory);
        return 1;
    }
    const std::pair<const char*, const std::string*> files[] = {
        {kChisFile, &joined.chis}, {kCountsFile, &joined.counts}, {kPvalueFile, &joined.pvalue}};
    // Each file is replaced whole, but the three are not replaced as a set: a failure here leaves
    // the earlier ones new.
    for (const auto& [path, text] : files) {
        if (!write_file(path, *text)) {
            std::fprintf(stderr, "ERROR: cannot write %s\n", path);
            return 1;
        }
    }
    std::printf("%d runs from %d parts joined into %s and %s\n", joined.runs_made, argc - 1, kChisFile,
                kCountsFile);
    if (joined.completed) {
        const double p = static_cast<double>(joined.p);
        // p is a float widened to double, so 5 of 100 gives slightly more than 0.05 and is not
        // rejected.
        if (p < 0.05) {
            std::printf("The hypothesis of neutral evolution is not very probable. p-value is %.5f\n", p);
        } else {
            std::printf("The hypothesis of neutral evolution is not rejected as the p-value is %.3f\n", p);
        }
    } else {
        std::printf("The test did not run to its end: no p-value\n");
    }
    // A test that ended without a p-value still counts as a successful join.
    return 0;
}
