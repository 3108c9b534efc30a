/*
 * Converts between saved JSON, physical pixels and logical units, and works out where the main,
 * quick-memo and note windows go. Placement functions choose a monitor, bring sizes to one unit
 * and finish in clamp_into, which keeps a window's top-left corner in the work area. GeometryState
 * and QuickMemoPlacement hold the latest values behind a mutex with a dirty flag: load fills them
 * without marking a change, later updates set the flag, and take_dirty hands the value out once
 * for writing. Parsers and placement functions answer nullopt when input is unusable, so callers
 * leave things as they are.
 */
#include "windows/geometry.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "registry/json.h"

namespace qv::windows {

namespace {

// The limits are held as 64-bit values so that range checks on wider numbers compare without
// narrowing first.
constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();

std::int32_t saturate(std::int64_t v) { return static_cast<std::int32_t>(std::clamp(v, kI32Min, kI32Max)); }

std::string number_text(double v) {
  Json j = v;
  return j.dump();
}

}  // namespace

double sane_scale(double s) { return std::isfinite(s) && s > 0 ? s : 1.0; }

// The limit tests come before the cast because converting an out-of-range double to an integer is
// undefined. They also catch both infinities, and NaN is dealt with first because it would fail
// every comparison.
std::int32_t round_to_i32(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);  // halves away from zero
  if (r <= static_cast<double>(kI32Min)) return static_cast<std::int32_t>(kI32Min);
  if (r >= static_cast<double>(kI32Max)) return static_cast<std::int32_t>(kI32Max);
  return static_cast<std::int32_t>(r);
}

double clamp_into(double v, double origin, double extent, double size) {
  // std::clamp needs its upper bound to be no lower than its lower one. A window of 1000 in an
  // extent of 800 from origin 0 would give -200, so the bound becomes 0 and the window sits at the
  // origin, overflowing right or down.
  double upper = std::max(origin + extent - size, origin);
  return std::clamp(v, origin, upper);
}

// ---- main window ----

bool Geometry::valid() const {
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0;
}

std::optional<Geometry> parse_geometry(std::string_view text) {
  // With exceptions turned off, malformed or empty text yields a discarded value, which the object
  // test then rejects.
  Json j = Json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  double v[4];
  const char* keys[4] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    auto it = j.find(keys[i]);
    if (it == j.end() || !it->is_number()) return std::nullopt;
    v[i] = it->get<double>();
  }
  Geometry g{v[0], v[1], v[2], v[3]};
  if (!g.valid()) return std::nullopt;
  return g;
}

std::string geometry_json(const Geometry& g) {
  return "{\"x\":" + number_text(g.x) + ",\"y\":" + number_text(g.y) + ",\"width\":" + number_text(g.width) +
         ",\"height\":" + number_text(g.height) + "}";
}

std::optional<Geometry> fit_geometry(const Geometry& saved, const std::vector<Monitor>& monitors, double min_width,
                                     double min_height) {
  // The emptiness test also guards the logical.front() fallback further down.
  if (!saved.valid() || monitors.empty()) return std::nullopt;
  struct Logical {
    Rect frame, work;
    bool primary;
  };
  std::vector<Logical> logical;
  for (const Monitor& m : monitors) {
    // Each monitor is divided by its own scale, because the saved geometry is logical: a 3840 by
    // 2160 frame at scale 2 is compared as 1920 by 1080.
    double s = sane_scale(m.scale);
    logical.push_back({{m.frame.x / s, m.frame.y / s, m.frame.width / s, m.frame.height / s},
                       {m.work.x / s, m.work.y / s, m.work.width / s, m.work.height / s},
                       m.primary});
  }
  // Points into the vector, so nothing may be added to it from here on.
  const Logical* target = nullptr;
  for (const auto& m : logical)
    if (m.frame.contains(saved.x, saved.y)) {
      target = &m;
      break;
    }
  if (!target)
    for (const auto& m : logical)
      if (m.primary) {
        target = &m;
        break;
      }
  if (!target) target = &logical.front();

  const Rect& work = target->work;
  // The minimum yields to the work area, so the result never exceeds the extent. With a minimum of
  // 900, a saved 500 becomes 900 on an extent of 1920, but 800 on an extent of 800.
  auto size_on = [](double saved_size, double extent, double minimum) {
    extent = std::max(extent, 0.0);
    double lower = std::min(minimum, extent);
    return std::min(std::max(saved_size, lower), extent);
  };
  Geometry fitted;
  fitted.width = size_on(saved.width, work.width, min_width);
  fitted.height = size_on(saved.height, work.height, min_height);
  // Clamping uses the fitted size, so sizes must be settled first. A saved x of 1800 with a width
  // of 1000 on a work area from 0 to 1920 moves to 920.
  fitted.x = clamp_into(saved.x, work.x, work.width, fitted.width);
  fitted.y = clamp_into(saved.y, work.y, work.height, fitted.height);
  return fitted;
}

