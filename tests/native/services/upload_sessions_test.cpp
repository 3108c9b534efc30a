/*
 * Drives upload sessions against a temporary cache directory, then checks which addresses an
 * upload may go to. A session starts with begin, which creates a staging file and returns its id;
 * chunks are appended under that id, and take or abort ends the session. Errors arrive as
 * CommandError exceptions, which the fixture turns into strings. The address tests are plain
 * tables that use neither disk nor network.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "registry/args.h"
#include "services/base64.h"
#include "upload/upload_sessions.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class Uploads : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-upload-XXXXXX";
    cache_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(cache_); }
  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Returns the text of a CommandError, or an empty string if nothing was thrown; any other
  // exception passes through and fails the test.
  static std::string error_of(const std::function<void()>& f) {
    try {
      f();
    } catch (const CommandError& e) {
      return e.what();
    }
    return "";
  }
  std::string cache_;
  // The directory is supplied by a callback because this member is built before SetUp has filled
  // cache_. Capturing this instead of a copy lets the sessions see the later value.
  UploadSessions s{[this] { return cache_; }};
};

TEST_F(Uploads, ChunksAppendInOrderToAnOwnerOnlyStagingFile) {
  std::string id = s.begin();
  // The staging file is named after the id, which lets the tests find it without asking the
  // session.
  std::string path = cache_ + "/pending-uploads/" + id + ".bin";
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((cache_ + "/pending-uploads").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  s.chunk(id, b64::encode("hello "));
  // Raw bytes (the byte route) and base64 chunks append to the same file, every byte value intact.
  std::string raw;
  // Counts down through all 256 byte values, NUL included, so code that treated the data as text
  // would cut or change it.
  for (int i = 255; i >= 0; --i) raw.push_back(static_cast<char>(i));
  s.append(id, reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
  // A null pointer with length zero is a valid empty append.
  s.append(id, nullptr, 0);
  s.chunk(id, b64::encode("world"));
  EXPECT_EQ(slurp(path), "hello " + raw + "world");
  // take hands the file over: the id is forgotten, but the file stays on disk for the caller.
  EXPECT_EQ(s.take(id), path);
  EXPECT_FALSE(s.contains(id));
}

TEST_F(Uploads, BadChunkWritesNothingAndTheSessionGoesOn) {
  std::string id = s.begin();
  s.chunk(id, b64::encode("ab"));
  // In turn: padding in the middle, a missing pad, a symbol outside the alphabet, and non-zero
  // trailing bits. In "YWJ=" three symbols carry 18 bits for two bytes, and J is 9, binary 001001,
  // so the two spare bits are 01 instead of 00.
  for (const char* bad : {"YW=J", "YWJ", "YW!j", "YWJ="}) {
    std::string err = error_of([&] { s.chunk(id, bad); });
    EXPECT_TRUE(err.starts_with("bad chunk: ")) << bad << " -> " << err;
  }
  s.chunk(id, b64::encode("c"));
  // The refused chunks left no partial bytes between "ab" and "c". Reading after take works
  // because take does not delete the file.
  EXPECT_EQ(slurp(s.take(id)), "abc");
}

TEST_F(Uploads, UnknownAndFinishedIdsAndAbort) {
  // "AA==" is valid base64 for one zero byte, so the error can only be about the id.
  EXPECT_EQ(error_of([&] { s.chunk("nope", "AA=="); }), "unknown upload");
  EXPECT_EQ(error_of([&] { s.take("nope"); }), "unknown upload");
  std::string id = s.begin();
  std::string path = s.staging_dir() + "/" + id + ".bin";
  s.abort(id);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(error_of([&] { s.chunk(id, "AA=="); }), "unknown upload");
  const uint8_t byte = 1;
  EXPECT_EQ(error_of([&] { s.append(id, &byte, 1); }), "unknown upload");
  EXPECT_FALSE(fs::exists(path));  // nothing recreated the aborted file
  // abort does not throw for an id that is already gone, unlike chunk, append and take.
  s.abort(id);  // a second abort is harmless
  EXPECT_EQ(error_of([&] { s.take(id); }), "unknown upload");
}

TEST_F(Uploads, TwoBeginsGiveTwoFilesWithUnguessableNames) {
  std::string a = s.begin(), b = s.begin();
  EXPECT_NE(a, b);
  EXPECT_TRUE(fs::exists(s.staging_dir() + "/" + a + ".bin"));
  EXPECT_TRUE(fs::exists(s.staging_dir() + "/" + b + ".bin"));
  // pid, clock, and a 128-bit random tail
  EXPECT_EQ(std::count(a.begin(), a.end(), '-'), 2);
  // 128 bits in 32 characters is four bits each. The count of two dashes above also shows that the
  // tail contains none, so the last dash marks its start.
  EXPECT_EQ(a.substr(a.rfind('-') + 1).size(), 32u);
}

TEST_F(Uploads, SweepRemovesLeftoversOfEarlierRuns) {
  fs::create_directories(s.staging_dir());
  { std::ofstream(s.staging_dir() + "/1-2-old.bin") << "x"; }
  s.sweep();
  // The sweep empties the directory but keeps it; is_empty would throw if it were gone.
  EXPECT_TRUE(fs::is_empty(s.staging_dir()));
}

TEST_F(Uploads, MissingCacheDirIsReported) {
  // Construction succeeds without a directory; the failure appears only when begin needs one.
  UploadSessions none([] { return std::string(); });
  EXPECT_TRUE(error_of([&] { none.begin(); }).starts_with("no cache dir: "));
}

// The scheme, host, port and path must all match the base address, and a user name in the address
// is refused even when the host matches. A query is allowed on this path.
TEST(UploadUrl, OnlyTheApiOriginsUploadAddress) {
  const std::string base = "http://127.0.0.1:8081";
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:8081/upload/attachment", true},
      {"http://127.0.0.1:8081/upload/attachment?x=1", true},
      {"http://127.0.0.1:8082/upload/attachment", false},  // other port
      {"http://localhost:8081/upload/attachment", false},  // other host name
      {"http://127.0.0.1:8081/upload/attachment/../x", false},
      {"http://127.0.0.1:8081/api/v1/other", false},
      {"http://user@127.0.0.1:8081/upload/attachment", false},
      {"http://evil.example/upload/attachment", false},
      {"https://127.0.0.1:8081/upload/attachment", false},  // other scheme
  };
  for (auto [url, ok] : cases) EXPECT_EQ(is_allowed_upload_url(url, base), ok) << url;
  // The base's own path comes first, its closing slash does not double up, and host names compare
  // without regard to case.
  EXPECT_TRUE(is_allowed_upload_url("https://api.example.com/v2/upload/attachment", "https://API.example.com/v2/"));
  // 443 is the default port of https, so writing it out names the same origin.
  EXPECT_TRUE(is_allowed_upload_url("https://api.example.com:443/upload/attachment", "https://api.example.com"));
  // Plain http leaves the machine only to loopback.
  EXPECT_FALSE(is_allowed_upload_url("http://api.example.com/upload/attachment", "http://api.example.com"));
}

// Unlike the attachment address, this one is judged by its query too: exactly one source
// parameter, with a known id in its exact case, and nothing else beside it.
TEST(UploadUrl, ImportJobsWithOneKnownSource) {
  const std::string base = "http://127.0.0.1:8081";
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:8081/api/v1/import/jobs?source=obsidian", true},
      {"http://127.0.0.1:8081/api/v1/import/jobs?source=typora", true},
      {"http://127.0.0.1:8081/api/v1/import/jobs?source=siyuan", true},
      {"http://127.0.0.1:8081/api/v1/import/jobs?source=bear", true},
      {"http://127.0.0.1:8081/api/v1/import/jobs?source=flomo", true},
      {"http://127.0.0.1:8081/api/v1/import/jobs?source=evernote", true},
      {"http://127.0.0.1:8081/api/v1/import/jobs?source=markdown", true},
      {"http://127.0.0.1:8081/api/v1/import/jobs", false},                           // no source
      {"http://127.0.0.1:8081/api/v1/import/jobs?source=notion", false},             // unknown source
      {"http://127.0.0.1:8081/api/v1/import/jobs?source=Obsidian", false},           // not the id
      {"http://127.0.0.1:8081/api/v1/import/jobs?source=bear&source=flomo", false},  // two sources
      {"http://127.0.0.1:8081/api/v1/import/jobs?source=bear&x=1", false},           // another parameter
      {"http://127.0.0.1:8081/api/v1/import/jobs/latest?source=bear", false},
      {"http://127.0.0.1:8081/api/v1/import/jobs/x/start?source=bear", false},
      {"http://127.0.0.1:8081/api/v1/import/jobs?source=bear#f", false},
      {"http://127.0.0.1:8082/api/v1/import/jobs?source=bear", false},  // other port
      {"http://evil.example/api/v1/import/jobs?source=bear", false},
  };
  for (auto [url, ok] : cases) EXPECT_EQ(is_allowed_upload_url(url, base), ok) << url;
  // The base path /v2 is put in front of /api/v1/import/jobs, so the allowed path is the two
  // joined.
  EXPECT_TRUE(is_allowed_upload_url("https://api.example.com/v2/api/v1/import/jobs?source=flomo", "https://api.example.com/v2/"));
}

}  // namespace
}  // namespace qv
