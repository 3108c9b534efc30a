#pragma once
// The app's glyph, drawn rather than shipped: a rounded note with two lines and a four-pointed
// sparkle at its top right. White on transparent for the tray; on a coloured tile for About.
#include <cairo.h>

#include <string>

namespace qv::tray {

cairo_surface_t* draw_glyph(int size, bool tile);
// Writes the tray glyph as a PNG; false when it could not be written.
bool write_glyph_png(const std::string& path, int size);

}  // namespace qv::tray
