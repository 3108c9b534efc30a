/*
 * Runs one table of inputs through the function that picks the folder and file name a save dialog
 * starts with. The directory check is passed in and answers from a fixed set, so the results do
 * not depend on the machine's disk.
 */
#include "services/save_start.h"

#include <gtest/gtest.h>

#include <set>

namespace qv {
namespace {

struct Case {
  const char* what;
  std::optional<std::string> path;
  std::string downloads;
  std::string folder;
  std::string name;
};

TEST(SaveDialogStart, FolderAndName) {
  const std::set<std::string> dirs = {"/home/u/Downloads", "/home/u/docs", "/"};
  auto is_dir = [&](const std::string& p) { return dirs.count(p) > 0; };
  // Folder and name are settled separately. For "/nope/a.txt" the parent is not in the set, so the
  // folder falls back to downloads while the name a.txt is kept; with downloads at "/gone", also
  // not in the set, the folder stays empty.
  const Case cases[] = {
      {"bare name", std::string("photo.png"), "/home/u/Downloads", "/home/u/Downloads", "photo.png"},
      {"no path", std::nullopt, "/home/u/Downloads", "/home/u/Downloads", ""},
      {"empty path", std::string(""), "/home/u/Downloads", "/home/u/Downloads", ""},
      {"full path keeps its folder", std::string("/home/u/docs/a.txt"), "/home/u/Downloads", "/home/u/docs", "a.txt"},
      {"full path in a missing folder", std::string("/nope/a.txt"), "/home/u/Downloads", "/home/u/Downloads", "a.txt"},
      {"a folder", std::string("/home/u/docs"), "/home/u/Downloads", "/home/u/docs", ""},
      {"relative path: its last part only", std::string("../../etc/passwd"), "/home/u/Downloads", "/home/u/Downloads", "passwd"},
      {"dot dot alone", std::string(".."), "/home/u/Downloads", "/home/u/Downloads", ""},
      {"no downloads folder", std::string("photo.png"), "/gone", "", "photo.png"},
  };
  for (const auto& c : cases) {
    SaveStart s = save_dialog_start(c.path, c.downloads, is_dir);
    EXPECT_EQ(s.folder, c.folder) << c.what;
    EXPECT_EQ(s.name, c.name) << c.what;
  }
}

}  // namespace
}  // namespace qv
