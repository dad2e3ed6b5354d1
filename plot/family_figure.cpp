// plot/family_figure.cpp -- the layout, the colour scales and the drawing of the gene families'
// figure.
#include "plot/family_figure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using namespace plot_drawing;
using Rect = PanelRect;

// NaN stands for "no value" in this file: a ratio without an expectation, and a parent whose child
// rows have not been seen yet.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const Colour kNotFinite = {0.72, 0.72, 0.72};
const Colour kConnector = {0.45, 0.45, 0.45};
const Colour kClassBars = {0.80, 0.74, 0.90};
const Colour kClassBarEdge = {0.47, 0.36, 0.64};

// Linear in each channel: t = 0 gives a and t = 1 gives b. t is not clamped here, so both colour
// scales bring it into 0 to 1 before they call.
Colour mix(const Colour& a, const Colour& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Text as cairo takes it, valid UTF-8: each byte that starts no well-formed sequence becomes
// '?'. Cut to at most `most` characters, "..." marking the cut.
std::string shown_text(const std::string& s, size_t most) {
    std::string out;
    // Counts characters, not bytes, so a two-byte letter uses up one place of `most`.
    size_t chars = 0;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The leading bits give the length: 110 starts two bytes, 1110 three and 11110 four. 0
        // marks a byte that cannot lead, such as a stray continuation byte.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A sequence that would run past the end of the string is refused before its bytes are
        // read. 0xc0 and 0xc1 could only start overlong forms, and above 0xf4 the code points
        // would pass U+10FFFF.
        bool ok = len > 0 && i + len <= s.size() && !(c == 0xc0 || c == 0xc1 || c > 0xf4);
        for (size_t j = 1; ok && j < len; ++j) ok = (static_cast<unsigned char>(s[i + j]) & 0xc0) == 0x80;
        if (ok && len == 1 && c < 0x20) ok = false;  // control characters draw as nothing useful
        // Tested before the next character is added, so a text of exactly `most` characters stays
        // whole: with 3, "abc" is kept and "abcd" becomes "abc...".
        if (chars == most) {
            out += "...";
            return out;
        }
        if (ok) {
            out.append(s, i, len);
            i += len;
        } else {
            out += '?';
            // One byte forward, not len, so a good character right after a broken lead byte is
            // still found.
            ++i;
        }
        ++chars;
    }
    return out;
}