std::optional<Geometry> geometry_from_physical(double x, double y, double width, double height, double scale) {
  double s = sane_scale(scale);
  Geometry g{x / s, y / s, width / s, height / s};
  if (!g.valid()) return std::nullopt;
  return g;
}

void GeometryState::load(const Geometry& g) {
  std::lock_guard lock(mu_);
  geometry_ = g;
}

void GeometryState::store(const Geometry& g) {
  std::lock_guard lock(mu_);
  // An equal geometry leaves the flag as it was, so repeated reports of the same position cause no
  // extra write and do not cancel a pending one.
  if (geometry_ && *geometry_ == g) return;
  geometry_ = g;
  dirty_ = true;
}

// Test, clear and copy happen under one lock, so a store that comes just afterwards sets the flag
// again and is not lost.
std::optional<Geometry> GeometryState::take_dirty() {
  std::lock_guard lock(mu_);
  if (!dirty_) return std::nullopt;
  dirty_ = false;
  return geometry_;
}

std::optional<Geometry> GeometryState::current() const {
  std::lock_guard lock(mu_);
  return geometry_;
}

bool GeometryState::dirty() const {
  std::lock_guard lock(mu_);
  return dirty_;
}

// ---- quick-memo window ----

std::optional<IPoint> parse_stored_position(std::string_view text) {
  Json j = Json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  std::int32_t v[2];
  const char* keys[2] = {"x", "y"};
  for (int i = 0; i < 2; ++i) {
    auto it = j.find(keys[i]);
    // Stricter than parse_geometry: a fractional number such as 10.5 is refused, and so is 10.0,
    // because it is stored as a float.
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    // Unsigned values are checked in their own type, since a very large one read as signed could
    // turn negative and pass. 3000000000 is above 2147483647 and gives nullopt.
    if (it->is_number_unsigned()) {
      auto u = it->get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(kI32Max)) return std::nullopt;
      v[i] = static_cast<std::int32_t>(u);
    } else {
      auto n = it->get<std::int64_t>();
      if (n < kI32Min || n > kI32Max) return std::nullopt;
      v[i] = static_cast<std::int32_t>(n);
    }
  }
  return IPoint{v[0], v[1]};
}

std::string stored_position_json(IPoint p) {
  return "{\"x\":" + std::to_string(p.x) + ",\"y\":" + std::to_string(p.y) + "}";
}

IPoint place_under_tray(const Rect& icon, const Rect& work, double window_width, double window_height, double gap) {
  // An icon at x 1000, y 0, sized 24 by 24, with a window 400 wide and a gap of 8, gives x = 1000
  // + 12 - 200 = 812 and y = 32 before clamping.
  double x = icon.x + icon.width / 2 - window_width / 2;
  double y = icon.y + icon.height + gap;
  return {round_to_i32(clamp_into(x, work.x, work.width, window_width)),
          round_to_i32(clamp_into(y, work.y, work.height, window_height))};
}

void QuickMemoPlacement::load(IPoint p) {
  std::lock_guard lock(mu_);
  user_ = p;
}

void QuickMemoPlacement::note_moved(IPoint p) {
  std::lock_guard lock(mu_);
  // applied_ is kept after a match, so several reports of the same placement are all ignored. The
  // shell's position must be recorded through applied() before the report arrives, or it is taken
  // for the user's.
  if (applied_ && *applied_ == p) return;  // our own placement coming back
  user_ = p;
  dirty_ = true;
}

void QuickMemoPlacement::applied(IPoint p) {
  std::lock_guard lock(mu_);
  applied_ = p;
}

std::optional<IPoint> QuickMemoPlacement::user() const {
  std::lock_guard lock(mu_);
  return user_;
}

std::optional<IPoint> QuickMemoPlacement::take_dirty() {
  std::lock_guard lock(mu_);
  if (!dirty_) return std::nullopt;
  dirty_ = false;
  return user_;
}

std::optional<IPoint> quick_memo_position(const QuickMemoScene& scene) {
  // The user's position wins while some monitor still contains it, and is returned unclamped. If
  // that monitor is gone, the icon decides instead.
  if (scene.user)
    for (const Monitor& m : scene.monitors)
      if (m.frame.contains(scene.user->x, scene.user->y)) return scene.user;
  if (!scene.icon) return std::nullopt;
  const Rect& icon = *scene.icon;
  const Monitor* target = nullptr;
  for (const Monitor& m : scene.monitors)
    if (m.frame.contains(icon.x, icon.y)) {
      target = &m;
      break;
    }
  if (!target)
    for (const Monitor& m : scene.monitors)
      if (m.primary) {
        target = &m;
        break;
      }
  // Unlike fit_geometry there is no fallback to the first monitor: with no monitor under the icon
  // and no primary, the window is left alone.
  if (!target || !scene.window_size) return std::nullopt;
  auto [w, h] = *scene.window_size;
  double monitor_scale = sane_scale(target->scale);
  // Brings the size to the target monitor's scale: 400 pixels at window scale 1 become 800 on a
  // monitor at scale 2. A scale of 0 or less skips this, which also avoids dividing by zero.
  if (scene.window_scale > 0) {
    w = w / scene.window_scale * monitor_scale;
    h = h / scene.window_scale * monitor_scale;
  }
  return place_under_tray(icon, target->work, w, h, 8 * monitor_scale);
}

