// Recognition on pictures rendered here with pango-view (Noto Sans CJK) and put together with ImageMagick
// at known places: two English and two Chinese lines on a white page, the same page as JPEG and with
// noise, a blank page; the bad inputs; two calls at once; and no file left in the temporary directory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/ocr_plugin.h"
#include "lib/ocr_engine.h"
#include "config/acl.h"
#include "registry/registry.h"
#include "services/base64.h"

namespace qv::ocr {
namespace {

namespace fs = std::filesystem;

// A text line as put on the page: x and y are chosen by the fixture, w and h are measured from the
// rendered picture.
struct Placed {
  std::string text;
  int x, y, w, h;  // in page pixels
};

constexpr int kPageW = 1400;
constexpr int kPageH = 900;

// Returns the command's standard output. A non-zero exit status is recorded as a test failure
// naming the command, but the caller goes on.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << cmd;
  return out;
}

// Keeps the shell from splitting or expanding the text. It holds only for text without a single
// quote of its own.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::vector<uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string base64_of(const fs::path& p) {
  auto bytes = read_file(p);
  return b64::encode(bytes.data(), bytes.size());
}

class OcrEngine : public ::testing::Test {
 protected:
  // Filled once by SetUpTestSuite and then only read by the tests, since rendering the pictures
  // for each test would be slow.
  static inline fs::path dir;
  static inline std::vector<Placed> placed;

