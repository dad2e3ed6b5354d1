// driver/stage_report.cpp -- the population report from the neutral
// parameters, the -g block, and the result files with the record of the run.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/run_output.h"
#include "driver/stages.h"
#include "io/atomic_file.h"
#include "io/sha256.h"
#include "tavrigen/files.h"
#include "theory/pangenome.h"
#include "theory/sampling_bias.h"

namespace tavrigen {

namespace {

const char kCitation[] =
    "If you use tavrigen in published work, please cite the publication that describes the infinitely many "
    "genes model. ";

// The display of a long pangenome sum: a header and a ruler of 50 dots, then the dots as the
// sum goes.
const ProgressCallback kPansizeDisplay = [](ProgressEvent event) {
    switch (event) {
        case ProgressEvent::kStart:
            std::printf("Computing the Pangenome size...\tthis may take some time\n");
            std::printf("0%%");
            for (int i = 0; i < 50; ++i) std::printf(".");
            std::printf("100%%\n0%%");
            break;
        case ProgressEvent::kStep: std::printf("."); break;
        case ProgressEvent::kEnd: std::printf("100%%\n"); break;
    }
    std::fflush(stdout);
};

// Truncates towards zero into an unsigned 64-bit count; a value that is not
// a number or negative gives 0, one beyond the range the largest count.
uint64_t to_count(double x) {
    if (!(x > 0.0)) return 0;
    if (x >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<uint64_t>(x);
}

// Effective population size from G million generations up to the MRCA and
// the estimated real height of the tree. Whole millions only from 1 on.
uint64_t effective_population_size(float G, float H1) {
    const double height = static_cast<double>(H1);
    if (G < 1.0f) return to_count(static_cast<double>(G) * 1000000.0 / height);
    const uint64_t g = to_count(static_cast<double>(G));
    return to_count(static_cast<double>(g) * 1000000.0 / height);
}

// Brings a rate to the form x * 10^-e with x >= 1, multiplying in float. A
// rate that is 0, negative or not finite would never get there: it is
// printed as it is, with exponent 0.
int normalise_rate(float* x) {
    int e = 0;
    if (!(*x > 0.0f) || !std::isfinite(*x)) return 0;
    while (*x < 1.0f) {
        *x = 10.0f * *x;
        ++e;
    }
    return e;
}

void print_population_block(float theta, float rho, float core, float G, float H1) {
    const uint64_t N = effective_population_size(G, H1);
    std::printf("The effective population size is given by %lu\n", static_cast<unsigned long>(N));
    std::printf(
        "The average number of genes in the population (pansize) is:\t%.2f\n",
        static_cast<double>(pangenome_size(theta, static_cast<long double>(rho), N, core, &kPansizeDisplay)));
    float gain = static_cast<float>(static_cast<double>(theta) / (2.0 * static_cast<double>(N)));
    float loss = static_cast<float>(static_cast<double>(rho) / (2.0 * static_cast<double>(N)));
    const int gain_exponent = normalise_rate(&gain);
    const int loss_exponent = normalise_rate(&loss);
    std::printf("per generation rate of gene gain:\t\t %f * 10^-%d\n", static_cast<double>(gain),
                gain_exponent);
    std::printf("per generation rate of gene loss for each gene:\t %f * 10^-%d\n", static_cast<double>(loss),
                loss_exponent);
}

}  // namespace

void print_report(const RunInputs& in, const NeutralResult& result, float H1, float P) {
    const int n = in.n;
    const float theta = result.theta;
    const float rho = result.rho;
    const float core = result.core;

    std::printf("\n\n-----------------------------------------------------------------------\n");
    std::printf("Some characteristics of a typical population with parameters:\n");
    std::printf("theta = %.2f \t rho = %.2f \t core = %.2f\n", static_cast<double>(theta),
                static_cast<double>(rho), static_cast<double>(core));
    if (in.settings.estimate && result.estimated) print_core_warning(core);
    std::printf("\n\n");

    const float per_individual = theta / rho + core;
    std::printf("The average number of genes per individual:\t\t\t\t\t%.2f\n",
                static_cast<double>(per_individual));
    std::printf("For each fixed tree this number is still the same: \t\t\t\t%.2f\n\n",
                static_cast<double>(per_individual));

    const float q = theta / rho;
    const double two_individuals =
        static_cast<double>(core) +
        (static_cast<double>(q) + static_cast<double>(theta) / (static_cast<double>(rho) + 1.0));
    std::printf("The average number of genes in two individuals:\t\t\t\t\t%.2f\n", two_individuals);
    // P already holds half the mean pair difference, so this adds a quarter of it.
    const double two_from_tree =
        static_cast<double>(core) + (static_cast<double>(q) + 0.5 * static_cast<double>(P));
    std::printf("Expected number of genes within two individuals taken from the given tree:\t\t%.2f\n\n",
                two_from_tree);

    const long double rho_ext = static_cast<long double>(rho);
    std::printf("The average number of genes in %d individuals:\t\t\t\t\t%.2f\n", n,
                static_cast<double>(
                    pangenome_size(theta, rho_ext, static_cast<uint64_t>(n), core, &kPansizeDisplay)));
    float tree_pangenome = core;
    for (int k = 1; k <= n; ++k) tree_pangenome = tree_pangenome + (theta * result.TG[k - 1]) / rho;
    std::printf("The average number of genes in %d individuals for the given tree:\t\t%.2f\n\n", n,
                static_cast<double>(tree_pangenome));
    std::printf("The average number of genes in 1000 individuals:\t\t\t\t%.2f\n\n",
                static_cast<double>(pangenome_size(theta, rho_ext, 1000, core, &kPansizeDisplay)));
    const float S = pangenome_size(theta, rho_ext, 10000, core, &kPansizeDisplay);
    std::printf("The average number of genes in 10000 individuals:\t\t\t\t%.2f\n", static_cast<double>(S));
    const float frequent = S - genes_in_at_most(theta, rho, 10000, 100);
    std::printf("The average number of genes present in more than 100 of 10000 individuals:\t%.2f\n\n",
                static_cast<double>(frequent));
    std::printf("The average number of new genes found in the %d'ths individual:\t\t\t%.2f\n\n", n + 1,
                static_cast<double>(theta / (static_cast<float>(n) + rho)));
    std::printf(
        "The persistant pangenome size (average number of genes present in more than 1 percent of the "
        "population) is:\t%f\n\n",
        static_cast<double>(persistent_pangenome_size(theta, rho, 0.01f) + core));
    std::printf("%s", kCitation);

    if (in.settings.generations_given) {
        print_population_block(theta, rho, core, in.settings.generations, H1);
    } else {
        std::printf(
            "NOTE: no number of generations up to the most recent commen ancestor (MRCA) given.\nPansize and "
            "per generation rates are only computable if the paramter -g is given\n");
        std::printf(
            "To compute the pansize and per generation rates without reestimating parameters use the "
            "options:\n -a -t %.5f -r %.5f -c %.2f -g [float]\n where [float] is the number of million "
            "generations up to the MRCA \n\n",
            static_cast<double>(theta), static_cast<double>(rho), static_cast<double>(core));
    }
}

void print_test_comparison(int n, const NeutralResult& neutral, const SamplingBiasResult& bias) {
    // Samples within the float formulas' range keep the report they have always had.
    if (n <= kBiasFloatFormulasUpTo || !neutral.test_ran || !bias.test_ran) return;
    const bool neutral_rejected = static_cast<double>(neutral.pvalue) < 0.05;
    const bool bias_rejected = static_cast<double>(bias.pvalue) < 0.05;
    std::printf("Comparison of the two tests (5 %% level):\n");
    std::printf("  neutral evolution:\t\t\tChi^2 = %.2f\tp-value = %.5f\n", static_cast<double>(neutral.chi),
                static_cast<double>(neutral.pvalue));
    std::printf("  neutral evolution + sampling bias:\tChi^2 = %.2f\tp-value = %.5f\n",
                static_cast<double>(bias.chi), static_cast<double>(bias.pvalue));
    if (neutral_rejected && bias_rejected) {
        std::printf("The data reject both models.\n\n");
    } else if (neutral_rejected) {
        std::printf("The data reject neutral evolution, but not neutral evolution with sampling bias.\n\n");
    } else if (bias_rejected) {
        std::printf("The data reject neutral evolution with sampling bias, but not neutral evolution.\n\n");
    } else {
        std::printf("The data reject neither model.\n\n");
    }
}

int write_result_files(const NeutralResult& result, const SamplingBiasResult& bias, RunRecord record) {
    std::vector<FileBytes> files;
    char line[256];
    std::snprintf(line, sizeof line, "%.10f\t%.10f\t%.2f\n", static_cast<double>(result.theta),
                  static_cast<double>(result.rho), static_cast<double>(result.core));
    if (!result.estimated) std::snprintf(line, sizeof line, "%s", kNotEstimatedLine);
    files.push_back(FileBytes{kParameterFile, line});
    if (result.test_ran) {
        std::snprintf(line, sizeof line, "%.2f\n", static_cast<double>(result.pvalue));
        files.push_back(FileBytes{kPvalueFile, line});
    }
    if (bias.ran) {
        std::snprintf(line, sizeof line, "%.10f\t%.10f\t%.2f\t%.2f\t%.5f\t%d\n",
                      static_cast<double>(bias.theta), static_cast<double>(bias.rho),
                      static_cast<double>(bias.core), static_cast<double>(bias.chi),
                      static_cast<double>(bias.pvalue), bias.runs);
        if (!bias.estimated) std::snprintf(line, sizeof line, "%s", kNotEstimatedLine);
        files.push_back(FileBytes{kSamplingBiasFile, line});
    }
    if (result.have_intervals) {
        std::string text = "quantity\testimate\tlower\tupper\n";
        for (const BootstrapInterval& row : result.intervals.rows) {
            std::snprintf(line, sizeof line, "%s\t%.6f\t%.6f\t%.6f\n", row.name.c_str(), row.estimate,
                          row.lower, row.upper);
            text += line;
        }
        files.push_back(FileBytes{kIntervalsFile, text});
    }
    for (const FileBytes& f : files) record.files.push_back(RecordedFile{f.path, sha256_hex(f.bytes)});
    for (const std::vector<RecordedFile>* sims : {&result.sim_files, &bias.sim_files}) {
        record.files.insert(record.files.end(), sims->begin(), sims->end());
    }
    // Last: a record renamed into place vouches only for files already there.
    files.push_back(FileBytes{kInputsFile, record_text(record)});
    std::string failed;
    if (!write_files_atomically(files, &failed)) {
        std::printf("ERROR: cannot write %s\n", failed.c_str());
        return -1;
    }
    return 0;
}

RunRecord record_of_inputs(const RunInputs& in, int argc, char** argv) {
    RunRecord record;
    record.tree = input_digest(in.tree_path);
    record.spectrum = input_digest(in.gfs_path);
    record.options = options_text(argc, argv, 3);
    return record;
}

void print_sim_write_error(const char* path) {
    std::printf("ERROR: cannot write %s (the disk may be full)\n", path);
    std::fflush(stdout);
}

}  // namespace tavrigen
