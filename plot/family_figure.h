// plot/family_figure.h -- the figure of a run's gene families: the tree drawn from its branch
// table as a rectangular phylogram, its branches coloured by the expected gains given the
// families' patterns and, beside it, by those gains over the model's expectation; after -k 2 a
// histogram of the families' class 1 probabilities. The layout arithmetic and the colour scales
// are plain functions of their own.
#pragma once

#include <string>
#include <vector>

#include "plot/drawing.h"
#include "plot/family_results.h"
#include "plot/figure.h"

// ---- layout arithmetic ----

// Where each node of the tree stands: x its distance from the root (the sum of the branch
// lengths above it), y its row, the leaves 0, 1, 2, ... from the top in the table's pre-order
// (a node, then its first child's subtree, then its second's), an inner node halfway between
// its first and its last child. The branches must form a tree rooted at 0 (branch_tree_fault).
struct TreeDrawing {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<int> leaf_order;  // the branches of the leaves, top to bottom
    double depth = 0.0;           // the largest x
};
TreeDrawing tree_drawing(const std::vector<FamilyBranch>& branches);

// The leaves carry their names up to this many genomes; beyond, the rows are too thin to read.
constexpr int kMostLabelledLeaves = 200;

// The figure: a column of kCellWidth for each tree panel (the gains, then the gains over the
// model's), a third for the class histogram after -k 2 (a cell of kCellHeight at the top). The
// tree's plotting areas take a row of 13 points per leaf when the leaves carry names, else
// 1.5 points per leaf from 295 points up to 1800.
struct FamilyLayout {
    int width = 0;
    int height = 0;
    bool labelled = false;
    PanelRect gains;
    PanelRect ratio;
    PanelRect classes;  // after -k 2 only
};
FamilyLayout family_layout(int leaves, bool two_classes);

// The place of v on the colour scale of the gains, 0 to 1: log(1 + v) / log(1 + top), so that
// the few gains of the inner branches stay apart beside the many of the terminal ones. Values
// above top give 1, below 0 give 0; NaN stays NaN.
double gains_scale_position(double v, double top);

// The labelled values of the gains scale: 0, then the 1, 2, 5 times powers of ten up to top (at
// most four: every other one dropped until so), then top itself when none is near it.
std::vector<double> gains_scale_ticks(double top);

// The sequential scale from light yellow (0) through orange and red to dark purple (1).
plot_drawing::Colour sequential_colour(double t);

// The diverging scale of observed over expected: white at 1, blue below, red above, full at a
// quarter and at four times and beyond (log2 scale); grey for a ratio that is not finite.
plot_drawing::Colour diverging_colour(double ratio);

// Counts of the values in bins equal bins over [0, 1], 1 in the last; values outside [0, 1] or
// not finite are left out.
std::vector<int> probability_histogram(const std::vector<float>& values, int bins);

// The families' figure beside out: its stem, "_families", its suffix ("fit.png" gives
// "fit_families.png").
std::string family_figure_path(const std::string& out);

// ---- drawing ----

struct FamilyFigureData {
    std::string name;  // the data set's, first in the title; "" for none
    int n = 0;
    bool no_scale = false;  // -b: the tree's own units
    FamilyResults results;
    std::vector<std::string> leaf_names;  // by label; empty: the labels themselves
};

// Draws the figure and writes it to path as draw_figure does (whole or not at all).
bool draw_family_figure(const FamilyFigureData& data, const std::string& path, std::string* error);