std::string number_text(double v, const char* format) {
    // snprintf ends the text within the buffer, so a very long number is cut rather than written
    // past it. The format must take exactly one double.
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// What one tree panel colours its branches by.
struct TreeColouring {
    const char* title;
    bool ratio;  // gains_families / gains_model on the diverging scale, else gains_families
};

// Parents and genome labels serve as indices here without a check, so the branches must have
// passed branch_tree_fault. Colour, line width, dash and font persist in cr from one step to the
// next, so a new step has to set what it relies on.
void draw_tree_panel(cairo_t* cr, const FamilyFigureData& d, const TreeDrawing& t, const Rect& a,
                     bool labelled, const TreeColouring& how) {
    const std::vector<FamilyBranch>& b = d.results.branches;
    panel_title(cr, a, how.title);
    // The root, branch 0, is left out of the maximum: its value is the families present at the
    // root, which could dwarf the branches and flatten their colours. A root above top takes the
    // last colour of the scale.
    double top = 0.0;
    for (size_t i = 1; i < b.size(); ++i)
        if (std::isfinite(b[i].gains_families)) top = std::max(top, b[i].gains_families);
    // When no branch has a finite gain above 0, the scale runs from 0 to 1, so the legend still
    // has two ends.
    if (!(top > 0.0)) top = 1.0;
    auto value_of = [&](size_t i) {
        // 3 gains where the model expects 1.5 give 2. An expectation of 0 or NaN fails the
        // comparison and gives NaN instead of a division.
        return how.ratio ? (b[i].gains_model > 0.0 ? b[i].gains_families / b[i].gains_model : kNaN)
                         : b[i].gains_families;
    };
    auto colour_of = [&](size_t i) {
        const double v = value_of(i);
        if (how.ratio) return diverging_colour(v);
        // The finite test has to come first: gains_scale_position clamps an infinite gain to 1, so
        // it would pass for the largest one.
        return std::isfinite(v) ? sequential_colour(gains_scale_position(v, top)) : kNotFinite;
    };
    // A tree whose branches all have length 0 has depth 0; using 1 keeps the divisions below
    // defined and puts its nodes at the left edge.
    const double depth = t.depth > 0.0 ? t.depth : 1.0;
    const double rows = static_cast<double>(t.leaf_order.size());
    auto xpos = [&](size_t i) { return a.x0 + t.x[i] / depth * (a.x1 - a.x0); };
    // Half a row centres a leaf in its row: of two leaves, row 0 stands at a quarter of the height
    // and row 1 at three quarters.
    auto ypos = [&](size_t i) { return a.y0 + (t.y[i] + 0.5) / rows * (a.y1 - a.y0); };
    const double thin = labelled ? 1.0 : 0.6;
    const double wide = labelled ? 3.5 : 2.0;

    // The connectors first, the branches over them.
    std::vector<double> first(b.size(), kNaN), last(b.size(), kNaN);
    // Finds the topmost and the lowest child row of each parent. NaN has to be tested before min
    // and max take part, and it stays in place for the leaves, which the next loop skips.
    for (size_t i = 1; i < b.size(); ++i) {
        const size_t p = static_cast<size_t>(b[i].parent);
        first[p] = std::isnan(first[p]) ? t.y[i] : std::min(first[p], t.y[i]);
        last[p] = std::isnan(last[p]) ? t.y[i] : std::max(last[p], t.y[i]);
    }
    colour(cr, kConnector);
    cairo_set_line_width(cr, thin * 0.8);
    for (size_t i = 0; i < b.size(); ++i) {
        if (std::isnan(first[i])) continue;
        cairo_move_to(cr, xpos(i), a.y0 + (first[i] + 0.5) / rows * (a.y1 - a.y0));
        cairo_line_to(cr, xpos(i), a.y0 + (last[i] + 0.5) / rows * (a.y1 - a.y0));
        cairo_stroke(cr);
    }
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    for (size_t i = 1; i < b.size(); ++i) {
        const double v = value_of(i);
        // NaN for a NaN value; the width below reads share for known values on the gains scale
        // alone.
        const double share = gains_scale_position(v, top);
        // A value that is not finite (or a ratio without an expectation) is drawn thin and dashed.
        const bool known = std::isfinite(v);
        const double dash[] = {3.0, 2.0};
        colour(cr, known ? colour_of(i) : kInk);
        // A dash count of 0 switches dashing off again after a dashed branch.
        cairo_set_dash(cr, dash, known ? 0 : 2, 0.0);
        // On a labelled tree the gains run from 1.0 to 3.5 wide. Ratios share the middle width,
        // 2.25, and differ by colour alone.
        cairo_set_line_width(cr, !known      ? thin
                                 : how.ratio ? (wide + thin) / 2.0
                                             : thin + (wide - thin) * share);
        // A branch of length zero still shows its colour as a short stub.
        const double x0 = xpos(static_cast<size_t>(b[i].parent));
        const double x1 = std::max(xpos(i), x0 + 1.5);
        cairo_move_to(cr, x0, ypos(i));
        cairo_line_to(cr, x1, ypos(i));
        cairo_stroke(cr);
    }
    // The dash stays set in cr, so an unknown last branch would otherwise leave the marker's
    // outline and the axis dashed.
    cairo_set_dash(cr, nullptr, 0, 0.0);
    // The root's share: a marker at the root, coloured on the same scale.
    colour(cr, colour_of(0));
    cairo_new_sub_path(cr);
    cairo_arc(cr, xpos(0), ypos(0), 5.0, 0.0, 2.0 * M_PI);
    // Keeps the circle as the current path, so that the outline below is stroked on the same
    // shape.
    cairo_fill_preserve(cr);
    colour(cr, kInk);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);

    if (labelled) {
        font(cr, 10.0);
        colour(cr, kInk);
        for (int leaf : t.leaf_order) {
            const size_t i = static_cast<size_t>(leaf);
            // The genome's label, not the branch number, picks the name, so a leaf_names that is
            // not empty needs an entry for each label.
            const int label = b[i].genome;
            const std::string name =
                d.leaf_names.empty() ? std::to_string(label) : d.leaf_names[static_cast<size_t>(label)];
            // Starts from the same 1.5 point stub as the branch, so a name does not run into a
            // branch of length zero.
            text(cr, std::max(xpos(i), xpos(static_cast<size_t>(b[i].parent)) + 1.5) + 4.0, ypos(i) + 3.5,
                 shown_text(name, 24));
        }
    }

    // The distance axis below the tree.
    colour(cr, kInk);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, a.x0, a.y1);
    cairo_line_to(cr, a.x1, a.y1);
    cairo_stroke(cr);
    font(cr, 11.0);
    const double step = nice_step(depth, 5);
    for (double x : ticks_between(0.0, depth, step))
        x_tick(cr, a, a.x0 + x / depth * (a.x1 - a.x0), tick_label(x, step));
    font(cr, 12.0);
    text(cr, (a.x0 + a.x1) / 2.0, a.y1 + 40.0,
         d.no_scale ? "distance from the root (the tree's own units, -b)"
                    : "distance from the root (the prepared tree's units)",
         0.5);

    // The legend: the colour bar with its values, then the root's number.
    const double bar_x = a.x0 - 75.0, bar_w = 220.0, bar_y = a.y0 - 44.0, bar_h = 9.0;
    // 88 slices over 220 points are 2.5 points each, coloured by the value at their middle. The
    // extra 0.3 of width laps over the next slice and hides the seams.
    const int steps = 88;
    for (int s = 0; s < steps; ++s) {
        const double u = (s + 0.5) / steps;
        // The inverse of the scale in diverging_colour: u = 0 gives 1/4, u = 0.75 gives 2 and u =
        // 1 gives 4, which is where the fixed marks below stand.
        colour(cr, how.ratio ? diverging_colour(std::pow(2.0, 4.0 * u - 2.0)) : sequential_colour(u));
        cairo_rectangle(cr, bar_x + bar_w * s / steps, bar_y, bar_w / steps + 0.3, bar_h);
        cairo_fill(cr);
    }
    colour(cr, kInk);
    cairo_set_line_width(cr, 0.8);
    cairo_rectangle(cr, bar_x, bar_y, bar_w, bar_h);
    cairo_stroke(cr);
    font(cr, 10.0);
    std::vector<std::pair<double, std::string>> marks;
    if (how.ratio) {
        marks = {{0.0, "1/4"}, {0.25, "1/2"}, {0.5, "1"}, {0.75, "2"}, {1.0, "4"}};
    } else {
        // The marks are placed by the function that also colours the branches, so labels and
        // colours agree. Whole values print without decimals; a top of 12.34 prints as 12.3.
        for (double v : gains_scale_ticks(top))
            marks.push_back(
                {gains_scale_position(v, top), number_text(v, v == std::floor(v) ? "%.0f" : "%.3g")});
    }
    for (size_t m = 0; m < marks.size(); ++m) {
        const double x = bar_x + bar_w * marks[m].first;
        cairo_move_to(cr, x, bar_y + bar_h);
        cairo_line_to(cr, x, bar_y + bar_h + 3.0);
        cairo_stroke(cr);
        // The end labels align inward to the ends of the bar, the others are centred on their
        // ticks.
        const double align = m == 0 ? 0.0 : m + 1 == marks.size() ? 1.0 : 0.5;
        text(cr, x, bar_y + bar_h + 13.0, marks[m].second, align);
    }
    font(cr, 11.0);
    text(cr, bar_x + bar_w + 12.0, bar_y + bar_h,
         how.ratio ? "gains given the patterns / the model's (log scale)"
                   : "expected gains given the patterns (log scale)");
    const double root_value = value_of(0);
    const std::string root =
        how.ratio ? "root marker: families present at the root, " +
                        (std::isfinite(root_value) ? number_text(root_value, "%.3f") + " of the model's"
                                                   : std::string("none expected"))
                  : "root marker: " + number_text(b[0].gains_families, "%.2f") +
                        " families present at the root (core included)";
    colour(cr, kNote);
    text(cr, bar_x, a.y0 - 9.0, root);
}

