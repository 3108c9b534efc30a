/*
 * Draws the icon with cairo from one 88-unit design, scaled to the size asked for. The order of
 * painting matters: outline and text lines first, then the cleared ring, then the sparkle inside
 * it. The caller of draw_glyph owns the returned surface and must destroy it, as write_glyph_png
 * does.
 */
#include "tray/glyph.h"

#include <cmath>

namespace qv::tray {
namespace {

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Starts afresh, so no line runs in from an earlier point. Cairo joins the four corner arcs with
  // straight lines, which form the sides.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void sparkle(cairo_t* cr, double cx, double cy, double r) {
  // Control points this close to the centre bend the edges inward: a radius of 14 gives a waist of
  // 3.92.
  double waist = r * 0.28;
  cairo_move_to(cr, cx, cy - r);
  cairo_curve_to(cr, cx + waist * 0.3, cy - waist, cx + waist, cy - waist * 0.3, cx + r, cy);
  cairo_curve_to(cr, cx + waist, cy + waist * 0.3, cx + waist * 0.3, cy + waist, cx, cy + r);
  cairo_curve_to(cr, cx - waist * 0.3, cy + waist, cx - waist, cy + waist * 0.3, cx - r, cy);
  cairo_curve_to(cr, cx - waist, cy - waist * 0.3, cx - waist * 0.3, cy - waist, cx, cy - r);
  cairo_close_path(cr);
}

}  // namespace

cairo_surface_t* draw_glyph(int size, bool tile) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(s);
  double u = size / 88.0;  // drawn on an 88-unit grid
  if (tile) {
    rounded_rect(cr, 0, 0, size, size, 20 * u);
    cairo_set_source_rgb(cr, 0.18, 0.42, 0.36);
    cairo_fill(cr);
    // Shrinks the note to 68 of the 88 units, leaving a margin of 10 on each side.
    cairo_translate(cr, 10 * u, 10 * u);
    cairo_scale(cr, 68.0 / 88.0, 68.0 / 88.0);
  }
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_set_line_width(cr, 6 * u);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  rounded_rect(cr, 10 * u, 18 * u, 58 * u, 60 * u, 12 * u);
  cairo_stroke(cr);
  for (double y : {40.0, 56.0}) {
    cairo_move_to(cr, 24 * u, y * u);
    cairo_line_to(cr, 54 * u, y * u);
  }
  cairo_stroke(cr);
  // The sparkle sits over the corner, with a clear ring so it reads apart from the outline.
  cairo_save(cr);
  // Skipped on a tile, where clearing would cut a hole through the colour. The restore brings
  // normal painting back for the sparkle.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  if (!tile) {
    cairo_arc(cr, 68 * u, 18 * u, 17 * u, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  cairo_restore(cr);
  sparkle(cr, 68 * u, 18 * u, 14 * u);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return s;
}

bool write_glyph_png(const std::string& path, int size) {
  cairo_surface_t* s = draw_glyph(size, false);
  bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

}  // namespace qv::tray
