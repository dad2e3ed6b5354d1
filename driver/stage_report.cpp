// driver/stage_report.cpp -- the population report from the neutral
// parameters, the -g block, and the result files with the record of the run.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "analysis/report_on_tree.h"
#include "driver/run_output.h"
#include "driver/stages.h"
#include "io/atomic_file.h"
#include "io/sha256.h"
#include "tavrigen/files.h"
#include "theory/sampling_bias.h"

namespace tavrigen {

namespace {

// Prints the population report and the comparison of the two tests, and turns the results of a run
// into its set of files. compute_report gathers the figures first and print_report formats them,
// replaying progress events that were recorded during the calculation. record_of_inputs starts the
// record with the digests of the inputs and the options; write_result_files completes its own copy
// with the digests of the outputs. That function builds its texts in memory and hands them over in
// one call, with the record last.
const char kCitation[] =
    "If you use tavrigen in published work, please cite the publication that describes the infinitely many "
    "genes model. ";

// The display of a long pangenome sum: a header and a ruler of 50 dots, then the dots as the
// sum goes.
const ProgressCallback kPansizeDisplay = [](ProgressEvent event) {
    // kStart prints the ruler and opens a second line with 0%, so that the dots of the kStep
    // events fall under the ruler's dots. Nothing here counts the steps: the lines match in length
    // when there are 50 of them.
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
    // The dots carry no newline, so without the flush a buffered stdout would hold them back until
    // the line ends.
    std::fflush(stdout);
};

// Shows the progress of a long pangenome sum where the report has always shown it.
void replay_progress(const ProgressRecord& record) {
    // The record is played in its stored order, after the sum has long been done. An empty record
    // prints nothing, not even the header.
    for (ProgressEvent event : record) kPansizeDisplay(event);
}

// The minus sign of the power is part of the format, so the exponents are passed as positive
// numbers: mantissa 2.5 with exponent 7 prints as 2.500000 * 10^-7.
void print_population_block(const PopulationFigures& p) {
    std::printf("The effective population size is given by %lu\n",
                static_cast<unsigned long>(p.effective_size));
    replay_progress(p.pansize_progress);
    std::printf("The average number of genes in the population (pansize) is:\t%.2f\n",
                static_cast<double>(p.pansize));
    std::printf("per generation rate of gene gain:\t\t %f * 10^-%d\n", static_cast<double>(p.gain_mantissa),
                p.gain_exponent);
    std::printf("per generation rate of gene loss for each gene:\t %f * 10^-%d\n",
                static_cast<double>(p.loss_mantissa), p.loss_exponent);
}

// Here n only labels the lines; the figures must already have been computed for that sample size.
// A class's share is a fraction, so 0.25 prints as 25.0 %, and the classes at index 0 and 1 are
// shown as class 1 and class 2.
void print_two_class_report(const TwoClassFigures& r, int n) {
    std::printf("-----------------------------------------------------------------------\n");
    std::printf("The same for two classes of dispensable genes (given the tree):\n");
    for (int c = 0; c < 2; ++c) {
        const ClassFigures& k = r.classes[c];
        std::printf(
            "class %d: theta = %.2f \t rho = %.4f \t genes per individual = %.2f (%.1f %% of the "
            "dispensable)\n",
            c + 1, k.theta, k.rho, k.genes_per_genome, 100.0 * k.share);
    }
    std::printf("core = %.2f\n\n", r.core);
    std::printf("The average number of genes per individual:\t\t\t\t\t%.2f\n", r.genes_per_individual);
    std::printf("The average number of genes in two individuals:\t\t\t\t\t%.2f\n", r.genes_in_two);
    std::printf("Expected number of genes within two individuals taken from the given tree:\t\t%.2f\n",
                r.genes_in_two_from_tree);
    // The replay comes directly before the line of the sum it belongs to, which keeps the dots
    // next to their result.
    replay_progress(r.genes_in_sample_progress);
    std::printf("The average number of genes in %d individuals:\t\t\t\t\t%.2f\n", n, r.genes_in_sample);
    std::printf("The average number of genes in %d individuals for the given tree:\t\t%.2f\n", n,
                r.genes_in_sample_from_tree);
    std::printf("The average number of genes in 1000 individuals:\t\t\t\t%.2f\n", r.genes_in_1000);
    std::printf("The average number of genes in 10000 individuals:\t\t\t\t%.2f\n", r.genes_in_10000);
    std::printf("The average number of genes present in more than 100 of 10000 individuals:\t%.2f\n",
                r.genes_in_more_than_100_of_10000);
    // The next genome after a sample of n: with n = 10 the line speaks of individual 11.
    std::printf("The average number of new genes found in the %d'ths individual:\t\t\t%.2f\n", n + 1,
                r.new_genes_next);
    std::printf("The persistent pangenome size (genes in more than 1 percent of the population):\t%f\n",
                r.persistent_pangenome);
    // The population figures are optional and may be dereferenced only after this check.
    if (r.population) {
        const TwoClassPopulation& p = *r.population;
        std::printf("The effective population size is given by %lu\n",
                    static_cast<unsigned long>(p.effective_size));
        replay_progress(p.pansize_progress);
        std::printf("The average number of genes in the population (pansize) is:\t%.2f\n", p.pansize);
        for (int c = 0; c < 2; ++c)
            std::printf("class %d: per generation rate of gene gain %.6g, of gene loss for each gene %.6g\n",
                        c + 1, p.classes[c].gain_rate, p.classes[c].loss_rate);
    }
    std::printf("\n");
}

}  // namespace

// Needs result.TG to hold the spectrum on the tree. With skip_all the neutral stage leaves zeros
// there, and complete_tree_spectrum has to run first. The tree is reached through the pointer in
// fit_data, so the PreparedTree it came from must still be alive.
ReportFigures compute_report(const RunInputs& in, const NeutralResult& result, float H1, float P) {
    std::optional<float> generations;
    // An unset optional means that no number of generations was given, which keeps that case apart
    // from a given value of zero.
    if (in.settings.generations_given) generations = in.settings.generations;
    return report_on_tree(*result.fit_data.tree, in.n, result.theta, result.rho, result.core, result.TG, P,
                          generations, H1, result.given_tree, result.fit_data.spectrum_threads());
}

// Works from the figures in r alone, including the sample size. core_fitted limits the core
// warning to a core that came from a fit, so a core set by the user is printed without it.
void print_report(const ReportFigures& r, bool core_fitted) {
    const int n = r.n;
    std::printf("\n\n-----------------------------------------------------------------------\n");
    std::printf("Some characteristics of a typical population with parameters:\n");
    std::printf("theta = %.2f \t rho = %.2f \t core = %.2f\n", static_cast<double>(r.theta),
                static_cast<double>(r.rho), static_cast<double>(r.core));
    if (core_fitted) print_core_warning(r.core);
    std::printf("\n\n");

    std::printf("The average number of genes per individual:\t\t\t\t\t%.2f\n",
                static_cast<double>(r.genes_per_individual));
    std::printf("For each fixed tree this number is still the same: \t\t\t\t%.2f\n\n",
                static_cast<double>(r.genes_per_individual));

    std::printf("The average number of genes in two individuals:\t\t\t\t\t%.2f\n", r.genes_in_two);
    std::printf("Expected number of genes within two individuals taken from the given tree:\t\t%.2f\n\n",
                r.genes_in_two_from_tree);

    replay_progress(r.genes_in_sample_progress);
    std::printf("The average number of genes in %d individuals:\t\t\t\t\t%.2f\n", n,
                static_cast<double>(r.genes_in_sample));
    std::printf("The average number of genes in %d individuals for the given tree:\t\t%.2f\n\n", n,
                static_cast<double>(r.genes_in_sample_from_tree));
    std::printf("The average number of genes in 1000 individuals:\t\t\t\t%.2f\n\n",
                static_cast<double>(r.genes_in_1000));
    std::printf("The average number of genes in 10000 individuals:\t\t\t\t%.2f\n",
                static_cast<double>(r.genes_in_10000));
    std::printf("The average number of genes present in more than 100 of 10000 individuals:\t%.2f\n\n",
                static_cast<double>(r.genes_in_more_than_100_of_10000));
    std::printf("The average number of new genes found in the %d'ths individual:\t\t\t%.2f\n\n", n + 1,
                static_cast<double>(r.new_genes_next));
    std::printf(
        "The persistant pangenome size (average number of genes present in more than 1 percent of the "
        "population) is:\t%f\n\n",
        static_cast<double>(r.persistent_pangenome));
    std::printf("%s", kCitation);

    if (r.population) {
        print_population_block(*r.population);
    } else {
        std::printf(
            "NOTE: no number of generations up to the most recent commen ancestor (MRCA) given.\nPansize and "
            "per generation rates are only computable if the paramter -g is given\n");
        // The suggested options repeat the parameters in rounded form: a theta of 12.3456789
        // appears as -t 12.34568, so a run started from this line uses the rounded values.
        std::printf(
            "To compute the pansize and per generation rates without reestimating parameters use the "
            "options:\n -a -t %.5f -r %.5f -c %.2f -g [float]\n where [float] is the number of million "
            "generations up to the MRCA \n\n",
            static_cast<double>(r.theta), static_cast<double>(r.rho), static_cast<double>(r.core));
    }
    if (r.two_class) print_two_class_report(*r.two_class, n);
}

// A test that was skipped or interrupted leaves test_ran false, and a comparison needs the
// verdicts of both tests, so one missing verdict silences the whole block.
void print_test_comparison(int n, const NeutralResult& neutral, const SamplingBiasResult& bias) {
    // Samples within the float formulas' range keep the report they have always had.
    if (n <= kBiasSubsetEnumerationUpTo || !neutral.test_ran || !bias.test_ran) return;
    // The comparison is strict, so a p-value has to lie below the level to reject: 0.04 rejects,
    // 0.06 does not.
    const bool neutral_rejected = static_cast<double>(neutral.pvalue) < 0.05;
    const bool bias_rejected = static_cast<double>(bias.pvalue) < 0.05;
    std::printf("Comparison of the two tests (5 %% level):\n");
    std::printf("  neutral evolution:\t\t\tChi^2 = %.2f\tp-value = %.5f\n", static_cast<double>(neutral.chi),
                static_cast<double>(neutral.pvalue));
    std::printf("  neutral evolution + sampling bias:\tChi^2 = %.2f\tp-value = %.5f\n",
                static_cast<double>(bias.chi), static_cast<double>(bias.pvalue));
    // The case of two rejections is tested first; the two branches after it can therefore take a
    // single rejection to mean that the other model stands.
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

// Returns 0, or -1 after naming the file that could not be written. The record is taken by value,
// so the entries added here do not reach the caller's copy.
int write_result_files(const NeutralResult& result, const SamplingBiasResult& bias, RunRecord record,
                       const std::string& results_json, const std::vector<FileBytes>& family_files) {
    std::vector<FileBytes> files;
    char line[256];
    std::snprintf(line, sizeof line, "%.10f\t%.10f\t%.2f\n", static_cast<double>(result.theta),
                  static_cast<double>(result.rho), static_cast<double>(result.core));
    // The forms of the line overwrite each other and the last that applies wins. The check for a
    // fit that estimated nothing must stay after this one, or its line would be replaced by one
    // with a theta.
    if (rho_not_estimated(result))
        std::snprintf(line, sizeof line, "%.10f\tnan\tnan\n", static_cast<double>(result.theta));
    if (!result.estimated) std::snprintf(line, sizeof line, "%s", kNotEstimatedLine);
    files.push_back(FileBytes{kParameterFile, line});
    // The file joins the list only after a completed test, so an interrupted run neither writes
    // nor records a p-value here.
    if (result.test_ran) {
        std::snprintf(line, sizeof line, "%.2f\n", static_cast<double>(result.pvalue));
        files.push_back(FileBytes{kPvalueFile, line});
    }
    // The stage sets ran before its simulation test, so this line is also written when the test
    // was left out or interrupted; pvalue then still has its initial value.
    if (bias.ran) {
        std::snprintf(line, sizeof line, "%.10f\t%.10f\t%.2f\t%.2f\t%.5f\t%d\n",
                      static_cast<double>(bias.theta), static_cast<double>(bias.rho),
                      static_cast<double>(bias.core), static_cast<double>(bias.chi),
                      static_cast<double>(bias.pvalue), bias.runs);
        // The two nan entries stand in for rho and core, which keeps chi-square, p-value and runs
        // in columns four to six.
        if (rho_not_estimated(bias))
            std::snprintf(line, sizeof line, "%.10f\tnan\tnan\t%.2f\t%.5f\t%d\n",
                          static_cast<double>(bias.theta), static_cast<double>(bias.chi),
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
    // The family files must join the list before the digests are taken, or they would be written
    // without an entry in the record.
    files.insert(files.end(), family_files.begin(), family_files.end());
    // The digests are taken from the bytes in memory, the same ones that are written below, so no
    // file has to be read back.
    for (const FileBytes& f : files) record.files.push_back(RecordedFile{f.path, sha256_hex(f.bytes)});
    // The tests have already written the simulation files and made their entries, so only those
    // entries are copied. A stage without such files adds nothing.
    for (const std::vector<RecordedFile>* sims : {&result.sim_files, &bias.sim_files}) {
        record.files.insert(record.files.end(), sims->begin(), sims->end());
    }
    // The results file stays out of the record: it holds the program's version.
    files.push_back(FileBytes{kResultsFile, results_json});
    // Last: a record renamed into place vouches only for files already there.
    files.push_back(FileBytes{kInputsFile, record_text(record)});
    std::string failed;
    if (!write_files_atomically(files, &failed)) {
        std::printf("ERROR: cannot write %s\n", failed.c_str());
        return -1;
    }
    return 0;
}

// The list of files is still empty in the returned record; write_result_files fills it.
RunRecord record_of_inputs(const RunInputs& in, int argc, char** argv) {
    RunRecord record;
    record.tree = input_digest(in.tree_path);
    record.spectrum = input_digest(in.gfs_path);
    record.options = options_text(argc, argv, 3);
    return record;
}

// Shared by the neutrality and sampling-bias tests, which set sim_write_failed right after it. The
// flush puts the message out before the run ends.
void print_sim_write_error(const char* path) {
    std::printf("ERROR: cannot write %s (the disk may be full)\n", path);
    std::fflush(stdout);
}

}  // namespace tavrigen