void draw_class_panel(cairo_t* cr, const std::vector<float>& class1, const Rect& a) {
    panel_title(cr, a, "Families' class probabilities (-k 2)");
    const int bins = 20;
    const std::vector<int> counts = probability_histogram(class1, bins);
    int most = 0, shown = 0, above = 0;
    for (int c : counts) most = std::max(most, c);
    // The histogram can leave values out, so this sum may be below class1.size(); the note under
    // the headline reports the difference.
    for (int c : counts) shown += c;
    // A strict comparison: exactly 0.5 is not counted, and neither is NaN, though both are part of
    // the total.
    for (float p : class1) above += p > 0.5f ? 1 : 0;
    // Leaves 8 percent of room above the tallest bar. The floor of 1 keeps ypos from dividing by
    // zero when nothing was counted.
    const double ytop = std::max(1.0, most * 1.08);
    // A margin of 3 percent on either side: probability 0 stands at 0.03 of the width and 1 at
    // 0.97.
    auto xpos = [&](double v) { return a.x0 + (0.03 + 0.94 * v) * (a.x1 - a.x0); };
    auto ypos = [&](double c) { return a.y1 - c / ytop * (a.y1 - a.y0); };
    count_axis(cr, {a}, a, ytop, ypos);
    for (double t : ticks_between(0.0, 1.0, 0.2)) x_tick(cr, a, xpos(t), tick_label(t, 0.2));
    font(cr, 13.0);
    text(cr, (a.x0 + a.x1) / 2.0, a.y1 + 42.0, "probability of class 1 (the faster turnover, larger rho)",
         0.5);
    vertical_text(cr, a.x0 - 52.0, (a.y0 + a.y1) / 2.0, "families");
    for (size_t k = 0; k < counts.size(); ++k) {
        // An empty bin would still stroke a flat outline on the axis.
        if (counts[k] == 0) continue;
        // Bin 10 of the 20 spans 0.5 to 0.55, so the threshold line falls on the border between
        // two bars.
        const double x0 = xpos(static_cast<double>(k) / bins), x1 = xpos(static_cast<double>(k + 1) / bins);
        const double y = ypos(counts[k]);
        cairo_rectangle(cr, x0, y, x1 - x0, a.y1 - y);
        colour(cr, kClassBars);
        cairo_fill_preserve(cr);
        colour(cr, kClassBarEdge);
        cairo_set_line_width(cr, 0.6);
        cairo_stroke(cr);
    }
    // The assignment threshold.
    const double dash[] = {5.0, 3.0};
    colour(cr, kMarker);
    cairo_set_line_width(cr, 1.4);
    cairo_set_dash(cr, dash, 2, 0.0);
    cairo_move_to(cr, xpos(0.5), a.y0);
    cairo_line_to(cr, xpos(0.5), a.y1);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0.0);
    frame(cr, a);

    const int total = static_cast<int>(class1.size());
    font(cr, 12.5, true);
    colour(cr, kInk);
    text(cr, a.x0, a.y0 - 30.0,
         std::to_string(above) + " of " + std::to_string(total) +
             " families in class 1 (probability above 0.5)");
    font(cr, 11.0);
    colour(cr, kNote);
    std::string note = "20 bins; the probabilities given the family is not core";
    if (shown < total) note += "; " + std::to_string(total - shown) + " not finite and not drawn";
    text(cr, a.x0, a.y0 - 12.0, note);
}

