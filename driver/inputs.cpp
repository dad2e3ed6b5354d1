// driver/inputs.cpp -- the positional arguments, the two input files, the options and the input
// summary.
#include "driver/inputs.h"

#include <cstdio>
#include <cstdlib>

#include "driver/print_spectrum.h"
#include "io/input_files.h"

namespace tavrigen {

namespace {

void print_summary(int argc, const RunInputs& in) {
    const RunSettings& s = in.settings;
    if (argc == 4) {
        std::printf("no options specified.\n");
    } else {
        std::printf("options set:\n");
        if (s.skip_all) {
            std::printf("skipping all tests and estimations\n");
        } else {
            std::printf(s.skip_neutrality_test ? "Neutrality test will be skipped\n"
                                               : "Neutrality test will be done\n");
            if (s.samplingbias) std::printf("Test for sampling bias will be done\n");
        }
        if (!s.estimate) {
            std::printf(
                "Parameters are not estimated. User sets parameters to:\n theta: %f\t rho: %f\t core: %f \n",
                static_cast<double>(s.user_theta), static_cast<double>(s.user_rho),
                static_cast<double>(s.user_core));
        }
        if (s.generations_given) {
            std::printf(
                "The size of the pangenome will be computed\nUser sets Number of generations up to the MRCA "
                "to %f "
                "million generations.\nEffective population size will be estimated\n",
                static_cast<double>(s.generations));
        }
    }
    std::printf("\nNumber of leaves is %d\n", in.n);
    std::printf("\nGene frequency spectrum is given by:\n");
    print_spectrum(in.gfs.data(), in.n, 1.0f, 1.0f);
    std::printf("\nTree is:\n");
    std::printf("%s\n", in.tree_text.c_str());
}

}  // namespace

int read_inputs(int argc, char** argv, RunInputs* in) {
    if (argc < 4) {
        std::printf(
            "missing parameters, expected input is:\n./tavrigen [TREEFILE] [GFS_FILE] [INT] ... "
            "[OPTIONS]\nfor more "
            "info have a look at the readme files\n");
        return -1;
    }
    in->tree_path = argv[1];
    in->gfs_path = argv[2];
    std::printf("Filename Newick-Tree:\t\t %s\n", argv[1]);
    std::printf("Filename Gene Frequency Data:\t %s\n", argv[2]);

    InputFiles files = read_input_files(argv[1], argv[2], argv[3]);
    for (long long k = files.beyond_n; k > 0; --k) std::printf("%s", kBeyondNWarning);
    if (!files.ok) {
        std::printf("%s", files.error.c_str());
        return -1;
    }
    if (files.short_of_n) std::printf("%s", kShortOfNWarning);
    in->tree_text = std::move(files.tree_text);
    in->n = files.n;
    in->gfs = std::move(files.gfs);

    if (parse_options(argc, argv, &in->settings) == -1) {
        std::printf("something was wrong with your options, maybe you wrote '-t200' instead of '-t 200' ?\n");
        return -1;
    }
    in->runs = run_count(in->settings);
    if (in->settings.verbose) print_summary(argc, *in);
    return 0;
}

}  // namespace tavrigen
