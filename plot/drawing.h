// plot/drawing.h -- the cairo strokes every figure of tavrigen-plot shares: its font, its inks,
// text set at a point, the frame and title of a panel, and a picture rendered whole into a PDF,
// SVG or PNG file.
#pragma once

#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

#include "plot/figure.h"

namespace plot_drawing {

struct Colour {
    double r, g, b;
};
inline constexpr Colour kInk = {0.10, 0.10, 0.10};
inline constexpr Colour kGrid = {0.88, 0.88, 0.88};
inline constexpr Colour kMarker = {0.80, 0.08, 0.10};
inline constexpr Colour kNote = {0.40, 0.40, 0.40};

void colour(cairo_t* cr, const Colour& c);

void font(cairo_t* cr, double size, bool bold = false, bool italic = false);

double text_width(cairo_t* cr, const std::string& s);

// Text with its baseline at y; align 0 puts its start at x, 0.5 its middle,
// 1 its end.
void text(cairo_t* cr, double x, double y, const std::string& s, double align = 0.0);

// Text turned a quarter left (reading upwards), centred on (x, y).
void vertical_text(cairo_t* cr, double x, double y, const std::string& s);

void frame(cairo_t* cr, const PanelRect& a);

// Saves the state and clips to a; cairo_restore ends it.
void clip_to(cairo_t* cr, const PanelRect& a);

// A figure's title, bold, centred at the top of a figure `width` wide; a long one shrinks to the
// width rather than run off it. Leaves the ink set.
void figure_title(cairo_t* cr, double width, const std::string& title);

// The panel's name, bold, at the top of its cell.
void panel_title(cairo_t* cr, const PanelRect& a, const std::string& title);

// A tick below the x axis at x with its label.
void x_tick(cairo_t* cr, const PanelRect& a, double x, const std::string& label);

// A histogram's count axis from 0 to top, at about six round steps of at least 1: for each step
// a grid line across every part (a panel on a broken axis has two), a tick left of a, the part
// that holds the axis, and its label; y gives a count's height. Leaves the ink set.
void count_axis(cairo_t* cr, const std::vector<PanelRect>& parts, const PanelRect& a, double top,
                const std::function<double(double)>& y);

// Draws a picture of width by height points with draw and writes it to path in the format of
// its suffix (SVG for an unknown one). The picture is made in memory and goes to a temporary
// file beside path, renamed over it only when whole: a failure leaves whatever stood at path as
// it was, and nothing else behind. Returns true, or false with *error set ("cannot write
// <path>" or cairo's reason).
bool render_to_file(int width, int height, const std::function<void(cairo_t*)>& draw, const std::string& path,
                    std::string* error);

}  // namespace plot_drawing
