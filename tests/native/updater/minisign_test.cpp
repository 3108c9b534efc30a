// Signatures made by Debian's minisign tool (see fixtures/README) against our check.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "services/base64.h"
#include "updater/minisign.h"

namespace qv::minisign {
namespace {

// The check has to be EXPECT, since ASSERT can't be used in a function that returns a value. After
// a failed open the caller therefore goes on with an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string fixture(const std::string& name) { return slurp(std::string(QV_UPDATER_FIXTURES) + "/" + name); }

PublicKey test_key() {
  std::string error;
  auto k = parse_public_key(slurp(QV_UPDATER_TEST_KEY), error);
  EXPECT_TRUE(k) << error;
  // A key that can't be parsed has already failed the test above; the default key only lets the
  // caller continue.
  return k.value_or(PublicKey{});
}

TEST(Minisign, PublicKeyInEachWrittenForm) {
  std::string file = slurp(QV_UPDATER_TEST_KEY);
  // Dropping everything up to the first newline leaves the key line without its comment.
  std::string second_line = file.substr(file.find('\n') + 1);
  std::string error;
  auto from_file = parse_public_key(file, error);
  ASSERT_TRUE(from_file) << error;
  // The first form is Base64 of the whole file, comment line included, so its key line ends up
  // encoded twice.
  for (const std::string& text : {b64::encode(file), second_line}) {
    auto k = parse_public_key(text, error);
    ASSERT_TRUE(k) << error;
    EXPECT_EQ(k->key, from_file->key);
    EXPECT_EQ(k->key_id, from_file->key_id);
  }
  for (const char* bad : {"", "untrusted comment: x\nAAAA", "not base64 at all", "untrusted comment: a\nb\nc"}) {
    EXPECT_FALSE(parse_public_key(bad, error)) << bad;
    EXPECT_NE(error.find("public key"), std::string::npos) << error;
  }
}

TEST(Minisign, ToolSignaturesAreCheckedWholly) {
  const PublicKey key = test_key();
  const std::string package = fixture("package.bin");
  std::string tampered = package;
  // One flipped bit in the middle leaves the length unchanged, so only the content can give it
  // away.
  tampered[tampered.size() / 2] ^= 0x01;
  const std::string prehashed = fixture("package.bin.minisig");
  const std::string legacy = fixture("package.bin.legacy.minisig");
  const std::string foreign = fixture("package.bin.other-key.minisig");
  // The trusted comment is signed too: changing one character must fail the second signature.
  std::string comment_changed = prehashed;
  // The leading newline keeps the search from matching inside "untrusted comment: ". Newline plus
  // label are 18 characters, so the index lands on the first character of the comment text.
  size_t at = comment_changed.find("\ntrusted comment: ") + 18;
  // Choosing between two letters guarantees a real change, even if the text already starts with x.
  comment_changed[at] = comment_changed[at] == 'x' ? 'y' : 'x';

  struct Case {
    const char* name;
    std::string signature, data;
    bool ok;
    const char* error_part;
  } cases[] = {
      {"prehashed (ED)", prehashed, package, true, ""},
      {"prehashed, as Base64 of the file", b64::encode(prehashed), package, true, ""},
      {"legacy (Ed)", legacy, package, true, ""},
      {"tampered package", prehashed, tampered, false, "does not match"},
      {"tampered package, legacy", legacy, tampered, false, "does not match"},
      {"tampered trusted comment", comment_changed, package, false, "trusted comment"},
      {"another key", foreign, package, false, "another key"},
      {"undecodable", "untrusted comment: x\n!!!\ntrusted comment: y\nAAAA\n", package, false, "signature"},
      {"not a signature", "hello", package, false, "signature"},
  };
  for (const auto& c : cases) {
    auto err = verify(key, c.signature, c.data);
    // An empty result means the signature was accepted.
    EXPECT_EQ(!err.has_value(), c.ok) << c.name << ": " << err.value_or("accepted");
    if (err) {
      EXPECT_NE(err->find("signature"), std::string::npos) << c.name << ": " << *err;
      EXPECT_NE(err->find(c.error_part), std::string::npos) << c.name << ": " << *err;
    }
  }
}

TEST(Minisign, PiecewiseEqualsWhole) {
  const PublicKey key = test_key();
  const std::string package = fixture("package.bin");
  // Both signature kinds are run, since the verifier has to give the same answer for either when
  // data comes in parts.
  for (const char* sig_file : {"package.bin.minisig", "package.bin.legacy.minisig"}) {
    std::string error;
    auto sig = parse_signature(fixture(sig_file), error);
    ASSERT_TRUE(sig) << error;
    Verifier v(key, *sig);
    // Seven divides no power of two, so pieces straddle the hash's block boundaries. The last
    // piece is whatever remains: 16 bytes would go in as 7, 7 and 2.
    for (size_t off = 0; off < package.size(); off += 7)
      v.update(reinterpret_cast<const uint8_t*>(package.data()) + off, std::min<size_t>(7, package.size() - off));
    EXPECT_FALSE(v.finish()) << sig_file;
  }
}

}  // namespace
}  // namespace qv::minisign
