/*
 * Runs install_package against real files in a temporary directory made for each test. When the
 * named AppImage is an existing file, the package takes its place. When it is an empty, missing or
 * relative path, the call still returns an error, but the package ends up in the download folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "updater/install.h"

namespace qv::updater {
namespace {

namespace fs = std::filesystem;

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters with the name it chose, so this must be a writable
    // array.
    char tmpl[] = "/tmp/qv-install-XXXXXX";
    root_ = mkdtemp(tmpl);
    package_ = root_ + "/cache/quorvale-1.7.7.AppImage";
    fs::create_directories(root_ + "/cache");
    std::ofstream(package_) << "#!/bin/sh\necho new\n";
  }
  void TearDown() override { fs::remove_all(root_); }
  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string root_, package_;
};

TEST_F(Install, AnAppImageIsReplacedInOneStep) {
  std::string appimage = root_ + "/apps/Quorvale.AppImage";
  fs::create_directories(root_ + "/apps");
  std::ofstream(appimage) << "old";
  ::chmod(appimage.c_str(), 0700);
  auto err = install_package(package_, "quorvale-1.7.7.AppImage", {appimage, root_ + "/dl"});
  ASSERT_FALSE(err) << *err;
  EXPECT_EQ(slurp(appimage), "#!/bin/sh\necho new\n");
  struct stat st;
  ASSERT_EQ(::stat(appimage.c_str(), &st), 0);
  // The old file was 0700, so 0755 shows that the mode is set by the install and not carried over.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_FALSE(fs::exists(appimage + ".update-staging"));
  EXPECT_FALSE(fs::exists(root_ + "/dl"));
}

TEST_F(Install, OtherwiseThePackageIsKeptInTheDownloadFolder) {
  for (std::string appimage : {std::string(), root_ + "/missing.AppImage", std::string("relative.AppImage")}) {
    // The previous pass moved its package away, so each path needs a newly written one.
    SetUp();
    auto err = install_package(package_, "quorvale-1.7.7.AppImage", {appimage, root_ + "/dl"});
    ASSERT_TRUE(err);
    std::string kept = root_ + "/dl/quorvale-1.7.7.AppImage";
    EXPECT_EQ(*err, "install-failed: not an AppImage install; package saved to " + kept);
    EXPECT_EQ(slurp(kept), "#!/bin/sh\necho new\n");
    EXPECT_FALSE(fs::exists(package_));
    fs::remove_all(root_);
  }
}

}  // namespace
}  // namespace qv::updater
