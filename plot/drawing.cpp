// plot/drawing.cpp -- the shared cairo strokes of tavrigen-plot's figures and their rendering
// through cairo's PDF, SVG and image surfaces into a file written whole.
#include "plot/drawing.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>

#include <algorithm>
#include <cmath>

#include "io/atomic_file.h"

namespace plot_drawing {

namespace {

// The one face for every string; cairo's toy font API falls back to another face when this one is
// not installed, so measured widths can differ between machines.
const char kFont[] = "DejaVu Sans";

// Write callback for the PDF, SVG and PNG streams alike. Cairo may call it many times for one
// picture, so it appends; closure must point to a std::string that outlives the surface.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

void colour(cairo_t* cr, const Colour& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

void font(cairo_t* cr, double size, bool bold, bool italic) {
    cairo_select_font_face(cr, kFont, italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// Measures in the font set on cr at the moment, so font() has to come first. It takes the advance,
// not the inked width, so spaces at the ends count.
double text_width(cairo_t* cr, const std::string& s) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    return e.x_advance;
}

void text(cairo_t* cr, double x, double y, const std::string& s, double align) {
    // With align 0.5, a string 40 wide at x = 100 starts at 100 - 20 = 80.
    cairo_move_to(cr, x - align * text_width(cr, s), y);
    cairo_show_text(cr, s.c_str());
}

void vertical_text(cairo_t* cr, double x, double y, const std::string& s) {
    cairo_save(cr);
    // The origin moves to the point before the turn, so the text can be set at (0, 0). Cairo's y
    // axis points down, which makes a negative angle turn to the left.
    cairo_translate(cr, x, y);
    cairo_rotate(cr, -M_PI / 2.0);
    text(cr, 0.0, 0.0, s, 0.5);
    cairo_restore(cr);
}

void frame(cairo_t* cr, const PanelRect& a) {
    colour(cr, kInk);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, a.x0, a.y0, a.x1 - a.x0, a.y1 - a.y0);
    cairo_stroke(cr);
}

void clip_to(cairo_t* cr, const PanelRect& a) {
    // The matching cairo_restore also undoes any colour, font or line width set in between.
    cairo_save(cr);
    cairo_rectangle(cr, a.x0, a.y0, a.x1 - a.x0, a.y1 - a.y0);
    cairo_clip(cr);
}

void figure_title(cairo_t* cr, double width, const std::string& title) {
    colour(cr, kInk);
    font(cr, 17.0, true);
    // Leaves 12 free on each side. In a figure 624 wide the room is 600, so a title measuring 800
    // at size 17 is set at 17 * 600 / 800 = 12.75; the size stops falling at 8.
    const double room = width - 24.0;
    const double wide = text_width(cr, title);
    if (wide > room) font(cr, std::max(8.0, 17.0 * room / wide), true);
    text(cr, width / 2.0, 27.0, title, 0.5);
}

void panel_title(cairo_t* cr, const PanelRect& a, const std::string& title) {
    colour(cr, kInk);
    font(cr, 14.0, true);
    text(cr, a.x0 - 75.0, a.y0 - 53.0, title);
}

// Draws with the ink, line width and font already set on cr.
void x_tick(cairo_t* cr, const PanelRect& a, double x, const std::string& label) {
    cairo_move_to(cr, x, a.y1);
    cairo_line_to(cr, x, a.y1 + 5.0);
    cairo_stroke(cr);
    text(cr, x, a.y1 + 19.0, label, 0.5);
}

void count_axis(cairo_t* cr, const std::vector<PanelRect>& parts, const PanelRect& a, double top,
                const std::function<double(double)>& y) {
    // Counts are whole numbers, so a step below 1 is raised to 1.
    const double step = std::max(1.0, nice_step(top, 6));
    font(cr, 12.0);
    cairo_set_line_width(cr, 1.0);
    for (double t : ticks_between(0.0, top, step)) {
        const double at = y(t);
        for (const PanelRect& part : parts) {
            colour(cr, kGrid);
            cairo_move_to(cr, part.x0, at);
            cairo_line_to(cr, part.x1, at);
            cairo_stroke(cr);
        }
        colour(cr, kInk);
        cairo_move_to(cr, a.x0 - 5.0, at);
        cairo_line_to(cr, a.x0, at);
        cairo_stroke(cr);
        // The baseline sits 4.5 below the tick to centre the digits on it, and the label ends 3
        // short of the tick's outer end.
        text(cr, a.x0 - 8.0, at + 4.5, tick_label(t, step), 1.0);
    }
    colour(cr, kInk);
}

bool render_to_file(int width, int height, const std::function<void(cairo_t*)>& draw, const std::string& path,
                    std::string* error) {
    std::string bytes;
    cairo_surface_t* surface;
    const FigureFormat format = figure_format(path);
    const bool png = format == FigureFormat::kPng;
    if (png) {
        // One pixel per point. The image starts fully transparent, so any background has to come
        // from draw.
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    } else if (format == FigureFormat::kPdf) {
        surface = cairo_pdf_surface_create_for_stream(append_bytes, &bytes, width, height);
    } else {
        surface = cairo_svg_surface_create_for_stream(append_bytes, &bytes, width, height);
    }
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    // An error in a context sticks, so one check after draw covers all its calls; it must be read
    // before the context is destroyed.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    if (status == CAIRO_STATUS_SUCCESS) {
        if (png) {
            status = cairo_surface_write_to_png_stream(surface, append_bytes, &bytes);
        } else {
            // The vector surfaces may hold output back until they are finished, so bytes is
            // complete only after this call, and a failure in it shows in the status read next.
            cairo_surface_finish(surface);
            status = cairo_surface_status(surface);
        }
    }
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        *error = "cannot draw " + path + ": " + cairo_status_to_string(status);
        return false;
    }
    if (!tavrigen::write_file_atomically(path, bytes)) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace plot_drawing
