// driver/stage_families.cpp -- the gene families of -f: read and placed on the tree before the
// long work, analysed after the report, and their result files.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gsl/gsl_rng.h>

#include "driver/stages.h"
#include "io/family_file.h"
#include "io/sha256.h"

namespace tavrigen {

// Takes gene families from the input file to two result tables in three steps that share one
// FamilyStageResult. Reading checks the file, places the families on the tree and returns -1 after
// printing an error, or 0 when it succeeds or no file was given. The analysis runs later, since it
// needs the neutral fit's theta and rho, and sets ran when it is done. The tables are then built
// as text in memory, and none are returned unless ran is set.
int read_families_stage(const RunInputs& in, const PreparedTree& tree, FamilyStageResult* result) {
    const std::string& path = in.settings.families_file;
    if (path.empty()) return 0;
    result->asked = true;
    std::string text;
    const FamilyFile file = read_family_file(path, &text);
    if (!file.ok) {
        for (const std::string& e : file.errors) std::printf("ERROR: %s: %s\n", path.c_str(), e.c_str());
        return -1;
    }
    PlacedFamilies placed = place_families(file.families, tree.tree, in.gfs, in.gfs_path);
    if (!placed.ok) {
        std::printf("ERROR: %s: %s\n", path.c_str(), placed.error.c_str());
        return -1;
    }
    result->leaves = std::move(placed.leaves);
    result->names.reserve(file.families.size());
    // Names keep the order of the input file, because family_result_files pairs names[f] with
    // analysis row f. Sorting or filtering one without the other would label rows with the wrong
    // family.
    for (const FamilyPattern& f : file.families) result->names.push_back(escape_family_name(f.name));
    // The digest of the bytes that were read, as the record keeps one: "-" for no regular file.
    struct stat st;
    // The hash is taken from the text already in memory, so it describes what was analysed even if
    // the file changes afterwards. stat follows symbolic links: a link to a regular file gets a
    // digest, a pipe or a failed stat gives "-".
    result->sha256 = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? sha256_hex(text) : "-";
    return 0;
}

namespace {

// Leaves the line open, so that the callers can put theta and rho side by side and end the line
// themselves.
void print_interval_figure(const char* name, double value, const RateInterval& i) {
    std::printf("%s = %.4f (95 %% interval %.4f - %.4f)", name, value, i.lower, i.upper);
}

void print_family_summary(const FamilyStageResult& r, const RunInputs& in) {
    const FamilyAnalysis& a = r.analysis;
    std::printf("\nGene families' presence patterns on the tree (%zu families of %s):\n", r.leaves.size(),
                in.settings.families_file.c_str());
    if (a.fit_ran) {
        if (a.one.fitted) {
            std::printf("fit to the patterns: ");
            print_interval_figure("theta", a.one.classes[0].theta, a.one.classes[0].theta_interval);
            std::printf(", ");
            print_interval_figure("rho", a.one.classes[0].rho, a.one.classes[0].rho_interval);
            std::printf("\n");
        } else {
            std::printf("fit to the patterns: no maximum at a loss rate from 1e-6 to 1e6\n");
        }
        // Two classes can have run without a usable fit; that case gets its own message below, and
        // when they did not run nothing is said.
        if (a.two_ran && a.two.fitted) {
            for (size_t c = 0; c < a.two.classes.size(); ++c) {
                std::printf("two classes fitted to the patterns, class %zu: ", c + 1);
                print_interval_figure("theta", a.two.classes[c].theta, a.two.classes[c].theta_interval);
                std::printf(", ");
                print_interval_figure("rho", a.two.classes[c].rho, a.two.classes[c].rho_interval);
                std::printf("\n");
            }
        } else if (a.two_ran) {
            std::printf("two classes fitted to the patterns: no point with a finite likelihood\n");
        }
    }
    if (a.scores_computed) {
        size_t flagged = 0;
        // A NaN score fails the comparison and is not counted as flagged, though its family still
        // counts in the percentage's total.
        for (const FamilyRow& f : a.families) flagged += f.single_gain_p <= 0.05 ? 1 : 0;
        // With 3 flagged families out of 40 this prints 7.5 %. An empty list prints 0.0 instead of
        // dividing zero by zero.
        std::printf(
            "single-gain score: %zu families (%.1f %%) at p <= 0.05, from %d patterns drawn for each size\n",
            flagged,
            a.families.empty()
                ? 0.0
                : 100.0 * static_cast<double>(flagged) / static_cast<double>(a.families.size()),
            a.score_draws);
    } else {
        std::printf("single-gain score: not computed, the tree is too large for its tables\n");
    }
    std::printf("each family: %s, each branch: %s\n", kFamiliesFile, kBranchesFile);
}

}  // namespace

void run_family_stage(const RunInputs& in, const PreparedTree& tree, const NeutralResult& neutral,
                      FamilyStageResult* result) {
    if (!result->asked) return;
    const RunSettings& s = in.settings;
    const GivenTreeTests& given = neutral.given_tree;
    // Asking for two classes is not enough: their fit on the given tree must also have run,
    // otherwise the analysis goes on with one class.
    const bool two = s.gene_classes == 2 && given.two_classes_ran;
    // The comparisons with zero also reject NaN, so a failed estimate cannot reach the family
    // model.
    const bool usable =
        neutral.estimated && !rho_not_estimated(neutral) && neutral.rho > 0.0f && neutral.theta > 0.0f;
    if (!usable) {
        // The reason is stored whether or not the note is printed, and ran stays false, so no
        // result files are produced.
        result->why_not = "theta and rho are not positive estimates";
        if (s.verbose)
            std::printf(
                "\nNOTE: the gene families are not analysed: theta and rho are not positive estimates\n");
        return;
    }
    // The request for two classes is passed separately from the classes themselves, which are null
    // when that fit did not run.
    const FamilyRun run =
        family_run(static_cast<double>(neutral.theta), static_cast<double>(neutral.rho),
                   static_cast<double>(neutral.core), s.estimate != 0 && !s.skip_all,
                   two ? given.two.classes : nullptr, given.two.core, s.gene_classes == 2, s.include_core,
                   s.scale_tree != 0, gsl_rng_default, gsl_rng_default_seed);
    result->classes = two ? 2 : 1;
    FamilyRequest request = run.request;
    // A negative thread setting becomes one thread; zero is handed on unchanged.
    request.threads = s.threads < 0 ? 1 : s.threads;
    result->analysis = analyse_families(tree.tree, result->leaves, run.model, request);
    result->ran = true;
    if (s.verbose) print_family_summary(*result, in);
}

std::vector<FileBytes> family_result_files(const FamilyStageResult& r) {
    if (!r.ran) return {};
    const FamilyAnalysis& a = r.analysis;
    std::string families =
        "family\tgenomes\tlog_intensity\tgain_branch\tgain_probability\tsingle_gain_p\tcore_probability";
    // The rows below write one column per entry of class_probability, so its length has to agree
    // with this header: two entries with two classes, none with one.
    if (r.classes == 2) families += "\tclass1_probability\tclass2_probability";
    families += "\n";
    char line[512];
    for (size_t f = 0; f < a.families.size(); ++f) {
        const FamilyRow& row = a.families[f];
        // Only numbers go through the fixed buffer. The name is appended as a string of its own,
        // so a long one is neither cut nor limited by the buffer's size.
        std::snprintf(line, sizeof line, "\t%d\t%.6f\t%d\t%.6f\t%.6g\t%.6f", row.genomes, row.log_intensity,
                      row.gain_branch, row.gain_probability, row.single_gain_p, row.core_probability);
        families += r.names[f];
        families += line;
        for (const double p : row.class_probability) {
            std::snprintf(line, sizeof line, "\t%.6f", p);
            families += line;
        }
        families += "\n";
    }
    std::string branches = "branch\tparent\tgenome\tgenomes\tlength\tgains_model\tgains_families\n";
    for (size_t v = 0; v < a.branches.size(); ++v) {
        const BranchRow& b = a.branches[v];
        // A branch with a negative genome index shows "-", which keeps seven columns in the row.
        const std::string genome = b.genome >= 0 ? std::to_string(b.genome) : "-";
        std::snprintf(line, sizeof line, "%zu\t%d\t%s\t%d\t%.6g\t%.6f\t%.6f\n", v, b.parent, genome.c_str(),
                      b.genomes, b.length, b.gains_model, b.gains_families);
        branches += line;
    }
    return {FileBytes{kFamiliesFile, families}, FileBytes{kBranchesFile, branches}};
}

}  // namespace tavrigen
