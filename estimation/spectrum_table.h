// estimation/spectrum_table.h -- the spectrum of one tree per unit of theta as a smooth function
// of ln rho, computed at evenly spaced points on first use and shared by every fit on that tree.
//
// The tests given the tree refit hundreds of data sets on the same tree, with one class and with
// two, and every refit asks for the spectrum at loss rates of its own. The spectrum is a smooth
// function of ln rho, so it is computed only at the nodes u0 + i h (u0 the two-class grid's lowest
// point, h a 32nd of that grid's step, so the grid's points are nodes) and interpolated in
// between, per class, in the logarithm of the entry: the cubic through the four nodes around the
// point (exact at the nodes, continuous; within about 1e-6 of the entry wherever the entry is
// above 1e-8 of class 1's). A node is computed once, by whichever fit first needs it, from the
// long double recursion: float's is off by up to 2e-3 at small rho (1 - exp(-rho L / 2) rounded
// in float on 200 genomes), far more than the interpolation. The fits read the nodes from any
// thread. So the data and all its replicates are fitted on one and the same function of rho, and
// the results do not depend on which thread computed a node.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "estimation/log_rho_bracket.h"
#include "tree/tree.h"

namespace tavrigen {

// The two-class grid of loss rates, for a tree whose leaves lie up to 4 from leaf 0 (moved for
// other trees by log_rho_grid_shift): 12 points from 0.01 to 1000, evenly on the log scale; the
// table's nodes lie kNodesPerGridStep to a step of it.
inline constexpr int kGridPoints = 12;
inline constexpr double kGridLowest = kLogRhoGridLowest;
inline constexpr double kGridStep = kLogRhoGridSpan / (kGridPoints - 1);
inline constexpr int kNodesPerGridStep = 32;

class UnitSpectrumTable {
public:
    // For the tree (rooted at leaf 0, only read, and outliving the table).
    explicit UnitSpectrumTable(const Tree& tree);
    UnitSpectrumTable(const UnitSpectrumTable&) = delete;
    UnitSpectrumTable& operator=(const UnitSpectrumTable&) = delete;

    // S(rho) / rho at ln rho = u into *out (n entries, class k at k-1), interpolated between the
    // nodes. Safe to call from many threads at once.
    void shape(double u, std::vector<double>* out) const;

    // The spectrum at node i itself: ln of S / rho, n entries.
    const std::vector<double>& node(long i) const;
    double node_position(long i) const { return origin_ + step_ * static_cast<double>(i); }

    double origin() const { return origin_; }
    double step() const { return step_; }
    int genomes() const { return genomes_; }
    // Nodes computed so far.
    int computed() const { return computed_.load(); }

private:
    struct Node {
        std::once_flag once;
        std::vector<double> log_shape;
    };
    Node& node_at(long i) const;
    // The nodes of the search's range (and a margin) in an array, reached without a lock; those
    // beyond it, which only a search that runs off towards an end of rho asks for, in a map.
    static constexpr long kFirstFixed = -6 * kNodesPerGridStep;
    static constexpr long kFixedNodes = (kGridPoints - 1 + 12) * kNodesPerGridStep;
    const Tree* tree_;
    int genomes_;
    double origin_;
    double step_;
    std::unique_ptr<Node[]> fixed_;
    mutable std::mutex mutex_;  // guards far_ (the map, not the nodes' contents)
    mutable std::map<long, std::unique_ptr<Node>> far_;
    mutable std::atomic<int> computed_{0};
};

}  // namespace tavrigen
