// plot/fit_curves.cpp -- the run's inputs read and prepared through tavrigen's library, and the
// spectra of the figure.
#include "plot/fit_curves.h"

#include "io/input_files.h"
#include "simulation/chisquare.h"
#include "spectrum/tree_conditional.h"
#include "theory/expected_spectrum.h"
#include "theory/sampling_bias.h"
#include "tree/newick.h"
#include "tree/preparation.h"

namespace tavrigen {

namespace {

// Turns the three command-line inputs into a spectrum and a prepared tree, and computes from them
// the expected spectra and chi-square values for the figure. Loading comes first: load_run_inputs
// fills PlotInputs and gathers its messages in one transcript, from which warning_lines picks what
// is worth showing after a success. The two comp_ functions then read PlotInputs without changing
// it and fill a result struct of their own. Both take the chi-square from an expectation with core
// 0 and deliver a curve with the core in class n.
void append(std::string* text, const Diagnostics& list) {
    for (const Diagnostic& d : list) *text += d.text;
}

}  // namespace

int load_run_inputs(const char* tree_file, const char* gfs_file, const char* n_text, bool no_scale,
                    PlotInputs* inputs, std::string* transcript) {
    std::string& t = *transcript;
    t = std::string("Filename Newick-Tree:\t\t ") + tree_file + "\nFilename Gene Frequency Data:\t " +
        gfs_file + "\n";
    InputFiles files = read_input_files(tree_file, gfs_file, n_text);
    if (files.beyond_n > 0) t += beyond_n_warning(files.beyond_n);
    if (!files.ok) {
        t += files.error;
        return -1;
    }
    if (files.short_of_n) t += kShortOfNWarning;
    inputs->n = files.n;
    inputs->gfs = std::move(files.gfs);

    // Parsing needs files.n, so the input files have to be read first. Diagnostics are appended
    // before the ok test, which puts warnings ahead of the error that ends the transcript.
    TreeParse parse = parse_tree(files.tree_text, files.n);
    append(&t, parse.diagnostics);
    if (!parse.ok) {
        t += parse.error.message;
        return -1;
    }
    inputs->tree = std::move(parse.tree);
    const TreePreparation prepared = prepare_tree(inputs->tree, !no_scale);
    append(&t, prepared.diagnostics);
    return 0;
}

std::string warning_lines(const std::string& text) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The end moves past the newline so that it stays with its line; a last line without one
        // ends at text.size(), which also ends the loop.
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        if (line.find("WARNING") != std::string::npos || line.find("ERROR") != std::string::npos) {
            out += line;
            if (out.back() != '\n') out += '\n';
        }
        start = end;
    }
    return out;
}

void comp_fit_curves(const PlotInputs& inputs, const RunParameters& params, FitCurves* out) {
    const int n = inputs.n;
    const size_t count = static_cast<size_t>(n);
    const float theta = params.theta;
    const float rho = params.rho;

    out->observed = inputs.gfs;
    out->coalescent.assign(count, 0.0f);
    expected_spectrum(out->coalescent.data(), n, theta, rho, 0.0f);
    out->diagnostics.clear();
    out->chi = chi_square(inputs.gfs.data(), out->coalescent.data(), n, &out->diagnostics);

    std::vector<float> TG(count, 0.0f);
    SpectrumWorkspace ws;
    tree_spectrum(inputs.tree, rho, ws, TG.data());
    out->tree.assign(count, 0.0f);
    // With TG 6, theta 2 and rho 4 this gives 3. Keep the grouping: theta / rho first could round
    // differently in float.
    for (size_t i = 0; i < count; ++i) out->tree[i] = (TG[i] * theta) / rho;

    // The observed class n holds the core; the model's expectations do not.
    out->coalescent[count - 1] = out->coalescent[count - 1] + params.core;
    out->tree[count - 1] = out->tree[count - 1] + params.core;
}

void comp_bias_curve(const PlotInputs& inputs, const SamplingBiasParameters& params, BiasCurve* out) {
    const int n = inputs.n;
    const std::vector<float> D = sampling_bias_expectation(n, params.theta, params.rho, 0.0f);
    out->diagnostics.clear();
    out->chi = chi_square(inputs.gfs.data(), D.data(), n, &out->diagnostics);
    // The core goes in through a second call, so D stays without it for the chi-square.
    out->expected = sampling_bias_expectation(n, params.theta, params.rho, params.core);
}

}  // namespace tavrigen
