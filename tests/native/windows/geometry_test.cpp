// The main window's geometry: reading the file, fitting onto the connected monitors, remembering
// what the window reports, and writing the settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "windows/geometry.h"

using namespace qv::windows;

namespace {

Monitor monitor(Rect frame, Rect work, double scale = 1.0, bool primary = false) { return {frame, work, scale, primary}; }

// Key order and spacing don't matter, but all four values must be numbers and both sizes above
// zero. Text cut off before the closing brace is refused as a whole, even though its last number
// could be read.
TEST(GeometryFile, ParsesOnlyCompleteValidObjects) {
  struct Case {
    const char* text;
    std::optional<Geometry> want;
  };
  const Case cases[] = {
      {R"({"x":10,"y":-20.5,"width":1200,"height":800})", Geometry{10, -20.5, 1200, 800}},
      {R"({ "height": 800, "width": 1200, "y": 0, "x": 0 })", Geometry{0, 0, 1200, 800}},
      {R"({"x":10,"y":20,"width":1200})", std::nullopt},
      {R"({"x":10,"y":20,"width":0,"height":800})", std::nullopt},
      {R"({"x":10,"y":20,"width":1200,"height":-1})", std::nullopt},
      {R"({"x":"10","y":20,"width":1200,"height":800})", std::nullopt},
      {R"({"x":10,"y":20,"width":1200,"height":8)", std::nullopt},
      {R"([10,20,1200,800])", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_geometry(c.text), c.want) << c.text;
}

TEST(GeometryFile, WritesKeysInOrderWithoutWhitespace) {
  Geometry g{12.5, -3, 1200, 800};
  // Whole numbers are written with a decimal part, so -3 becomes -3.0, and reading the text back
  // must give an equal geometry.
  EXPECT_EQ(geometry_json(g), R"({"x":12.5,"y":-3.0,"width":1200.0,"height":800.0})");
  EXPECT_EQ(parse_geometry(geometry_json(g)), g);
}

// The saved position picks the monitor, then size and position are limited to that monitor's work
// area. Saved values are in points, while monitor rectangles are in physical pixels.
TEST(GeometryFit, PlacesOntoAMonitorsWorkArea) {
  const Monitor left = monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1, true);
  const Monitor right = monitor({1920, 0, 1280, 1024}, {1920, 0, 1280, 1024});
  struct Case {
    const char* name;
    Geometry saved;
    std::vector<Monitor> monitors;
    std::optional<Geometry> want;
  };
  // The right and bottom edges of a frame lie outside it, so x 1920 belongs to the next monitor.
  // In the bottom edge case the primary's work area is 1040 high, so y becomes 1040 - 800 = 240
  // while x 100 still fits. With scale 2, the work area 0, 64, 3840, 2096 becomes 0, 32, 1920,
  // 1048 in points; x is then limited to 1920 - 1200 = 720 and y to 32 + 1048 - 800 = 280.
  const Case cases[] = {
      {"inside: unchanged", {100, 100, 1200, 800}, {left, right}, Geometry{100, 100, 1200, 800}},
      {"on the right edge: the next monitor", {1920, 0, 1000, 900}, {left, right}, Geometry{1920, 0, 1000, 900}},
      {"on the bottom edge: not inside, so the primary's work area", {100, 1080, 1200, 800}, {left},
       Geometry{100, 240, 1200, 800}},
      {"on no monitor: the primary, even when listed second", {5000, 3000, 1200, 800}, {right, left},
       Geometry{720, 240, 1200, 800}},
      {"on no monitor and no primary: the first listed", {-5000, 0, 1000, 800},
       {monitor({1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}), monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040})},
       Geometry{1920, 0, 1000, 800}},
      {"smaller than the minimum: raised to 900 by 800", {100, 100, 700, 600}, {left}, Geometry{100, 100, 900, 800}},
      {"larger than the work area: the work area, below the minimum", {0, 0, 3000, 2000},
       {monitor({0, 0, 1280, 720}, {0, 20, 1280, 700}, 1, true)}, Geometry{0, 20, 1280, 700}},
      {"scale 2: physical pixels become points", {1000, 500, 1200, 800},
       {monitor({0, 0, 3840, 2160}, {0, 64, 3840, 2096}, 2, true)}, Geometry{720, 280, 1200, 800}},
      {"a broken scale counts as 1", {10, 10, 1000, 900}, {monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 0)},
       Geometry{10, 10, 1000, 900}},
      {"no monitor: nothing to apply", {10, 10, 1000, 900}, {}, std::nullopt},
      {"an invalid geometry: nothing to apply", {10, 10, 0, 900}, {left}, std::nullopt},
  };
  // 900 and 800 are the minimum width and height. They give way when the work area is smaller, as
  // in the 1280 by 700 case.
  for (const auto& c : cases) EXPECT_EQ(fit_geometry(c.saved, c.monitors, 900, 800), c.want) << c.name;
}

