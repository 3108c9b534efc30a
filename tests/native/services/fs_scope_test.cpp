/*
 * Builds a real directory tree under /tmp and checks path scoping against it: a data folder holds
 * two symlinks, one leading outside it and one to a target that was never made. Canonical form,
 * containment and page path resolution are tested apart, so the link out of the folder shows up as
 * a changed path, and containment is then judged on plain strings. The last test covers picked
 * paths and touches no disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "services/fs_scope.h"

namespace qv::fsscope {
namespace {

namespace fs = std::filesystem;

class Scope : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-scope-XXXXXX";
    // mkdtemp fills in the X's in place, so the template must be a writable array. The root is
    // made canonical because the expected strings are built from it and would not match if /tmp
    // were itself a link.
    root_ = fs::canonical(mkdtemp(tmpl)).string();
    data_ = root_ + "/data";
    fs::create_directories(data_ + "/attachments");
    fs::create_directories(root_ + "/outside");
    fs::create_symlink(root_ + "/outside", data_ + "/escape");
    fs::create_symlink(root_ + "/nowhere", data_ + "/dangling");
  }
  void TearDown() override { fs::remove_all(root_); }
  std::optional<std::string> canon(const std::string& p) {
    std::string err;
    return canonicalise(p, err);
  }
  std::string root_, data_;
};

TEST_F(Scope, CanonicalFormResolvesLinksAndKeepsMissingTails) {
  EXPECT_EQ(canon(data_ + "/attachments/./a.png"), data_ + "/attachments/a.png");
  EXPECT_EQ(canon(data_ + "//attachments/"), data_ + "/attachments");
  EXPECT_EQ(canon(data_ + "/new/dir/file"), data_ + "/new/dir/file");
  EXPECT_EQ(canon(data_ + "/escape/x"), root_ + "/outside/x");  // a link leads outside
}

TEST_F(Scope, RefusesRelativeDotDotAndDanglingLinks) {
  std::string err;
  EXPECT_FALSE(canonicalise("attachments/a.png", err));
  EXPECT_FALSE(canonicalise(data_ + "/attachments/../../outside/x", err));
  EXPECT_FALSE(canonicalise(data_ + "/a/../b", err));  // even when it would stay inside
  EXPECT_FALSE(canonicalise(data_ + "/dangling", err));
  // The explicit length of 4 keeps the NUL byte and the b after it; without it the string would
  // end at "/a", an ordinary missing file.
  EXPECT_FALSE(canonicalise(data_ + std::string("/a\0b", 4), err));
}

TEST_F(Scope, WithinComparesWholeSegments) {
  EXPECT_TRUE(is_within(data_ + "/x", data_));
  EXPECT_TRUE(is_within(data_, data_));
  // "/data-other/x" starts with the text "/data", so a plain prefix comparison would accept it.
  EXPECT_FALSE(is_within(data_ + "-other/x", data_));
  EXPECT_FALSE(is_within(root_ + "/outside/x", data_));
  // An empty root contains nothing, although the empty string is a prefix of every path.
  EXPECT_FALSE(is_within("/x", ""));
}

TEST_F(Scope, PagePathsResolveAgainstTheirBase) {
  std::string err;
  EXPECT_EQ(resolve_page_path("attachments/a.png", std::string("AppData"), data_, err), data_ + "/attachments/a.png");
  EXPECT_EQ(resolve_page_path("/abs/x", std::nullopt, data_, err), "/abs/x");
  EXPECT_FALSE(resolve_page_path("rel/x", std::nullopt, data_, err));
  // A base goes with relative paths only: an absolute path is accepted alone and refused once a
  // base is named.
  EXPECT_FALSE(resolve_page_path("/abs/x", std::string("AppData"), data_, err));
  EXPECT_FALSE(resolve_page_path("x", std::string("Home"), data_, err));
}

TEST(PickedPathsTest, ExactPathAndWindowOnly) {
  PickedPaths p;
  p.add("main", "/home/u/Downloads/a.png");
  EXPECT_TRUE(p.contains("main", "/home/u/Downloads/a.png"));
  EXPECT_FALSE(p.contains("main", "/home/u/Downloads/b.png"));
  EXPECT_FALSE(p.contains("note-window-1", "/home/u/Downloads/a.png"));
}

}  // namespace
}  // namespace qv::fsscope
