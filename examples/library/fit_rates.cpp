// examples/library/fit_rates.cpp -- fits theta, rho and the core of a spectrum on its tree with
// the tavrigen library: fit_rates TREEFILE GFSFILE N
#include <cstdio>

#include "tavrigen/gsl_errors.h"
#include "tavrigen/tavrigen.h"

int main(int argc, char** argv) {
    tavrigen::report_gsl_errors_as_values();
    using namespace tavrigen;
    if (argc != 4) return std::fprintf(stderr, "usage: fit_rates TREEFILE GFSFILE N\n"), 2;
    InputFiles in = read_input_files(argv[1], argv[2], argv[3]);
    if (!in.ok) return std::fprintf(stderr, "%s", in.error.c_str()), 1;
    TreeParse parsed = parse_tree(in.tree_text, in.n);
    if (!parsed.ok) return std::fprintf(stderr, "%s", parsed.error.message.c_str()), 1;
    Tree& tree = parsed.tree;
    (void)prepare_tree(tree, true);

    const FitData data{in.n, &tree, in.gfs, false};
    const FitResult fit = fit_on_tree(data);
    std::vector<float> shape(static_cast<size_t>(in.n));
    SpectrumWorkspace workspace;
    tree_spectrum(tree, fit.rho, workspace, shape.data());
    // The core: genes in all n genomes beyond what the dispensable part puts there.
    const float core = in.gfs[in.gfs.size() - 1] - (fit.theta * shape[shape.size() - 1]) / fit.rho;
    std::printf("theta = %.4f\trho = %.4f\tcore = %.2f\n", static_cast<double>(fit.theta),
                static_cast<double>(fit.rho), static_cast<double>(core));
    return fit.status == FitStatus::kNotFiniteAtStart ? 1 : 0;
}