TEST(GeometryRemember, DividesPhysicalValuesByTheScale) {
  EXPECT_EQ(geometry_from_physical(200, 100, 2400, 1600, 2), (Geometry{100, 50, 1200, 800}));
  EXPECT_EQ(geometry_from_physical(200, 100, 2400, 1600, 0), (Geometry{200, 100, 2400, 1600}));
  // NaN makes every ordered comparison false, so a test for zero or less alone would let it
  // through. It has to count as 1, just like zero.
  EXPECT_EQ(geometry_from_physical(200, 100, 2400, 1600, std::nan("")), (Geometry{200, 100, 2400, 1600}));
  EXPECT_EQ(geometry_from_physical(200, 100, 0, 1600, 1), std::nullopt);
}

// Loading sets the value without marking it dirty, and storing an equal value changes nothing.
// Taking the dirty value clears the mark, so a second take is empty.
TEST(GeometryState, DirtyOnlyWhenAValueChanged) {
  GeometryState s;
  s.load({0, 0, 1200, 800});
  EXPECT_FALSE(s.dirty());
  s.store({0, 0, 1200, 800});
  EXPECT_EQ(s.take_dirty(), std::nullopt);
  // Moved and moved back: still written once at exit.
  s.store({50, 0, 1200, 800});
  s.store({0, 0, 1200, 800});
  EXPECT_EQ(s.take_dirty(), (Geometry{0, 0, 1200, 800}));
  EXPECT_EQ(s.take_dirty(), std::nullopt);
  // Taking the value for writing doesn't remove it from the state.
  EXPECT_EQ(s.current(), (Geometry{0, 0, 1200, 800}));
}

// Each test gets its own directory, so files and obstacles left by one can't affect another.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-settings-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(SettingsFileTest, WritesThroughAStagingFileIntoNewDirectories) {
  std::string dir = dir_ + "/a/b";
  // An empty result means success; otherwise it holds the error text. The directories a and b
  // don't exist yet, so the write has to create both.
  EXPECT_EQ(write_settings_file(dir, "main-window-geometry.json", "{\"x\":1}"), std::nullopt);
  EXPECT_EQ(read_settings_file(dir, "main-window-geometry.json"), "{\"x\":1}");
  EXPECT_FALSE(std::filesystem::exists(dir + "/main-window-geometry.json.staging"));
  // The second text is shorter than the first, so leftover bytes would show if the old file
  // weren't replaced completely.
  EXPECT_EQ(write_settings_file(dir, "main-window-geometry.json", "{}"), std::nullopt);
  EXPECT_EQ(read_settings_file(dir, "main-window-geometry.json"), "{}");
  EXPECT_EQ(read_settings_file(dir, "missing.json"), std::nullopt);
}

// Each failure is provoked by a file or directory standing in the way, not by permissions, so the
// test also holds when run as root.
TEST_F(SettingsFileTest, NamesTheStepThatFailed) {
  // A regular file where a parent directory is needed makes directory creation fail.
  std::ofstream(dir_ + "/file") << "x";
  auto e = write_settings_file(dir_ + "/file/sub", "p.json", "{}");
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->starts_with("create_dir_all: ")) << *e;
  // A file can't be renamed onto a directory, so staging succeeds and only the last step fails.
  std::filesystem::create_directory(dir_ + "/p.json");
  std::filesystem::create_directory(dir_ + "/p.json/inside");
  e = write_settings_file(dir_, "p.json", "{}");
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->starts_with("rename: ")) << *e;
  // With a directory under the staging name, the staging file can't be opened for writing.
  std::filesystem::create_directory(dir_ + "/q.json.staging");
  e = write_settings_file(dir_, "q.json", "{}");
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->starts_with("write staging: ")) << *e;
}

}  // namespace
