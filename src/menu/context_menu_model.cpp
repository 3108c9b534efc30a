/*
 * Checks and decodes the entry list a page sends for a context menu, and converts a page point to
 * view pixels. decode_context_entries starts one Decoder, whose list and entry methods call each
 * other down through the submenus. The first fault throws out of the whole decode with the path of
 * the entry, so the caller gets the complete tree or nothing.
 */
#include "menu/context_menu_model.h"

#include <cmath>

#include "services/base64.h"

namespace qv::menu {
namespace {

struct Decoder {
  // Counts entries across the whole tree, so a Decoder serves one decode and a submenu does not
  // start again from zero.
  size_t count = 0;

  [[noreturn]] static void fail(const std::string& where, const std::string& why) { throw EntryError(where + ": " + why); }

  // The limit is in bytes, not characters, so accented letters in UTF-8 use it up faster. An empty
  // text passes unless the caller asks otherwise: labels may be empty, ids may not.
  static std::string text(const Json& e, const char* key, const std::string& where, size_t max, bool required_non_empty) {
    auto it = e.find(key);
    if (it == e.end() || !it->is_string()) fail(where, std::string("`") + key + "` must be a text");
    const std::string& s = it->get_ref<const std::string&>();
    if (required_non_empty && s.empty()) fail(where, std::string("`") + key + "` is empty");
    if (s.size() > max) fail(where, std::string("`") + key + "` longer than " + std::to_string(max) + " bytes");
    // GTK stops at a NUL; the page would see another text than it sent.
    if (s.find('\0') != std::string::npos) fail(where, std::string("`") + key + "` holds a NUL character");
    return s;
  }

  // Missing and null both mean the fallback; a value such as 1 or "true" in quotes is refused, not
  // converted.
  static bool flag(const Json& e, const char* key, bool fallback, const std::string& where) {
    auto it = e.find(key);
    if (it == e.end() || it->is_null()) return fallback;
    if (!it->is_boolean()) fail(where, std::string("`") + key + "` must be true or false");
    return it->get<bool>();
  }

  static std::vector<uint8_t> icon(const Json& e, const std::string& where) {
    auto it = e.find("icon");
    if (it == e.end() || it->is_null()) return {};
    if (!it->is_string()) fail(where, "`icon` must be base64 text");
    const std::string& s = it->get_ref<const std::string&>();
    // Checked before decoding, so a huge text costs nothing.
    if (s.size() != (kGlyphBytes + 2) / 3 * 4) fail(where, "`icon` must be 36 x 36 RGBA pixels");
    std::vector<uint8_t> out;
    if (auto why = b64::decode_into(s, out)) fail(where, "`icon` is not base64: " + *why);
    // Padding can make a text of the right length decode to fewer bytes, so the size is checked
    // again.
    if (out.size() != kGlyphBytes) fail(where, "`icon` must be 36 x 36 RGBA pixels");
    return out;
  }

  std::vector<ContextEntry> list(const Json& entries, const std::string& where, int depth) {
    if (!entries.is_array()) fail(where, "entries must be a list");
    // The top list has depth 1 and a submenu's list one more, so a ninth level fails before its
    // entries are read.
    if (depth > kMaxDepth) fail(where, "submenus nested deeper than " + std::to_string(kMaxDepth) + " levels");
    std::vector<ContextEntry> out;
    for (size_t i = 0; i < entries.size(); ++i) {
      std::string at = where + "[" + std::to_string(i) + "]";
      // Counted before decoding, so a dropped "Services" entry uses up a place as well. Entry 1000
      // passes and entry 1001 throws.
      if (++count > kMaxEntries) fail(at, "more than " + std::to_string(kMaxEntries) + " entries");
      if (auto e = entry(entries[i], at, depth)) out.push_back(std::move(*e));
    }
    return out;
  }

  std::optional<ContextEntry> entry(const Json& e, const std::string& where, int depth) {
    if (!e.is_object()) fail(where, "an entry must be an object");
    auto k = e.find("kind");
    if (k == e.end() || !k->is_string()) fail(where, "`kind` must be a text");
    const std::string& kind = k->get_ref<const std::string&>();
    ContextEntry out;
    if (kind == "separator") {
      out.kind = ContextEntry::Kind::Separator;
    } else if (kind == "predefined") {
      std::string item = text(e, "item", where, kMaxIdBytes, true);
      if (item == "Separator") {
        out.kind = ContextEntry::Kind::Separator;
        return out;
      }
      // No value and no error: list leaves the entry out and goes on.
      if (item == "Services") return std::nullopt;
      out.kind = ContextEntry::Kind::Edit;
      if (item == "Cut") out.edit = EditCommand::Cut;
      else if (item == "Copy") out.edit = EditCommand::Copy;
      else if (item == "Paste") out.edit = EditCommand::Paste;
      else fail(where, "unknown predefined item");
      out.label = text(e, "label", where, kMaxLabelBytes, false);
    } else if (kind == "item" || kind == "check") {
      out.kind = kind == "item" ? ContextEntry::Kind::Item : ContextEntry::Kind::Check;
      out.id = text(e, "id", where, kMaxIdBytes, true);
      out.label = text(e, "label", where, kMaxLabelBytes, false);
      out.enabled = flag(e, "enabled", true, where);
      out.checked = kind == "check" && flag(e, "checked", false, where);
      out.icon = icon(e, where);
    } else if (kind == "submenu") {
      out.kind = ContextEntry::Kind::Submenu;
      out.label = text(e, "label", where, kMaxLabelBytes, false);
      out.enabled = flag(e, "enabled", true, where);
      out.icon = icon(e, where);
      auto children = e.find("entries");
      if (children == e.end()) fail(where, "a submenu needs `entries`");
      out.children = list(*children, where + ".entries", depth + 1);
    } else {
      fail(where, "unknown kind");
    }
    return out;
  }
};

}  // namespace

std::vector<ContextEntry> decode_context_entries(const Json& entries) {
  Decoder d;
  return d.list(entries, "entries", 1);
}

std::optional<std::pair<int, int>> view_point(double x, double y, double zoom) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(zoom) || zoom <= 0) return std::nullopt;
  double vx = x * zoom;
  double vy = y * zoom;
  // Checked before rounding, as a huge product would not fit an int. Finite factors can still
  // overflow to infinity, which fails here too. An x of 100.5 at zoom 1.5 becomes 150.75 and
  // rounds to 151.
  if (std::fabs(vx) > kMaxCoordinate || std::fabs(vy) > kMaxCoordinate) return std::nullopt;
  return std::pair{static_cast<int>(std::lround(vx)), static_cast<int>(std::lround(vy))};
}

}  // namespace qv::menu
