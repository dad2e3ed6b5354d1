// estimation/spectrum_table.cpp -- the tree's spectrum at nodes on ln rho, interpolated between.
#include "estimation/spectrum_table.h"

#include <algorithm>
#include <cmath>

#include "estimation/extended_likelihood.h"
#include "estimation/log_rho_bracket.h"

namespace tavrigen {

namespace {

// ln of S / rho at rho, from the long double recursion.
std::vector<double> long_double_log_shape(const Tree& tree, float rho) {
    std::vector<long double> S;
    tree_spectrum_extended(tree, static_cast<long double>(rho), &S);
    std::vector<double> out(S.size());
    for (size_t k = 0; k < S.size(); ++k)
        out[k] = static_cast<double>(std::log(S[k] / static_cast<long double>(rho)));
    return out;
}

}  // namespace

UnitSpectrumTable::UnitSpectrumTable(const Tree& tree)
    : tree_(&tree),
      genomes_(tree.leaves()),
      origin_(log_rho_grid_shift(tree) + kGridLowest),
      step_(kGridStep / kNodesPerGridStep),
      fixed_(new Node[static_cast<size_t>(kFixedNodes)]) {}

UnitSpectrumTable::Node& UnitSpectrumTable::node_at(long i) const {
    if (i >= kFirstFixed && i < kFirstFixed + kFixedNodes)
        return fixed_[static_cast<size_t>(i - kFirstFixed)];
    const std::lock_guard<std::mutex> lock(mutex_);
    std::unique_ptr<Node>& slot = far_[i];
    if (!slot) slot = std::make_unique<Node>();
    return *slot;
}

const std::vector<double>& UnitSpectrumTable::node(long i) const {
    Node* node = &node_at(i);
    std::call_once(node->once, [&] {
        const float rho = static_cast<float>(std::exp(node_position(i)));
        node->log_shape = long_double_log_shape(*tree_, rho);
        ++computed_;
    });
    return node->log_shape;
}

void UnitSpectrumTable::shape(double u, std::vector<double>* out) const {
    const size_t n = static_cast<size_t>(genomes_);
    out->resize(n);
    const double t = (u - origin_) / step_;
    // Beyond a billion nodes from the grid (rho below e^-3e7 or above e^3e7, which only a bracket
    // that runs off towards an end reaches) every entry is taken as 0: no fit has a maximum there.
    if (!(std::fabs(t) < 1e9)) {
        std::fill(out->begin(), out->end(), 0.0);
        return;
    }
    // A point within rounding of a node (the grid's points, laid out as origin + i * step) is
    // that node.
    const double nearest = std::round(t);
    if (std::fabs(t - nearest) < 1e-9) {
        const std::vector<double>& at = node(static_cast<long>(nearest));
        for (size_t k = 0; k < n; ++k) (*out)[k] = std::exp(at[k]);
        return;
    }
    const double below = std::floor(t);
    const long i = static_cast<long>(below);
    const double f = t - below;
    // The cubic through the nodes i-1, i, i+1, i+2 (at -1, 0, 1, 2) at f.
    const double w[4] = {-f * (f - 1.0) * (f - 2.0) / 6.0, (f + 1.0) * (f - 1.0) * (f - 2.0) / 2.0,
                         -(f + 1.0) * f * (f - 2.0) / 2.0, (f + 1.0) * f * (f - 1.0) / 6.0};
    const std::vector<double>* at[4] = {&node(i - 1), &node(i), &node(i + 1), &node(i + 2)};
    for (size_t k = 0; k < n; ++k) {
        double sum = 0.0;
        bool vanishes = false;
        for (int j = 0; j < 4; ++j) {
            const double v = (*at[j])[k];
            if (!std::isfinite(v)) vanishes = true;
            sum += w[j] * v;
        }
        // An entry that is 0 at a node near the point (beyond even long double) is taken as 0.
        (*out)[k] = vanishes ? 0.0 : std::exp(sum);
    }
}

}  // namespace tavrigen
