// The quick-memo window under the tray point and its remembered drag position; note-window uids and
// their cascade.
#include <gtest/gtest.h>

#include <cmath>

#include "windows/geometry.h"

using namespace qv::windows;

namespace {

TEST(PlaceUnderTray, CentresBelowTheIconInsideTheWorkArea) {
  const Rect work{0, 0, 1920, 1040};
  struct Case {
    const char* name;
    Rect icon;
    Rect work;
    double w, h, gap;
    IPoint want;
  };
  const Case cases[] = {
      {"centred, gap below", {1000, 0, 20, 24}, work, 480, 360, 8, {770, 32}},
      {"near the right edge: pushed left", {1900, 0, 20, 24}, work, 480, 360, 8, {1440, 32}},
      {"near the left edge: pushed right", {10, 0, 0, 0}, work, 480, 360, 8, {0, 8}},
      {"near the bottom: pushed up", {1000, 1000, 0, 0}, work, 480, 360, 8, {760, 680}},
      {"window wider than the work area: its origin", {500, 0, 0, 0}, {100, 50, 300, 200}, 480, 360, 8, {100, 50}},
      {"halves away from zero", {1000.5, 0, 0, 0}, work, 480, 360, 8, {761, 8}},
  };
  for (const auto& c : cases) EXPECT_EQ(place_under_tray(c.icon, c.work, c.w, c.h, c.gap), c.want) << c.name;
}

TEST(QuickMemoPosition, DragPositionWinsWhileOnAMonitor) {
  const Monitor hidpi{{0, 0, 3840, 2160}, {0, 0, 3840, 2080}, 2, true};
  QuickMemoScene scene;
  scene.monitors = {hidpi};
  scene.icon = Rect{2000, 10, 0, 0};
  scene.window_size = {{960, 720}};
  scene.window_scale = 2;
  // First show, no file: 8 points (16 pixels at scale 2) below the pointer, centred.
  EXPECT_EQ(quick_memo_position(scene), (IPoint{1520, 26}));
  // The window's own scale differs from the monitor's: its size is taken to the monitor's.
  scene.window_scale = 1;
  scene.window_size = {{480, 360}};
  EXPECT_EQ(quick_memo_position(scene), (IPoint{1520, 26}));

  scene.user = IPoint{300, 400};
  EXPECT_EQ(quick_memo_position(scene), (IPoint{300, 400}));
  // A monitor was unplugged: the drag position is on none, so under the pointer again.
  scene.user = IPoint{5000, 400};
  EXPECT_EQ(quick_memo_position(scene), (IPoint{1520, 26}));
  // The pointer on no monitor: the primary's work area.
  scene.icon = Rect{9000, 9000, 0, 0};
  EXPECT_EQ(quick_memo_position(scene), (IPoint{2880, 1360}));
  // Missing pieces leave the window where it is.
  scene.icon.reset();
  EXPECT_EQ(quick_memo_position(scene), std::nullopt);
  scene.icon = Rect{2000, 10, 0, 0};
  scene.window_size.reset();
  EXPECT_EQ(quick_memo_position(scene), std::nullopt);
  scene.monitors = {};
  scene.window_size = {{480, 360}};
  EXPECT_EQ(quick_memo_position(scene), std::nullopt);
}

TEST(QuickMemoPlacement, OwnMovesAreIgnoredUserMovesAreDirty) {
  QuickMemoPlacement p;
  p.load({10, 20});
  EXPECT_EQ(p.take_dirty(), std::nullopt);
  p.applied({100, 200});
  p.note_moved({100, 200});  // the shell's own placement coming back
  EXPECT_EQ(p.user(), (IPoint{10, 20}));
  EXPECT_EQ(p.take_dirty(), std::nullopt);
  p.note_moved({150, 220});
  EXPECT_EQ(p.user(), (IPoint{150, 220}));
  EXPECT_EQ(p.take_dirty(), (IPoint{150, 220}));
  EXPECT_EQ(p.take_dirty(), std::nullopt);  // written once per change
}

TEST(QuickMemoPlacement, StoredPositionFile) {
  EXPECT_EQ(stored_position_json({-5, 1200}), R"({"x":-5,"y":1200})");
  struct Case {
    const char* text;
    std::optional<IPoint> want;
  };
  const Case cases[] = {
      {R"({"x":-5,"y":1200})", IPoint{-5, 1200}},
      {R"({"x":2147483647,"y":-2147483648})", IPoint{2147483647, -2147483648}},
      {R"({"x":2147483648,"y":0})", std::nullopt},
      {R"({"x":1.5,"y":0})", std::nullopt},
      {R"({"x":1})", std::nullopt},
      {R"(not json)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_stored_position(c.text), c.want) << c.text;
}

TEST(NoteWindowUid, FollowsTheGrammar) {
  struct Case {
    std::string name;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"memos/abc-123", "abc-123"},
      {"abc-123", "abc-123"},
      {"memos/A", "A"},
      {"", std::nullopt},
      {"memos/", std::nullopt},
      {"-a", std::nullopt},
      {"a-", std::nullopt},
      {"a_b", std::nullopt},
      {"a b", std::nullopt},
      {"caf\xc3\xa9", std::nullopt},
      {"memos/memos/a", std::nullopt},
      {std::string(32, 'a'), std::string(32, 'a')},
      {std::string(33, 'a'), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(note_uid(c.name), c.want) << c.name;
  EXPECT_TRUE(is_note_window_label("note-window-a"));
  EXPECT_FALSE(is_note_window_label("note-window-"));
  EXPECT_FALSE(is_note_window_label("main"));
}

// The position part of a placement.
std::optional<std::pair<double, double>> cascade_position(const std::optional<Monitor>& monitor, std::optional<IPoint> base,
                                                          std::uint64_t existing) {
  auto p = cascade_placement(monitor, base, existing);
  if (!p) return std::nullopt;
  return std::pair{p->x, p->y};
}

TEST(NoteWindowCascade, StepsFromTheOpenerAndStaysInTheWorkArea) {
  const Monitor hidpi{{0, 0, 3840, 2160}, {0, 0, 3840, 2080}, 2, true};
  using P = std::pair<double, double>;
  // Scale 2: +72,+68 physical from the opener = +36,+34 points; the second another 36,34 points.
  EXPECT_EQ(cascade_position(hidpi, IPoint{200, 100}, 0), (P{136, 84}));
  EXPECT_EQ(cascade_position(hidpi, IPoint{200, 100}, 1), (P{172, 118}));
  // Near the right and bottom edges the window is pushed back inside (1014 by 722 points).
  EXPECT_EQ(cascade_position(hidpi, IPoint{3700, 2000}, 0), (P{(3840 - 2028) / 2.0, (2080 - 1444) / 2.0}));
  // Unknown opener position: from the work-area origin.
  const Monitor plain{{0, 0, 1920, 1080}, {0, 30, 1920, 1050}, 1, true};
  EXPECT_EQ(cascade_position(plain, std::nullopt, 2), (P{108, 30 + 102}));
  // A broken scale counts as 1.
  const Monitor broken{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, -1, true};
  EXPECT_EQ(cascade_position(broken, IPoint{0, 0}, 0), (P{36, 34}));
  EXPECT_EQ(cascade_position(std::nullopt, IPoint{0, 0}, 0), std::nullopt);
  // Saturating arithmetic at the far end.
  EXPECT_EQ(cascade_position(plain, IPoint{2147483600, 0}, 4000000000u), (P{1920 - 1014, 1050 - 722 + 30}));
}

TEST(NoteWindowCascade, TheWholeFrameFitsTheWorkArea) {
  using NP = NoteWindowPlacement;
  const Monitor fullhd{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1, true};
  // 1366 by 768 with a 32-pixel panel at the bottom: 722 points and a title bar do not fit.
  const Monitor laptop{{0, 0, 1366, 768}, {0, 0, 1366, 736}, 1, true};
  const Monitor hidpi{{1920, 0, 2732, 1536}, {1920, 0, 2732, 1472}, 2, false};
  const Monitor tiny{{0, 0, 400, 300}, {0, 0, 400, 300}, 1, true};
  const Decoration title_bar{2, 38};
  struct Case {
    const char* name;
    Monitor monitor;
    std::optional<IPoint> base;
    Decoration decoration;
    NP want;
  };
  const Case cases[] = {
      {"room to spare: the frame changes nothing", fullhd, IPoint{100, 100}, title_bar, {136, 134, 1014, 722}},
      {"near the bottom: the title bar stays above the edge", fullhd, IPoint{100, 400}, title_bar,
       {136, 1040 - 722 - 38, 1014, 722}},
      {"near the right: the border stays inside", fullhd, IPoint{1000, 100}, title_bar, {1920 - 1014 - 2, 134, 1014, 722}},
      {"work area lower than the window: shrunk to fit, at its top", laptop, IPoint{0, 0}, title_bar,
       {36, 0, 1014, 736 - 38}},
      {"scale 2: frame and size in physical pixels", hidpi, IPoint{1920, 1000}, {4, 76},
       {(1920 + 72) / 2.0, 0, 1014, (1472 - 76) / 2.0}},
      {"below the minimum size: kept at the minimum, at the origin", tiny, IPoint{0, 0}, title_bar, {0, 0, 420, 380}},
      {"a nonsense frame counts as none", fullhd, IPoint{100, 400}, {-5, std::nan("")}, {136, 1040 - 722, 1014, 722}},
  };
  for (const auto& c : cases) EXPECT_EQ(cascade_placement(c.monitor, c.base, 0, c.decoration), c.want) << c.name;
}

}  // namespace
