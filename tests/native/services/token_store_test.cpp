/*
 * Exercises saving, reading and clearing a refresh token in a temporary directory, then the state
 * that holds a token in memory. A save goes through a staging file beside the real one, so many
 * cases plant something at the staging path first and check what is left afterwards. Save and
 * clear return an optional error, where empty means success; read returns the token and reports
 * its error through a separate argument.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "auth/token_store.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace refresh_token;

class RefreshTokenFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-token-XXXXXX";
    root_ = mkdtemp(tmpl);
    // Only the root exists at this point; both levels below it are left for save_in_dir or the
    // test itself to create.
    dir_ = root_ + "/data/com.quorvale.desktop";
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string file() const { return dir_ + "/" + kFileName; }
  std::string staging() const { return dir_ + "/" + kStagingName; }
  // Returns the exact bytes on disk, unlike read(), which gives the trimmed token.
  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static unsigned mode(const std::string& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // The mask keeps the set-id and sticky bits too, so an unexpected one fails the comparison.
    return st.st_mode & 07777;
  }
  // For cases where reading must succeed: an error fails the test, and nullopt then means that no
  // token is stored.
  std::optional<std::string> read() {
    std::optional<std::string> err;
    auto v = read_in_dir(dir_, err);
    EXPECT_FALSE(err) << *err;
    return v;
  }
  std::string root_, dir_;
};

TEST_F(RefreshTokenFile, SaveWritesOwnerOnlyFileInOwnerOnlyDirAndKeepsSpaces) {
  // Under this mask plain creation would typically give 0644 and 0755, so the owner-only modes
  // below must come from the save itself.
  umask(022);
  ASSERT_FALSE(save_in_dir(dir_, "  tok en  "));
  EXPECT_EQ(slurp(file()), "  tok en  ");  // untrimmed, no line end
  EXPECT_EQ(mode(file()), 0600u);
  EXPECT_EQ(mode(dir_), 0700u);
  EXPECT_FALSE(fs::exists(staging()));
  // Trimming happens on reading and only at the ends, so the inner space survives.
  EXPECT_EQ(read(), "tok en");
}

TEST_F(RefreshTokenFile, LooseExistingDirectoryIsTightened) {
  fs::create_directories(dir_);
  ::chmod(dir_.c_str(), 0755);
  ASSERT_FALSE(save_in_dir(dir_, "t"));
  EXPECT_EQ(mode(dir_), 0700u);
}

TEST_F(RefreshTokenFile, StaleStagingIsReplacedNotReused) {
  fs::create_directories(dir_);
  // A leftover staging file, world-readable and longer than the new token.
  { std::ofstream(staging()) << "stale-and-much-longer-content"; }
  ::chmod(staging().c_str(), 0644);
  // Writing into the leftover would keep its 0644 mode and, without truncation, the tail of its
  // longer text.
  ASSERT_FALSE(save_in_dir(dir_, "new"));
  EXPECT_EQ(slurp(file()), "new");
  EXPECT_EQ(mode(file()), 0600u);
  EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(RefreshTokenFile, StagingSymlinkIsRemovedNotFollowed) {
  fs::create_directories(dir_);
  std::string victim = root_ + "/victim";
  { std::ofstream(victim) << "untouched"; }
  fs::create_symlink(victim, staging());
  // Opening the staging path through the link would write the token into the victim file.
  ASSERT_FALSE(save_in_dir(dir_, "secret"));
  EXPECT_EQ(slurp(victim), "untouched");
  EXPECT_EQ(slurp(file()), "secret");
}

// Saving a token of white space alone acts as a clear, and it removes a leftover staging file as
// well.
TEST_F(RefreshTokenFile, BlankTokenClearsBothFiles) {
  ASSERT_FALSE(save_in_dir(dir_, "abc"));
  { std::ofstream(staging()) << "x"; }
  ASSERT_FALSE(save_in_dir(dir_, " \t\n "));
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_EQ(read(), std::nullopt);
}

TEST_F(RefreshTokenFile, ReadAnswers) {
  EXPECT_EQ(read(), std::nullopt);  // no directory at all
  fs::create_directories(dir_);
  EXPECT_EQ(read(), std::nullopt);  // no file
  { std::ofstream(file()) << "\n"; }
  EXPECT_EQ(read(), std::nullopt);  // only a line end
  { std::ofstream(file()) << "\xff\xfe"; }
  std::optional<std::string> err;
  // Bytes that are not valid UTF-8 are an error, not a missing token. This calls read_in_dir
  // directly because read() expects no error.
  EXPECT_EQ(read_in_dir(dir_, err), std::nullopt);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->starts_with("read token: ")) << *err;
}

TEST_F(RefreshTokenFile, ClearIsFineWithoutFilesAndReportsFailures) {
  EXPECT_FALSE(clear_in_dir(dir_));
  ASSERT_FALSE(save_in_dir(dir_, "abc"));
  EXPECT_FALSE(clear_in_dir(dir_));
  EXPECT_FALSE(fs::exists(file()));
  if (geteuid() != 0) {  // root ignores directory permissions
    // Mode 0500 takes away the right to remove entries but still allows lookups, so the clear
    // fails and the token stays readable. The mode is put back before the assertions, since a
    // failed ASSERT returns at once and the teardown must still be able to delete the directory.
    ASSERT_FALSE(save_in_dir(dir_, "abc"));
    ::chmod(dir_.c_str(), 0500);
    auto err = clear_in_dir(dir_);
    ::chmod(dir_.c_str(), 0700);
    ASSERT_TRUE(err);
    EXPECT_TRUE(err->starts_with("remove token: ")) << *err;
    EXPECT_EQ(read(), "abc");
  }
}

TEST_F(RefreshTokenFile, FailedSaveKeepsThePreviousToken) {
  ASSERT_FALSE(save_in_dir(dir_, "old"));
  // A directory in the staging file's place cannot be removed as a file.
  fs::create_directory(staging());
  { std::ofstream(staging() + "/x") << "x"; }
  // The save stops at the staging step, before the real file is touched, so the old token
  // survives.
  auto err = save_in_dir(dir_, "new");
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->starts_with("remove stale staging: ")) << *err;
  EXPECT_EQ(read(), "old");
}

// get() returns the token and its expiry as a pair, and both are empty before the first save and
// after a clear.
TEST(TokenState, SaveGetClear) {
  TokenState s;
  EXPECT_EQ(s.get(), std::make_pair(std::optional<std::string>{}, std::optional<std::string>{}));
  EXPECT_FALSE(s.has_token());
  s.save("t", "not a date");  // the expiry is never interpreted
  EXPECT_EQ(s.get().first, "t");
  EXPECT_EQ(s.get().second, "not a date");
  EXPECT_TRUE(s.has_token());
  s.clear();
  EXPECT_FALSE(s.get().first);
  EXPECT_FALSE(s.get().second);
  EXPECT_FALSE(s.has_token());
}

}  // namespace
}  // namespace qv