// Draws the whole page from results that have already been checked. The white paint covers the
// full surface, so it has to come first; then follow the title, the gains tree, the ratio tree
// and, for two classes, the histogram.
void draw_family_all(cairo_t* cr, const FamilyFigureData& d, const FamilyLayout& layout) {
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    cairo_paint(cr);
    const size_t families = d.results.family_genomes.size();
    const std::string title = (d.name.empty() ? std::string() : shown_text(d.name, 200) + ":  ") +
                              "n = " + std::to_string(d.n) + " genomes,  " + std::to_string(families) +
                              " gene families, gains on the tree";
    figure_title(cr, layout.width, title);
    // Computed once and shared, so that a branch stands at the same height in both tree panels.
    const TreeDrawing t = tree_drawing(d.results.branches);
    draw_tree_panel(cr, d, t, layout.gains, layout.labelled,
                    {"Expected gains per branch, given the families", false});
    draw_tree_panel(cr, d, t, layout.ratio, layout.labelled,
                    {"Gains given the families over the model's expectation", true});
    if (d.results.two_classes) draw_class_panel(cr, d.results.class1, layout.classes);
}

}  // namespace

// Needs at least the root and parents numbered below their children, as branch_tree_fault ensures.
// Example: with parents -1, 0, 0, 1, 1 the leaves come in the order 3, 4, 2 on rows 0, 1, 2;
// branch 1 then gets row 0.5 and the root (0.5 + 2) / 2 = 1.25.
TreeDrawing tree_drawing(const std::vector<FamilyBranch>& branches) {
    TreeDrawing t;
    const size_t m = branches.size();
    t.x.assign(m, 0.0);
    t.y.assign(m, 0.0);
    std::vector<std::vector<int>> children(m);
    for (size_t i = 1; i < m; ++i) {
        const size_t p = static_cast<size_t>(branches[i].parent);
        // The parent's distance is final at this point because its number is smaller, so one
        // forward pass is enough.
        t.x[i] = t.x[p] + branches[i].length;
        children[p].push_back(static_cast<int>(i));
        t.depth = std::max(t.depth, t.x[i]);
    }
    // Pre-order from the root, children in table order: the leaves' rows.
    std::vector<int> stack = {0};
    while (!stack.empty()) {
        const int v = stack.back();
        stack.pop_back();
        const std::vector<int>& c = children[static_cast<size_t>(v)];
        if (c.empty()) {
            t.y[static_cast<size_t>(v)] = static_cast<double>(t.leaf_order.size());
            t.leaf_order.push_back(v);
        }
        // Pushed in reverse, so that the first child is popped first and its whole subtree gets
        // rows before the second child's.
        for (size_t k = c.size(); k-- > 0;) stack.push_back(c[k]);
    }
    // Children have larger numbers than their parent: from the last node up, each inner node
    // halfway between its first and last child.
    for (size_t i = m; i-- > 0;) {
        const std::vector<int>& c = children[i];
        if (!c.empty())
            t.y[i] = (t.y[static_cast<size_t>(c.front())] + t.y[static_cast<size_t>(c.back())]) / 2.0;
    }
    return t;
}

