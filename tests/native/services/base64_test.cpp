#include <gtest/gtest.h>

#include <random>

#include "services/base64.h"

namespace qv {
namespace {

TEST(Base64, RoundTripsEveryLengthAndByte) {
  std::mt19937 rng(7);
  for (size_t len = 0; len < 70; ++len) {
    std::string bytes(len, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    std::string text = b64::encode(bytes);
    EXPECT_EQ(text.size() % 4, 0u);
    std::string back;
    ASSERT_FALSE(b64::decode_into(text, back)) << text;
    EXPECT_EQ(back, bytes);
  }
}

TEST(Base64, KnownVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
  for (auto [raw, text] : cases) {
    EXPECT_EQ(b64::encode(std::string(raw)), text);
    std::string out;
    EXPECT_FALSE(b64::decode_into(text, out));
    EXPECT_EQ(out, raw);
  }
}

TEST(Base64, RefusesNonCanonicalTextAndAppendsNothing) {
  const char* bad[] = {
      "Zg",        // missing padding
      "Zg=",       // short padding
      "Zm9v!A==",  // symbol outside the alphabet
      "Zm9-",      // URL-safe alphabet
      "Zh==",      // non-zero trailing bits with two pads
      "Zm9=",      // non-zero trailing bits with one pad
      "Zg==Zg==",  // padding in the middle
      "====",      // padding only
      "Zm 9v",     // white space
      "A===",      // three pads
  };
  for (const char* text : bad) {
    std::string out = "keep";
    auto err = b64::decode_into(text, out);
    EXPECT_TRUE(err.has_value()) << text;
    EXPECT_EQ(out, "keep") << text;
  }
}

}  // namespace
}  // namespace qv
