#pragma once
// Window placement arithmetic without GTK: the main window's saved geometry fitted onto a monitor,
// the quick-memo window dropped under the tray point, note windows cascaded from their opener, and
// the small settings files they are kept in. The GTK side only reads monitors and windows into
// these types and applies the answers.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::windows {

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  // Left and top edges inside, right and bottom edges outside.
  bool contains(double px, double py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

// A connected monitor, in physical pixels, with its scale factor.
struct Monitor {
  Rect frame;
  Rect work;
  double scale = 1.0;
  bool primary = false;
};

struct IPoint {
  std::int32_t x = 0, y = 0;
  bool operator==(const IPoint&) const = default;
};

// A scale factor that is not finite and greater than 0 counts as 1.
double sane_scale(double s);
// Nearest integer, halves away from zero, saturated into 32 bits; NaN gives 0.
std::int32_t round_to_i32(double v);
// `v` clamped between `origin` and the larger of (origin + extent - size) and origin.
double clamp_into(double v, double origin, double extent, double size);

// ---- main window ----

// Outer (frame) top-left corner and inner (content) size, in logical units.
struct Geometry {
  double x = 0, y = 0, width = 0, height = 0;
  bool valid() const;
  bool operator==(const Geometry&) const = default;
};

std::optional<Geometry> parse_geometry(std::string_view json);  // nullopt: missing, malformed or invalid
std::string geometry_json(const Geometry& g);                   // {"x":..,"y":..,"width":..,"height":..}

// The saved geometry fitted onto the monitor holding its top-left corner (else the primary, else the
// first); nullopt when there is nothing to apply. Monitors are in physical pixels.
std::optional<Geometry> fit_geometry(const Geometry& saved, const std::vector<Monitor>& monitors, double min_width,
                                     double min_height);
// A window's physical outer position and inner size as a geometry; nullopt when not valid.
std::optional<Geometry> geometry_from_physical(double x, double y, double width, double height, double scale);

// The remembered geometry and whether it changed since it was last written.
class GeometryState {
 public:
  void load(const Geometry& g);  // dirty untouched
  void store(const Geometry& g);
  // The geometry to write when dirty (and clears dirty); nullopt otherwise.
  std::optional<Geometry> take_dirty();
  std::optional<Geometry> current() const;
  bool dirty() const;

 private:
  mutable std::mutex mu_;
  std::optional<Geometry> geometry_;
  bool dirty_ = false;
};

// ---- quick-memo window ----

std::optional<IPoint> parse_stored_position(std::string_view json);
std::string stored_position_json(IPoint p);

// Centred under the icon, `gap` below it, kept inside the work area.
IPoint place_under_tray(const Rect& icon, const Rect& work, double window_width, double window_height, double gap);

// Where the user dragged the window, and where the shell itself last put it.
class QuickMemoPlacement {
 public:
  void load(IPoint p);
  // A move reported by the window: the user's, unless it is the position the shell applied.
  void note_moved(IPoint p);
  void applied(IPoint p);
  std::optional<IPoint> user() const;
  std::optional<IPoint> take_dirty();

 private:
  mutable std::mutex mu_;
  std::optional<IPoint> user_;
  std::optional<IPoint> applied_;
  bool dirty_ = false;
};

// Everything in physical pixels. `icon` is the tray icon's rectangle (on Linux a zero-size one at the
// pointer); `window_size` the window's outer size at `window_scale`. nullopt: leave the window as it is.
struct QuickMemoScene {
  std::vector<Monitor> monitors;
  std::optional<IPoint> user;
  std::optional<Rect> icon;
  std::optional<std::pair<double, double>> window_size;
  double window_scale = 1.0;
};
std::optional<IPoint> quick_memo_position(const QuickMemoScene& scene);

// ---- note windows ----

inline constexpr const char* kNoteWindowPrefix = "note-window-";
inline constexpr int kNoteWindowWidth = 1014, kNoteWindowHeight = 722;
inline constexpr int kNoteWindowMinWidth = 420, kNoteWindowMinHeight = 380;

// The uid of a memo name ("memos/<uid>" or the bare uid); nullopt when it breaks the grammar.
std::optional<std::string> note_uid(std::string_view name);
bool is_note_window_label(std::string_view label);

// What the window manager adds around a window's content (title bar, borders), in physical pixels.
struct Decoration {
  double width = 0, height = 0;
};

// Where a new note window goes, in logical units: outer (frame) top-left corner and inner size.
struct NoteWindowPlacement {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const NoteWindowPlacement&) const = default;
};

// A new note window: `k` steps of 36 by 34 points (rounded in physical pixels) from `base` (the opener's
// outer position, physical; the work-area origin when unknown), kept inside the work area of `monitor`.
// `existing` is the number of note windows before this one. The whole window, decoration included, stays
// in the work area: a work area too small for 1014 by 722 points shrinks it, never below its minimum size.
std::optional<NoteWindowPlacement> cascade_placement(const std::optional<Monitor>& monitor, std::optional<IPoint> base,
                                                     std::uint64_t existing, Decoration decoration = {});

// ---- settings files ----

// The file's text, or nullopt when it cannot be read.
std::optional<std::string> read_settings_file(const std::string& dir, const std::string& name);
// Writes through "<name>.staging" and a rename; the step's error text ("create_dir_all: ...") on failure.
std::optional<std::string> write_settings_file(const std::string& dir, const std::string& name, const std::string& bytes);

}  // namespace qv::windows
