// plot/fit_curves.cpp -- tavrigen's input reading and tree preparation with
// their progress kept quiet, and the three spectra of the figure.
#include "plot/fit_curves.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "simulation/chisquare.h"
#include "theory/expected_spectrum.h"

namespace {

// Sends standard output to a temporary file until finish() hands back what
// was written there and restores it.
class StdoutCapture {
public:
    StdoutCapture() {
        std::fflush(stdout);
        file_ = std::tmpfile();
        saved_ = dup(STDOUT_FILENO);
        if (file_ && saved_ >= 0 && dup2(fileno(file_), STDOUT_FILENO) >= 0) active_ = true;
    }
    ~StdoutCapture() { finish(); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    std::string finish() {
        std::string text;
        std::fflush(stdout);
        if (active_) {
            dup2(saved_, STDOUT_FILENO);
            active_ = false;
            std::rewind(file_);
            char buf[4096];
            size_t got;
            while ((got = std::fread(buf, 1, sizeof buf, file_)) > 0) text.append(buf, got);
        }
        if (saved_ >= 0) close(saved_);
        saved_ = -1;
        if (file_) std::fclose(file_);
        file_ = nullptr;
        return text;
    }

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
    bool active_ = false;
};

}  // namespace

int load_run_inputs(const char* tree_file, const char* gfs_file, const char* n_text, bool no_scale,
                    RunInputs* inputs, PreparedTree* tree, std::string* captured) {
    // -d keeps the input summary (a tree text of 100000 leaves) out of the
    // capture; it changes nothing in what the two stages compute.
    std::vector<std::string> args = {"tavrigen", tree_file, gfs_file, n_text, "-d"};
    if (no_scale) args.push_back("-b");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    StdoutCapture capture;
    int status = read_inputs(static_cast<int>(args.size()), argv.data(), inputs);
    if (status == 0) status = prepare_tree(*inputs, tree);
    *captured = capture.finish();
    return status;
}

std::string warning_lines(const std::string& text) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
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

void comp_fit_curves(const RunInputs& inputs, PreparedTree* tree, const RunParameters& params,
                     FitCurves* out) {
    const int n = inputs.n;
    const size_t count = static_cast<size_t>(n);
    const float theta = params.theta;
    const float rho = params.rho;

    out->observed = inputs.gfs;
    out->coalescent.assign(count, 0.0f);
    expected_spectrum(out->coalescent.data(), n, theta, rho, 0.0f);
    out->chi = chi_square(inputs.gfs.data(), out->coalescent.data(), n);

    std::vector<float> TG(count, 0.0f);
    tree_spectrum(tree->pool.data(), n, rho, TG.data());
    out->tree.assign(count, 0.0f);
    for (size_t i = 0; i < count; ++i) out->tree[i] = (TG[i] * theta) / rho;

    // The observed class n holds the core; the model's expectations do not.
    out->coalescent[count - 1] = out->coalescent[count - 1] + params.core;
    out->tree[count - 1] = out->tree[count - 1] + params.core;
}
