// examples/library/fit_rates.cpp -- fits theta, rho and the core of a spectrum on its tree with
// the installed tavrigen library, as the program fits them: fit_rates [-b] TREEFILE GFSFILE N
// (-b: the branch lengths are already on the coalescent scale, as tavrigen -b).
#include <cstdio>
#include <string>

#include "tavrigen/tavrigen.h"

int main(int argc, char** argv) {
    tavrigen::report_gsl_errors_as_values();
    using namespace tavrigen;
    const bool scale_tree = !(argc == 5 && std::string(argv[1]) == "-b");
    if (argc != (scale_tree ? 4 : 5))
        return std::fprintf(stderr, "usage: fit_rates [-b] TREEFILE GFSFILE N\n"), 2;
    char** files = argv + (scale_tree ? 1 : 2);
    const SampleRead read = read_sample(files[0], files[1], files[2], scale_tree);
    for (const Diagnostic& d : read.diagnostics) std::fprintf(stderr, "%s", d.text.c_str());
    if (!read.ok) return std::fprintf(stderr, "%s", read.error.c_str()), 1;

    const Estimate fit = estimate_rates(read.sample);
    if (!fit.estimated) return std::fprintf(stderr, "theta and rho were not estimated\n"), 1;
    std::printf("theta = %.4f\trho = %.4f\tcore = %.2f\tchi2 = %.2f\n", static_cast<double>(fit.theta),
                static_cast<double>(fit.rho), static_cast<double>(fit.core),
                static_cast<double>(fit.chi_square));
    const ReportFigures r = report(read.sample, fit);
    std::printf("genes per genome = %.2f\tgenes in the sample = %.2f\n",
                static_cast<double>(r.genes_per_individual), static_cast<double>(r.genes_in_sample));
    return 0;
}