// Sizes the page from the number of leaves alone, before any tree is laid out. The margins here
// and the offsets in draw_tree_panel depend on each other and have to change together.
FamilyLayout family_layout(int leaves, bool two_classes) {
    FamilyLayout layout;
    layout.labelled = leaves <= kMostLabelledLeaves;
    // 100 leaves are labelled and take 1300 points; 500 are not and take 750; from 1200 on the
    // height stays at 1800.
    const double rows = layout.labelled ? 13.0 * leaves : std::min(1800.0, std::max(295.0, 1.5 * leaves));
    // Lifts a small labelled tree to the same minimum: 10 leaves would take 130 points and get
    // 295.
    const double tree_height = std::max(295.0, rows);
    layout.width = (two_classes ? 3 : 2) * kCellWidth;
    // 75 points above the plotting area hold the panel's title, the colour bar and the root's
    // line; 70 below hold the ticks and the axis caption.
    layout.height = kTitleBand + static_cast<int>(std::ceil(75.0 + tree_height + 70.0));
    // Room to the right of the tree for the leaf names, which draw_tree_panel cuts to 24
    // characters.
    const double label_room = layout.labelled ? 150.0 : 0.0;
    const double top = kTitleBand + 75.0;
    for (int column = 0; column < 2; ++column) {
        // The plotting area starts 85 points into the column; the colour bar, 75 points left of
        // it, thus stays inside the column.
        const double left = column * kCellWidth;
        (column == 0 ? layout.gains : layout.ratio) =
            PanelRect{left + 85.0, top, left + kCellWidth - 25.0 - label_room, top + tree_height};
    }
    if (two_classes)
        layout.classes = PanelRect{2.0 * kCellWidth + 85.0, top, 3.0 * kCellWidth - 35.0, top + 295.0};
    return layout;
}

double gains_scale_position(double v, double top) {
    // NaN has to leave early, as the min and max below would not reliably carry it through.
    if (std::isnan(v)) return v;
    if (!(top > 0.0)) return 0.0;
    // With top = 99 a value of 9 gives log(10) / log(100) = 0.5. Raising v to 0 first keeps log1p
    // within its domain.
    return std::min(1.0, std::max(0.0, std::log1p(std::max(v, 0.0)) / std::log1p(top)));
}