  static void SetUpTestSuite() {
    // One thread per recognition: OpenMP's waiting threads only slow a busy test machine down.
    setenv("OMP_THREAD_LIMIT", "1", 0);
    // The process id keeps test runs that go on at the same time out of each other's directories.
    dir = fs::temp_directory_path() / ("qv-ocr-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::vector<std::string> texts = {"Hello world from Quorvale", "Scan text into notes", "今天天气很好", "我们明天一起去公园"};
    const int top[] = {80, 220, 420, 560};
    std::string compose = "convert -size " + std::to_string(kPageW) + "x" + std::to_string(kPageH) + " xc:white";
    for (size_t i = 0; i < texts.size(); ++i) {
      fs::path raw = dir / ("line" + std::to_string(i) + ".png");
      fs::path trimmed = dir / ("trim" + std::to_string(i) + ".png");
      run("pango-view -q --font='Noto Sans CJK SC 48' --margin=20 -o " + quoted(raw) + " --text=" + quoted(texts[i]));
      // Trimming cuts the picture down to the ink, so its size can be compared with a recognised
      // box. +repage drops the canvas offset that trimming leaves behind, which could otherwise
      // shift the placement.
      run("convert " + quoted(raw) + " -trim +repage " + quoted(trimmed));
      std::istringstream size(run("identify -format '%w %h' " + quoted(trimmed)));
      // Width and height stay 0 until the "%w %h" output of identify is read into them.
      Placed p{texts[i], 100, top[i], 0, 0};
      size >> p.w >> p.h;
      placed.push_back(p);
      compose += " " + quoted(trimmed) + " -geometry +" + std::to_string(p.x) + "+" + std::to_string(p.y) + " -composite";
    }
    // This has to come first, as the JPEG and the noisy picture are made from page.png.
    run(compose + " " + quoted(dir / "page.png"));
    run("convert " + quoted(dir / "page.png") + " -quality 90 " + quoted(dir / "page.jpg"));
    run("convert " + quoted(dir / "page.png") + " -attenuate 0.25 +noise Gaussian " + quoted(dir / "noisy.png"));
    run("convert -size 800x600 xc:white " + quoted(dir / "blank.png"));
  }

  static void TearDownTestSuite() { fs::remove_all(dir); }

  // The four lines come back in order, the Chinese ones without inner spaces, each box within 0.02 of
  // where its text was put.
  static void expect_page(const std::variant<Outcome, std::string>& result) {
    // The message is evaluated only when the check fails, which is just when the variant does hold
    // a string. A failed ASSERT returns from this helper, not from the test that called it.
    ASSERT_TRUE(std::holds_alternative<Outcome>(result)) << std::get<std::string>(result);
    const Outcome& o = std::get<Outcome>(result);
    ASSERT_EQ(o.lines.size(), placed.size()) << o.text;
    std::string joined;
    for (size_t i = 0; i < placed.size(); ++i) {
      const Line& l = o.lines[i];
      const Placed& p = placed[i];
      SCOPED_TRACE(p.text);
      EXPECT_EQ(l.text, p.text);
      // For x this is 100 / 1400, about 0.071. The tolerance of 0.02 allows 28 pixels across and
      // 18 down.
      EXPECT_NEAR(l.x, double(p.x) / kPageW, 0.02);
      EXPECT_NEAR(l.y, double(p.y) / kPageH, 0.02);
      EXPECT_NEAR(l.w, double(p.w) / kPageW, 0.02);
      EXPECT_NEAR(l.h, double(p.h) / kPageH, 0.02);
      joined += (i ? "\n" : "") + l.text;
    }
    EXPECT_EQ(o.text, joined);
  }
};

TEST_F(OcrEngine, ReadsEnglishAndChineseLinesTopDownWithTheirBoxes) {
  expect_page(recognize_base64(base64_of(dir / "page.png")));
  expect_page(recognize_base64(base64_of(dir / "page.jpg")));
  expect_page(recognize_base64(base64_of(dir / "noisy.png")));
}

TEST_F(OcrEngine, BadInputAndBlankPicturesFailWithTheirTexts) {
  struct Case {
    std::string input;
    std::string error_prefix;
  };
  const std::string png = base64_of(dir / "page.png");
  // Forty characters are ten whole Base64 groups, so the inserted line break or space is the only
  // thing wrong with those two inputs. The data URL fails because its prefix is not stripped.
  const std::vector<Case> cases = {
      {"", "Failed to load image: Failed to decode image"},
      {png.substr(0, 40) + "\n" + png.substr(40), "Failed to load image: Base64 decode: "},
      {png.substr(0, 40) + " " + png.substr(40), "Failed to load image: Base64 decode: "},
      {"data:image/png;base64," + png, "Failed to load image: Base64 decode: "},
      {b64::encode(std::string_view("these bytes are no picture at all")), "Failed to load image: Failed to decode image"},
      {base64_of(dir / "blank.png"), "No text found in image"},
  };
  for (const Case& c : cases) {
    auto result = recognize_base64(c.input);
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.error_prefix;
    const std::string& error = std::get<std::string>(result);
    // An expected text ending in a space is only a prefix, as the decoder's own reason follows it;
    // the others must match in full. rfind from position 0 returns 0 only if the text starts with
    // the prefix.
    if (c.error_prefix.back() == ' ')
      EXPECT_EQ(error.rfind(c.error_prefix, 0), 0u) << error;
    else
      EXPECT_EQ(error, c.error_prefix);
  }
}

TEST_F(OcrEngine, AnEngineWithoutLanguageDataFailsAsRecognition) {
  const char* old = getenv("TESSDATA_PREFIX");
  // Copied because the setenv below may invalidate the pointer getenv returned.
  std::string kept = old ? old : "";
  fs::create_directories(dir / "no-tessdata");
  setenv("TESSDATA_PREFIX", (dir / "no-tessdata").c_str(), 1);
  auto result = recognize_base64(base64_of(dir / "page.png"));
  // Restored before the first ASSERT, since a failing one leaves the test at once and later tests
  // need the real language data.
  if (old)
    setenv("TESSDATA_PREFIX", kept.c_str(), 1);
  else
    unsetenv("TESSDATA_PREFIX");
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  EXPECT_EQ(std::get<std::string>(result).rfind("Text recognition failed: ", 0), 0u) << std::get<std::string>(result);
}

TEST_F(OcrEngine, CleansTesseractsLineBreakAndSpacesBetweenChineseCharacters) {
  struct Case {
    std::string raw, clean;
  };
  // Only the trailing line break goes from "  abc \n"; its spaces stay. The space on either side
  // of "Quorvale" stays too, having a CJK character on one side only, and the byte FF becomes the
  // three bytes of U+FFFD.
  for (const Case& c : std::vector<Case>{
           {"今 天 天 气 很 好\n", "今天天气很好"},
           {"Hello world\n", "Hello world"},
           {"用 Quorvale 记 笔 记\n", "用 Quorvale 记笔记"},
           {"  abc \n", "  abc "},
           {"bad \xff byte\n", "bad \xEF\xBF\xBD byte"},
       })
    EXPECT_EQ(clean_line(c.raw), c.clean) << c.raw;
  EXPECT_FALSE(has_visible_text(" \t\xE3\x80\x80 "));  // U+3000 is white space too
  EXPECT_TRUE(has_visible_text(" a "));
}

// Through the command, as a page calls it: two calls at once both answer right, on the worker pool, and
// nothing is left in the temporary directory.
TEST_F(OcrEngine, TwoCallsAtOnceThroughTheCommandLeaveNoFile) {
  // Kept apart from the fixture's own pictures, so whatever is found here at the end was left by
  // the calls.
  fs::path tmp = dir / "tmp";
  fs::create_directories(tmp);
  setenv("TMPDIR", tmp.c_str(), 1);
  Registry reg;
  AclRules acl = build_acl_rules();
  reg.set_acl(&acl);
  register_plugin(reg);
  // Qualified because plain Outcome means the recognition result in this namespace, while the
  // responder receives the registry's answer.
  std::vector<std::promise<qv::Outcome>> done(2);
  const std::string pictures[] = {base64_of(dir / "page.png"), base64_of(dir / "blank.png")};
  for (int i = 0; i < 2; ++i) {
    Invocation inv;
    inv.name = "plugin:quorvale-ocr|recognize_text";
    inv.args = Json::object({{"imageBase64", pictures[i]}});
    inv.window = "main";
    // The index is captured by value because the loop changes it. Each answer goes to its own
    // slot, so the order in which the two calls finish does not matter.
    inv.responder = Responder([&done, i](qv::Outcome o) { done[i].set_value(std::move(o)); });
    reg.dispatch(std::move(inv));
  }
  // Blocks until the answers are in, so `done` outlives its use by the responders, and TMPDIR is
  // not reset while a recognition is running.
  qv::Outcome page = done[0].get_future().get();
  qv::Outcome blank = done[1].get_future().get();
  ASSERT_TRUE(page.ok) << to_text(page.value);
  // The first key is checked because the answer's key order is part of what to_json promises.
  EXPECT_EQ(page.value.begin().key(), "text");
  ASSERT_EQ(page.value["lines"].size(), placed.size());
  EXPECT_EQ(page.value["lines"][2]["text"], "今天天气很好");
  EXPECT_EQ(page.value["lines"][0].begin().key(), "text");
  EXPECT_FALSE(blank.ok);
  EXPECT_EQ(blank.value, "No text found in image");
  unsetenv("TMPDIR");
  EXPECT_TRUE(fs::is_empty(tmp));
}

}  // namespace
}  // namespace qv::ocr
