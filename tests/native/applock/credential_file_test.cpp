/*
 * Runs the credential file's load, save and clear against a real temporary directory. The fixture
 * gives each test its own root and removes it afterwards, whatever the test left there. Save and
 * clear return an optional error text, so a false value means success; load returns the bytes and
 * reports its error through a second argument. The tests follow the record through replacement,
 * permissions, leftover staging files and failures at separate steps.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "applock/credential_file.h"

namespace qv::applock {
namespace {

namespace fs = std::filesystem;

class CredentialFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name into its argument, so this has to be a writable array and
    // not a literal pointer.
    char tmpl[] = "/tmp/qv-applock-XXXXXX";
    root_ = mkdtemp(tmpl);
    // Only the root exists so far. The first save has to create both levels below it.
    dir_ = root_ + "/data/com.quorvale.desktop";
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string file() const { return dir_ + "/" + kFileName; }
  std::string staging() const { return dir_ + "/" + kStagingName; }
  static unsigned mode(const std::string& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // The mask drops the file type and keeps the permission and special bits: 0100600 becomes
    // 0600.
    return st.st_mode & 07777;
  }
  // For loads that must not fail. A missing file is no failure: it gives an empty optional and no
  // error.
  std::optional<std::vector<uint8_t>> loaded() {
    std::optional<std::string> err;
    auto v = load(dir_, err);
    EXPECT_FALSE(err) << *err;
    return v;
  }
  std::string root_, dir_;
};

TEST_F(CredentialFile, LoadSaveClearRoundTrip) {
  EXPECT_FALSE(loaded().has_value()) << "nothing before the first save";
  // The zero byte and 0xff show that the record is handled as bytes, not as text that ends early
  // or must be valid UTF-8.
  std::vector<uint8_t> record = {'{', '"', 'v', '"', ':', '2', '}', 0x00, 0xff};
  ASSERT_FALSE(save(dir_, record));
  EXPECT_EQ(loaded(), record);
  // A later save replaces the whole content, also with fewer bytes.
  std::vector<uint8_t> shorter = {'x'};
  ASSERT_FALSE(save(dir_, shorter));
  EXPECT_EQ(loaded(), shorter);
  ASSERT_FALSE(clear(dir_));
  EXPECT_FALSE(loaded().has_value());
  EXPECT_FALSE(clear(dir_)) << "clearing twice is fine";
}

TEST_F(CredentialFile, EmptyArrayIsAnEmptyFileNotNoFile) {
  ASSERT_FALSE(save(dir_, {}));
  EXPECT_TRUE(fs::exists(file()));
  auto v = loaded();
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(v->empty());
}

TEST_F(CredentialFile, OwnerOnlyFromCreationWhateverTheUmask) {
  // With a umask of 0 the system removes no bits, so the modes seen below are the ones the code
  // asked for. The mask belongs to the whole process, so it is restored before an assertion can
  // leave the test.
  mode_t old = ::umask(0);
  // A directory that already exists with loose permissions is tightened too.
  fs::create_directories(dir_);
  ::chmod(dir_.c_str(), 0755);
  auto err = save(dir_, {'a'});
  ::umask(old);
  ASSERT_FALSE(err) << *err;
  EXPECT_EQ(mode(file()), 0600u);
  EXPECT_EQ(mode(dir_), 0700u);
  EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(CredentialFile, LeftoverStagingNeitherStopsASaveNorOutlivesAClear) {
  fs::create_directories(dir_);
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // save runs.
  std::ofstream(staging()) << "half a record";
  ASSERT_FALSE(save(dir_, {'o', 'k'}));
  EXPECT_EQ(loaded(), (std::vector<uint8_t>{'o', 'k'}));
  EXPECT_FALSE(fs::exists(staging()));

  std::ofstream(staging()) << "again";
  ASSERT_FALSE(clear(dir_));
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(CredentialFile, FailuresCarryTheirStepAndKeepTheOldRecord) {
  ASSERT_FALSE(save(dir_, {'o', 'l', 'd'}));
  // A directory where the staging file would go: it cannot be removed as a file.
  fs::create_directories(staging() + "/inner");
  auto err = save(dir_, {'n', 'e', 'w'});
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->starts_with("remove stale staging: ")) << *err;
  // The save stopped at the staging step, before the stored record was touched.
  EXPECT_EQ(loaded(), (std::vector<uint8_t>{'o', 'l', 'd'}));
  // Without this the next failures could come from the blocked staging path instead of their own
  // cause.
  fs::remove_all(staging());

  // A file where the data directory should be.
  std::string blocked = root_ + "/file";
  std::ofstream(blocked) << "x";
  auto dir_err = save(blocked + "/sub", {'a'});
  ASSERT_TRUE(dir_err);
  EXPECT_TRUE(dir_err->starts_with("create_dir_all: ")) << *dir_err;

  // A credential path that is a directory cannot be read.
  fs::remove(file());
  fs::create_directories(file());
  std::optional<std::string> read_err;
  // An empty result alone would look like "no record saved"; the error text tells the two apart.
  // This is why loaded(), which expects no error, is not used here.
  EXPECT_FALSE(load(dir_, read_err).has_value());
  ASSERT_TRUE(read_err);
  EXPECT_TRUE(read_err->starts_with("read credential: ")) << *read_err;
  auto clear_err = clear(dir_);
  ASSERT_TRUE(clear_err);
  EXPECT_TRUE(clear_err->starts_with("remove credential: ")) << *clear_err;
}

}  // namespace
}  // namespace qv::applock
