/*
 * Checks the two decisions made before any download: whether a version is newer, and what a
 * release manifest yields. Parsing returns an empty result and fills the error string when the
 * manifest can't be used.
 */
#include <gtest/gtest.h>

#include "updater/manifest.h"

namespace qv::updater {
namespace {

TEST(UpdaterVersion, NewerThan) {
  struct {
    const char *candidate, *current;
    bool newer;
  } cases[] = {
      {"1.7.7", "1.7.6", true},   {"1.10.0", "1.9.9", true},  {"1.7.6", "1.7.6", false}, {"1.7", "1.7.0", false},
      {"1.7.0.1", "1.7", true},   {"1.7.5", "1.7.6", false},  {"2", "1.99.99", true},    {"1.7.7-beta", "1.7.6", false},
      {"1.7.7", "1.7.6-beta", false}, {"", "1.0", false},     {"1..2", "1.0", false},    {"01.8", "1.7", true},
      {"100000000000000000000.0", "99999999999999999999.9", true},
  };
  // Missing parts count as zero, so 1.7 equals 1.7.0 but is older than 1.7.0.1. A malformed
  // version on either side, such as 1.7.7-beta or 1..2, is never newer. The 21-digit case exceeds
  // 64 bits, so parts can't be compared as ordinary integers.
  for (const auto& c : cases) EXPECT_EQ(is_newer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

TEST(UpdaterManifest, ReadsTheLinuxRelease) {
  std::string error;
  auto r = parse_manifest(R"({"version":"v1.7.7","notes":"- fixes","pub_date":"2026-12-01T10:00:00Z",
    "platforms":{"darwin-aarch64":{"url":"x","signature":"y"},"linux-x86_64":{"url":"http://h/p.AppImage","signature":"c2ln"}}})",
                          error);
  ASSERT_TRUE(r) << error;
  // The leading v of the manifest's version is dropped.
  EXPECT_EQ(r->version, "1.7.7");
  EXPECT_EQ(r->notes, "- fixes");
  EXPECT_EQ(r->pub_date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(r->url, "http://h/p.AppImage");
  EXPECT_EQ(r->signature, "c2ln");

  auto bare = parse_manifest(R"({"version":"1.8.0","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})", error);
  ASSERT_TRUE(bare) << error;
  EXPECT_EQ(bare->notes, "");
  // Missing notes become an empty string, while a missing date stays absent.
  EXPECT_FALSE(bare->pub_date);
}

TEST(UpdaterManifest, BadManifestsNameTheManifest) {
  for (const char* text : {
           "not json",
           "[1]",
           R"({"platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})",
           R"({"version":"1.8.0"})",
           R"({"version":"1.8.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
           R"({"version":"1.8.0","platforms":{"linux-x86_64":{"url":"u"}}})",
           R"({"version":"1.8.0","platforms":{"linux-x86_64":{"url":"","signature":"s"}}})",
       }) {
    // A new string for each case keeps an earlier message from satisfying the check below.
    std::string error;
    EXPECT_FALSE(parse_manifest(text, error)) << text;
    EXPECT_TRUE(error.starts_with("manifest: ")) << text << " -> " << error;
  }
}

}  // namespace
}  // namespace qv::updater
