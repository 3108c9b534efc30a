/*
 * Checks the context menu model without showing a menu: decoding JSON entries, turning page points
 * into view points, and keeping menu handles apart by window. Decoder tests compare either a
 * compact text drawn by `shape` or the message caught by `decode_error`. Limits are tried both
 * exactly at the edge and one step beyond. The handle tests use plain integers as the stored
 * menus, so each result shows which entry was returned.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "menu/context_menu_model.h"
#include "services/base64.h"

using namespace qv::menu;
using qv::Json;

namespace {

// `bytes` counts the raw bytes before encoding, so a test can ask for an icon one byte short or
// one byte over.
std::string icon_text(size_t bytes, uint8_t fill = 7) {
  std::string raw(bytes, static_cast<char>(fill));
  return qv::b64::encode(raw);
}

Json item(const std::string& id, const std::string& label) { return {{"kind", "item"}, {"id", id}, {"label", label}}; }

// `levels` counts lists, not submenus: `nested(1)` is just the leaf's list, and `nested(3)` puts
// the leaf inside two submenus.
Json nested(int levels) {
  Json entries = Json::array({item("leaf", "Leaf")});
  for (int i = 1; i < levels; ++i) entries = Json::array({{{"kind", "submenu"}, {"label", "L"}, {"entries", entries}}});
  return entries;
}

// "item:id:label|sep|edit:Cut|sub:label[...]" with "!" for disabled, "*" for checked, "@" for an icon.
std::string shape(const std::vector<ContextEntry>& entries) {
  // The marks follow the entry's whole text, so a disabled submenu reads "sub:Row[...]!" with the
  // mark outside the brackets, while a disabled child carries its own mark inside them.
  std::string out;
  for (const ContextEntry& e : entries) {
    if (!out.empty()) out += "|";
    switch (e.kind) {
      case ContextEntry::Kind::Separator: out += "sep"; break;
      case ContextEntry::Kind::Edit:
        out += std::string("edit:") + (e.edit == EditCommand::Cut ? "Cut" : e.edit == EditCommand::Copy ? "Copy" : "Paste") + ":" + e.label;
        break;
      case ContextEntry::Kind::Item: out += "item:" + e.id + ":" + e.label; break;
      case ContextEntry::Kind::Check: out += "check:" + e.id + ":" + e.label; break;
      case ContextEntry::Kind::Submenu: out += "sub:" + e.label + "[" + shape(e.children) + "]"; break;
    }
    if (!e.enabled) out += "!";
    if (e.checked) out += "*";
    if (!e.icon.empty()) out += "@";
  }
  return out;
}

// An empty result means that decoding succeeded. Only `EntryError` is caught; any other exception
// escapes and fails the test.
std::string decode_error(const Json& entries) {
  try {
    decode_context_entries(entries);
  } catch (const EntryError& e) {
    return e.what();
  }
  return "";
}

TEST(ContextMenuEntries, DecodesEveryKindInOrder) {
  // Covers both spellings of a separator, a check item without `checked`, and entries without
  // `enabled`, which count as enabled. The last label holds characters that toolkits may read as
  // mnemonics or markup, and it must come through unchanged.
  Json entries = Json::parse(R"([
    {"kind": "item", "id": "quorvale-context:x:0", "label": "Undo", "enabled": true},
    {"kind": "separator"},
    {"kind": "predefined", "item": "Cut", "label": "Cut"},
    {"kind": "predefined", "item": "Copy", "label": "Copy"},
    {"kind": "predefined", "item": "Paste", "label": "Paste"},
    {"kind": "predefined", "item": "Separator", "label": ""},
    {"kind": "predefined", "item": "Services", "label": "Services"},
    {"kind": "check", "id": "c", "label": "Pinned", "checked": true},
    {"kind": "check", "id": "d", "label": "Plain"},
    {"kind": "submenu", "label": "Row", "enabled": false, "entries": [
      {"kind": "item", "id": "r.0", "label": "Move row up", "enabled": false},
      {"kind": "submenu", "label": "More", "entries": []}
    ]},
    {"kind": "item", "id": "e", "label": "_Not a &mnemonic <b>bold</b>"}
  ])");
  // Eleven entries go in and ten come out: the predefined "Services" is dropped without an error,
  // while the submenu "More" stays although it is empty.
  EXPECT_EQ(shape(decode_context_entries(entries)),
            "item:quorvale-context:x:0:Undo|sep|edit:Cut:Cut|edit:Copy:Copy|edit:Paste:Paste|sep|check:c:Pinned*|check:d:Plain|"
            "sub:Row[item:r.0:Move row up!|sub:More[]]!|item:e:_Not a &mnemonic <b>bold</b>");
}

TEST(ContextMenuEntries, KeepsIconPixelsAsSent) {
  std::string raw(kGlyphBytes, '\0');
  // 251 is prime, so the pattern runs through all values from 0 to 250 before it repeats. Zero
  // bytes, bytes above 127 and shifted or swapped pixels would therefore all show up in the
  // comparison.
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<char>(i * 31 % 251);
  // A null `icon` counts as no icon and is not an error.
  Json entries = Json::array({{{"kind", "item"}, {"id", "a"}, {"label", "A"}, {"icon", qv::b64::encode(raw)}},
                              {{"kind", "submenu"}, {"label", "S"}, {"icon", nullptr}, {"entries", Json::array()}}});
  auto decoded = decode_context_entries(entries);
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(std::string(decoded[0].icon.begin(), decoded[0].icon.end()), raw);
  EXPECT_TRUE(decoded[1].icon.empty());
}

TEST(ContextMenuEntries, AcceptsEveryLimitExactly) {
  Json many = Json::array();
  // Exactly `kMaxEntries` entries, the largest list that is still accepted.
  for (size_t i = 0; i < kMaxEntries; ++i) many.push_back(Json{{"kind", "separator"}});
  struct Case {
    const char* name;
    Json entries;
  } cases[] = {
      {"longest id", Json::array({item(std::string(kMaxIdBytes, 'i'), "x")})},
      {"longest label", Json::array({item("a", std::string(kMaxLabelBytes, 'l'))})},
      {"empty label", Json::array({item("a", "")})},
      {"deepest nesting", nested(kMaxDepth)},
      {"most entries", many},
      {"icon of 36 x 36 RGBA", Json::array({{{"kind", "item"}, {"id", "a"}, {"label", "A"}, {"icon", icon_text(kGlyphBytes)}}})},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_error(c.entries), "") << c.name;
}

TEST(ContextMenuEntries, RefusesBadInputNamingTheEntry) {
  Json too_many = Json::array();
  // `<=` adds one entry more than allowed. Entries 0 to 999 pass, which is why the expected error
  // names `entries[1000]`.
  for (size_t i = 0; i <= kMaxEntries; ++i) too_many.push_back(Json{{"kind", "separator"}});
  // Takes any JSON value, so that a list can stand where text belongs. The "not base64" case has
  // the encoded length of a full icon, 5184 bytes / 3 * 4 = 6912 characters, so its length alone
  // gives no reason to refuse it.
  auto with_icon = [](Json icon) { return Json::array({{{"kind", "item"}, {"id", "a"}, {"label", "A"}, {"icon", icon}}}); };
  struct Case {
    const char* name;
    Json entries;
    const char* error;
  } cases[] = {
      {"not a list", Json::object(), "entries: entries must be a list"},
      {"entry not an object", Json::array({"item"}), "entries[0]: an entry must be an object"},
      {"no kind", Json::array({Json::object()}), "entries[0]: `kind` must be a text"},
      {"unknown kind", Json::array({{{"kind", "radio"}}}), "entries[0]: unknown kind"},
      {"unknown predefined", Json::array({{{"kind", "predefined"}, {"item", "Quit"}, {"label", "Q"}}}), "entries[0]: unknown predefined item"},
      {"id missing", Json::array({{{"kind", "item"}, {"label", "A"}}}), "entries[0]: `id` must be a text"},
      {"id empty", Json::array({item("", "A")}), "entries[0]: `id` is empty"},
      {"id a number", Json::array({{{"kind", "item"}, {"id", 3}, {"label", "A"}}}), "entries[0]: `id` must be a text"},
      {"id too long", Json::array({item(std::string(kMaxIdBytes + 1, 'i'), "A")}), "entries[0]: `id` longer than 512 bytes"},
      {"label too long", Json::array({item("a", std::string(kMaxLabelBytes + 1, 'l'))}), "entries[0]: `label` longer than 1024 bytes"},
      {"label with NUL", Json::array({item("a", std::string("A\0B", 3))}), "entries[0]: `label` holds a NUL character"},
      {"id with NUL", Json::array({item(std::string("a\0", 2), "A")}), "entries[0]: `id` holds a NUL character"},
      {"label missing", Json::array({{{"kind", "submenu"}, {"entries", Json::array()}}}), "entries[0]: `label` must be a text"},
      {"enabled not a flag", Json::array({{{"kind", "item"}, {"id", "a"}, {"label", "A"}, {"enabled", "yes"}}}),
       "entries[0]: `enabled` must be true or false"},
      {"checked not a flag", Json::array({{{"kind", "check"}, {"id", "a"}, {"label", "A"}, {"checked", 1}}}),
       "entries[0]: `checked` must be true or false"},
      {"submenu without entries", Json::array({{{"kind", "submenu"}, {"label", "S"}}}), "entries[0]: a submenu needs `entries`"},
      {"icon one byte short", with_icon(icon_text(kGlyphBytes - 1)), "entries[0]: `icon` must be 36 x 36 RGBA pixels"},
      {"icon one byte over", with_icon(icon_text(kGlyphBytes + 1)), "entries[0]: `icon` must be 36 x 36 RGBA pixels"},
      {"icon of 72 x 72", with_icon(icon_text(72 * 72 * 4)), "entries[0]: `icon` must be 36 x 36 RGBA pixels"},
      {"icon not base64", with_icon(std::string((kGlyphBytes + 2) / 3 * 4, '!')), "entries[0]: `icon` is not base64"},
      {"icon a list", with_icon(Json::array({1, 2})), "entries[0]: `icon` must be base64 text"},
      {"too deep", nested(kMaxDepth + 1), "submenus nested deeper than 8 levels"},
      {"too many", too_many, "entries[1000]: more than 1000 entries"},
      {"deep entry named by its path",
       Json::array({{{"kind", "separator"}},
                    {{"kind", "submenu"}, {"label", "S"}, {"entries", Json::array({item("a", "A"), item("", "B")})}}}),
       "entries[1].entries[1]: `id` is empty"},
  };
  for (const Case& c : cases) {
    std::string error = decode_error(c.entries);
    // Looks for the expected text inside the message, so words around it may change without
    // breaking the table.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
  }
}

TEST(ContextMenuEntries, CountsSubmenuEntriesTowardsTheLimit) {
  Json inner = Json::array();
  // This list is accepted when it stands alone at the top level. Wrapped in a submenu it makes
  // 1001 entries, which shows that the count runs across levels and does not restart in each list.
  for (size_t i = 0; i < kMaxEntries; ++i) inner.push_back(Json{{"kind", "separator"}});
  // The submenu entry itself is one more.
  Json entries = Json::array({{{"kind", "submenu"}, {"label", "S"}, {"entries", inner}}});
  EXPECT_NE(decode_error(entries).find("more than 1000 entries"), std::string::npos);
}

TEST(ContextMenuPoint, ScalesAndRoundsPagePoints) {
  // NaN and infinity need explicit refusal: NaN compares false with everything, so a plain range
  // check can let it through, and neither value converts to an int.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x, y, zoom;
    std::optional<std::pair<int, int>> want;
  } cases[] = {
      {10, 20, 1, std::pair{10, 20}},
      {10.4, 20.6, 1, std::pair{10, 21}},
      {10, 20, 1.5, std::pair{15, 30}},
      {-4, 0, 1, std::pair{-4, 0}},
      {kMaxCoordinate, 0, 1, std::pair{static_cast<int>(kMaxCoordinate), 0}},
      {kMaxCoordinate, 0, 2, std::nullopt},
      {1e300, 5, 1, std::nullopt},
      {nan, 5, 1, std::nullopt},
      {5, inf, 1, std::nullopt},
      {5, 5, 0, std::nullopt},
      {5, 5, -1, std::nullopt},
      {5, 5, nan, std::nullopt},
  };
  // The limit applies after scaling: `kMaxCoordinate` passes at zoom 1 and is refused at zoom 2.
  // Rounding goes to the nearest integer, 10.4 to 10 and 20.6 to 21. Negative points are valid,
  // but a zoom of zero, below zero or NaN is not.
  for (const Case& c : cases) EXPECT_EQ(view_point(c.x, c.y, c.zoom), c.want) << c.x << "," << c.y << " x" << c.zoom;
}

TEST(ContextMenuHandles, OneWindowNeverReachesAnothersMenus) {
  OwnedHandles<int> h;
  uint64_t a = *h.add("main", 1);
  uint64_t b = *h.add("note-window-7", 2);
  EXPECT_NE(a, b);
  EXPECT_EQ(h.access(a, "main"), OwnedHandles<int>::Access::Ok);
  EXPECT_EQ(h.access(a, "note-window-7"), OwnedHandles<int>::Access::Foreign);
  EXPECT_EQ(h.access(0, "main"), OwnedHandles<int>::Access::Unknown);
  // To a window that doesn't own it, a handle looks absent in `get` and `take`; only `access`
  // tells `Foreign` from `Unknown`.
  EXPECT_EQ(h.get(b, "main"), nullptr);
  EXPECT_EQ(h.take(b, "main"), std::nullopt);
  // The refused take left it in place for its owner.
  ASSERT_NE(h.get(b, "note-window-7"), nullptr);
  EXPECT_EQ(*h.get(b, "note-window-7"), 2);
  // Taking hands the value to the caller and forgets the handle, so the next `access` reports
  // `Unknown` even to the former owner.
  EXPECT_EQ(h.take(a, "main"), 1);
  EXPECT_EQ(h.access(a, "main"), OwnedHandles<int>::Access::Unknown);
  // A released handle is not given again.
  uint64_t c = *h.add("main", 3);
  // If handles were reused, a late call with the old `a` would reach the new menu, and the `take`
  // below would return 3.
  EXPECT_NE(c, a);
  EXPECT_EQ(h.take(a, "main"), std::nullopt);
}

TEST(ContextMenuHandles, ClosingWindowTakesOnlyItsOwn) {
  OwnedHandles<int> h;
  uint64_t a = *h.add("main", 1);
  uint64_t b = *h.add("note-window-1", 2);
  uint64_t c = *h.add("note-window-1", 3);
  // This name begins with "note-window-1", so matching owners by prefix would wrongly take its
  // menu as well.
  uint64_t d = *h.add("note-window-10", 4);
  std::vector<int> gone = h.take_all("note-window-1");
  // Sorted because the test doesn't rely on the order in which `take_all` returns the values.
  std::sort(gone.begin(), gone.end());
  EXPECT_EQ(gone, (std::vector<int>{2, 3}));
  EXPECT_EQ(h.access(b, "note-window-1"), OwnedHandles<int>::Access::Unknown);
  EXPECT_EQ(h.access(c, "note-window-1"), OwnedHandles<int>::Access::Unknown);
  EXPECT_EQ(h.access(a, "main"), OwnedHandles<int>::Access::Ok);
  EXPECT_EQ(h.access(d, "note-window-10"), OwnedHandles<int>::Access::Ok);
}

TEST(ContextMenuHandles, CapsMenusPerWindow) {
  OwnedHandles<int> h;
  std::optional<uint64_t> first;
  for (size_t i = 0; i < kMaxMenusPerWindow; ++i) {
    auto added = h.add("main", static_cast<int>(i));
    ASSERT_TRUE(added.has_value()) << i;
    // Keeps one handle so that a place can be freed later, once the window is full.
    if (!first) first = added;
  }
  // A full window gets an empty result, and no older menu is pushed out: the first handle can
  // still be taken below.
  EXPECT_EQ(h.add("main", -1), std::nullopt);
  // Other windows keep their own room, and a release makes room again.
  EXPECT_TRUE(h.add("quick-memo", 0).has_value());
  ASSERT_TRUE(h.take(*first, "main").has_value());
  EXPECT_TRUE(h.add("main", -1).has_value());
}

}  // namespace