std::vector<double> gains_scale_ticks(double top) {
    std::vector<double> values;
    // The small tolerance keeps a tick at the end of the scale when rounding has left top just
    // under it.
    for (double p = 1.0; p <= top * (1.0 + 1e-9); p *= 10.0)
        for (double m : {1.0, 2.0, 5.0})
            if (m * p <= top * (1.0 + 1e-9)) values.push_back(m * p);
    // On the log scale 1, 2, 5 stand about evenly: every other one keeps them so.
    while (values.size() > 4) {
        std::vector<double> kept;
        // Starting at size % 2 keeps the largest value for an odd count: with top = 30 the values
        // 1, 2, 5, 10, 20 become 2, 10, and the result is 0, 2, 10, 30.
        for (size_t i = values.size() % 2; i < values.size(); i += 2) kept.push_back(values[i]);
        values = kept;
    }
    values.insert(values.begin(), 0.0);
    // A last tick at 0.7 of top or above stands close enough to the end that another label would
    // crowd it. For a top below 1 the result is 0 and top.
    if (values.back() < 0.7 * top) values.push_back(top);
    return values;
}

Colour sequential_colour(double t) {
    static const Colour stops[] = {
        {1.00, 0.96, 0.70}, {0.99, 0.72, 0.30}, {0.93, 0.36, 0.15}, {0.70, 0.05, 0.20}, {0.30, 0.02, 0.32}};
    if (!std::isfinite(t)) return kNotFinite;
    // Four intervals between five stops: t = 0.6 becomes 2.4, which is 0.4 of the way from the
    // third stop to the fourth.
    t = std::min(1.0, std::max(0.0, t)) * 4.0;
    // At t = 1 the index would be 4, with no stop after it; capped at 3, the mix gives exactly the
    // last colour.
    const int k = std::min(3, static_cast<int>(t));
    return mix(stops[k], stops[k + 1], t - k);
}

Colour diverging_colour(double ratio) {
    if (!std::isfinite(ratio) || ratio < 0.0) return kNotFinite;
    // The middle is a light grey, not white: a branch at 1 must still show on the page.
    const Colour blue = {0.13, 0.40, 0.67}, middle = {0.80, 0.80, 0.78}, red = {0.70, 0.09, 0.17};
    // Halving log2 puts a quarter at -1 and four times at 1, so a ratio of 2 is halfway to red. A
    // ratio of 0 gets full blue without taking its logarithm.
    const double u = ratio > 0.0 ? std::min(1.0, std::max(-1.0, std::log2(ratio) / 2.0)) : -1.0;
    return u < 0.0 ? mix(middle, blue, -u) : mix(middle, red, u);
}

std::vector<int> probability_histogram(const std::vector<float>& values, int bins) {
    std::vector<int> counts(static_cast<size_t>(std::max(bins, 0)), 0);
    if (bins < 1) return counts;
    for (float v : values) {
        // Written as a negation so that NaN, which fails both comparisons, is skipped too.
        if (!(v >= 0.0f && v <= 1.0f)) continue;
        // With 20 bins 0.97 gives 19.4 and lands in bin 19; 1.0 gives 20 and is brought back to
        // 19.
        const int b = std::min(bins - 1, static_cast<int>(std::floor(static_cast<double>(v) * bins)));
        ++counts[static_cast<size_t>(b)];
    }
    return counts;
}

std::string family_figure_path(const std::string& out) {
    const size_t dot = out.rfind('.');
    const size_t slash = out.rfind('/');
    // A dot before the last slash belongs to a directory: "run.1/fit" gives "run.1/fit_families".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return out + "_families";
    return out.substr(0, dot) + "_families" + out.substr(dot);
}

// data.n sets the page height and has to equal the number of leaves in the branches. The drawing
// function holds references to data and layout, so it may run only while this call lasts.
bool draw_family_figure(const FamilyFigureData& data, const std::string& path, std::string* error) {
    const FamilyLayout layout = family_layout(static_cast<int>(data.n), data.results.two_classes);
    return render_to_file(
        layout.width, layout.height, [&](cairo_t* cr) { draw_family_all(cr, data, layout); }, path, error);
}