// ---- note windows ----

std::optional<std::string> note_uid(std::string_view name) {
  // The prefix goes first, so the limit of 32 applies to the uid alone. Hyphens are accepted
  // inside it but not at either end: "memos/a-b" gives "a-b", while "a-" gives nullopt.
  if (name.starts_with("memos/")) name.remove_prefix(6);
  if (name.empty() || name.size() > 32) return std::nullopt;
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!alnum(name.front()) || !alnum(name.back())) return std::nullopt;
  for (char c : name)
    if (!alnum(c) && c != '-') return std::nullopt;
  return std::string(name);
}

// 12 is the length of kNoteWindowPrefix, so the bare prefix with no uid after it is refused. Both
// must change together.
bool is_note_window_label(std::string_view label) { return label.size() > 12 && label.starts_with(kNoteWindowPrefix); }

std::optional<NoteWindowPlacement> cascade_placement(const std::optional<Monitor>& monitor, std::optional<IPoint> base,
                                                     std::uint64_t existing, Decoration decoration) {
  if (!monitor) return std::nullopt;
  double s = sane_scale(monitor->scale);
  // The first window already stands one step away from its base. The count is capped before the 1
  // is added, so k stays within 32 bits.
  std::int64_t k = static_cast<std::int64_t>(std::min<std::uint64_t>(existing, kI32Max - 1)) + 1;
  const Rect& work = monitor->work;
  IPoint from = base ? *base : IPoint{round_to_i32(work.x), round_to_i32(work.y)};
  // At scale 1.5 a step is 54 by 51 pixels, so with two windows already open k is 3 and the offset
  // is 162 by 153.
  std::int64_t step_x = round_to_i32(36 * s), step_y = round_to_i32(34 * s);
  // Both factors fit in 32 bits, so the 64-bit product cannot overflow; it is saturated before the
  // base is added and the sum is saturated again.
  std::int32_t cx = saturate(from.x + static_cast<std::int64_t>(saturate(k * step_x)));
  std::int32_t cy = saturate(from.y + static_cast<std::int64_t>(saturate(k * step_y)));
  // The frame counts: a title bar pushed below the work area's bottom edge is a window partly off screen.
  double deco_w = std::isfinite(decoration.width) ? std::max(decoration.width, 0.0) : 0.0;
  double deco_h = std::isfinite(decoration.height) ? std::max(decoration.height, 0.0) : 0.0;
  // The minimum is applied last and so beats the available room. At scale 1 a wanted height of 722
  // with room for 663 gives 663, but with room for 300 it gives the minimum, 380.
  auto fit = [](double wanted, double minimum, double room) { return std::max(std::min(wanted, std::floor(room)), minimum); };
  double w = fit(round_to_i32(kNoteWindowWidth * s), round_to_i32(kNoteWindowMinWidth * s), work.width - deco_w);
  double h = fit(round_to_i32(kNoteWindowHeight * s), round_to_i32(kNoteWindowMinHeight * s), work.height - deco_h);
  // The decoration is added to the size here because x and y place the outer frame, while w and h
  // describe only the content.
  double x = clamp_into(cx, work.x, work.width, w + deco_w);
  double y = clamp_into(cy, work.y, work.height, h + deco_h);
  return NoteWindowPlacement{x / s, y / s, w / s, h / s};
}

// ---- settings files ----

std::optional<std::string> read_settings_file(const std::string& dir, const std::string& name) {
  std::ifstream in(dir + "/" + name, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return std::nullopt;
  return text;
}

// The result is inverted from the usual: nullopt means success and a string is the error. The
// staging file sits beside the target, so the rename stays within one directory.
std::optional<std::string> write_settings_file(const std::string& dir, const std::string& name, const std::string& bytes) {
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return "create_dir_all: " + std::string(std::strerror(errno));
  std::string path = dir + "/" + name, staging = path + ".staging";
  FILE* f = std::fopen(staging.c_str(), "wb");
  if (!f) return "write staging: " + std::string(std::strerror(errno));
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Saved at once because fclose may overwrite errno.
  int err = errno;
  // Closing flushes buffered bytes, so a full disk may show up only here. fclose runs even after a
  // short write, but then the earlier error is the one kept.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) return "write staging: " + std::string(std::strerror(err));
  // Reached only after a complete write and close, so an earlier failure leaves the existing file
  // as it was.
  if (std::rename(staging.c_str(), path.c_str()) != 0) return "rename: " + std::string(std::strerror(errno));
  return std::nullopt;
}

}  // namespace qv::windows
