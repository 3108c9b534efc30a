/*
 * Checks the rules that decide what a sign-in redirect means and which addresses a sign-in window
 * may open, along with the colour, size and position rules for an embedded page. Literal inputs go
 * straight to the rule functions, so no window or network is involved. The two redirect matchers
 * answer with an optional variant, which the `describe` overloads flatten into text so that a
 * table row can state a match, an error or no match as a plain string. The window rule takes a
 * parsed address, so parse_absolute_url has to succeed first.
 */
#include <gtest/gtest.h>

#include "auth/signin_rules.h"

using namespace qv::signin;

namespace {
constexpr const char* kHost = "app.quorvale.com";

// Three outcomes in two layers: an empty optional means the address is not the callback at all, a
// string inside means it is the callback but carries an error, and a result means success.
std::string describe(const WechatMatch& m) {
  if (!m) return "no match";
  if (auto* e = std::get_if<std::string>(&*m)) return "error: " + *e;
  auto& r = std::get<WechatResult>(*m);
  return "code=" + r.code + " state=" + r.state;
}

std::string describe(const AppleMatch& m) {
  if (!m) return "no match";
  if (auto* e = std::get_if<std::string>(&*m)) return "error: " + *e;
  auto& r = std::get<AppleResult>(*m);
  // A present name is printed in quotes and an absent one as bare null, so an empty first name and
  // a missing one stay apart in the expected strings.
  auto name = [](const std::optional<std::string>& n) { return n ? "\"" + *n + "\"" : std::string("null"); };
  return "token=" + r.identity_token + " state=" + r.state + " given=" + name(r.given_name) + " family=" + name(r.family_name);
}
}  // namespace

// The host is compared without regard to case, and plain http and a port are accepted, but the
// path must match down to a trailing slash. A repeated `code` takes its last value, `+` decodes to
// a space and `%2B` to a plus. An empty value counts as present; leaving out either `code` or
// `state` gives the same missing-code error.
TEST(WechatRedirect, CatchesOnlyTheCallbackAndDecodesItsQuery) {
  struct Case {
    const char* url;
    const char* want;
  } cases[] = {
      {"https://app.quorvale.com/auth/wechat-login?code=C&state=S", "code=C state=S"},
      {"http://APP.quorvale.com:8443/auth/wechat-login?code=C&state=S", "code=C state=S"},
      {"https://app.quorvale.com/auth/wechat-login?code=a&code=b&state=s", "code=b state=s"},
      {"https://app.quorvale.com/auth/wechat-login?code=a%2Bb&state=s", "code=a+b state=s"},
      {"https://app.quorvale.com/auth/wechat-login?code=a+b&state=s", "code=a b state=s"},
      {"https://app.quorvale.com/auth/wechat-login?code=&state=", "code= state="},
      {"https://app.quorvale.com/auth/wechat-login?code=C", "error: WeChat login failed: missing code"},
      {"https://app.quorvale.com/auth/wechat-login?state=S", "error: WeChat login failed: missing code"},
      {"https://app.quorvale.com/auth/wechat-login", "error: WeChat login failed: missing code"},
      {"https://app.quorvale.com/auth/wechat-login/?code=C&state=S", "no match"},
      {"https://app.quorvale.com/auth/wechat-login/more?code=C&state=S", "no match"},
      {"https://evil.example/auth/wechat-login?code=C&state=S", "no match"},
      {"https://app.quorvale.com.evil.example/auth/wechat-login?code=C&state=S", "no match"},
      {"https://open.weixin.qq.com/connect/qrconnect?appid=x", "no match"},
      {"not a url", "no match"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(match_wechat_redirect(c.url, kHost)), c.want) << c.url;
}

// The query's error wins even when the fragment holds a token, and a token in the query does not
// count. The `user` value is percent-decoded and read as JSON, but nothing depends on it: broken
// JSON or a number as first name leaves the name null while the sign-in still succeeds.
TEST(AppleRedirect, ReadsTheErrorFromTheQueryAndTheTokenFromTheFragment) {
  struct Case {
    const char* url;
    const char* want;
  } cases[] = {
      {"https://app.quorvale.com/auth/apple-callback#id_token=T&state=S", "token=T state=S given=null family=null"},
      {"https://app.quorvale.com/auth/apple-callback?error=user_cancelled_authorize#id_token=T&state=S", "error: USER_CANCELLED"},
      {"https://app.quorvale.com/auth/apple-callback?error=invalid_client", "error: Apple sign-in failed: invalid_client"},
      {"https://app.quorvale.com/auth/apple-callback#id_token=T", "error: Apple sign-in failed: missing identity token"},
      {"https://app.quorvale.com/auth/apple-callback#state=S", "error: Apple sign-in failed: missing identity token"},
      {"https://app.quorvale.com/auth/apple-callback?id_token=T&state=S", "error: Apple sign-in failed: missing identity token"},
      {"https://app.quorvale.com/auth/apple-callback#id_token=&state=", "token= state= given=null family=null"},
      {"https://app.quorvale.com/auth/apple-callback#id_token=T&state=S&user=%7B%22name%22%3A%7B%22firstName%22%3A%22Ada%22%2C%22lastName%22%3A%22Lovelace%22%7D%7D",
       "token=T state=S given=\"Ada\" family=\"Lovelace\""},
      {"https://app.quorvale.com/auth/apple-callback#id_token=T&state=S&user=%7B%22name%22%3A%7B%22firstName%22%3A%22%22%7D%7D",
       "token=T state=S given=\"\" family=null"},
      {"https://app.quorvale.com/auth/apple-callback#id_token=T&state=S&user=not-json", "token=T state=S given=null family=null"},
      {"https://app.quorvale.com/auth/apple-callback#id_token=T&state=S&user=%7B%22name%22%3A%7B%22firstName%22%3A7%7D%7D",
       "token=T state=S given=null family=null"},
      {"https://app.quorvale.com/api/v1/auth/apple/callback", "no match"},
      {"https://other.example/auth/apple-callback#id_token=T&state=S", "no match"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(match_apple_redirect(c.url, kHost)), c.want) << c.url;
}

TEST(SignInWindowUrl, OnlyHttpsOnTheConfiguredHostAndLoopbackHttpInTests) {
  struct Case {
    const char* url;
    const char* host;
    bool loopback_http;
    bool allowed;
  } cases[] = {
      {"https://appleid.apple.com/auth/authorize?x=1", "appleid.apple.com", false, true},
      {"https://APPLEID.apple.com/auth/authorize", "appleid.apple.com", false, true},
      {"http://appleid.apple.com/auth/authorize", "appleid.apple.com", false, false},
      {"http://appleid.apple.com/auth/authorize", "appleid.apple.com", true, false},
      {"javascript://appleid.apple.com/%0aalert(1)", "appleid.apple.com", true, false},
      {"https://appleid.apple.com.evil.example/", "appleid.apple.com", false, false},
      {"https://evil.example/?appleid.apple.com", "appleid.apple.com", false, false},
      {"http://127.0.0.2:4100/auth/authorize", "127.0.0.2", true, true},
      {"http://127.0.0.2:4100/auth/authorize", "127.0.0.2", false, false},
      {"app://quorvale/index.html", "quorvale", true, false},
  };
  for (const auto& c : cases) {
    auto parsed = parse_absolute_url(c.url);
    auto* url = std::get_if<Url>(&parsed);
    ASSERT_NE(url, nullptr) << c.url;
    EXPECT_EQ(allowed_window_url(*url, c.host, c.loopback_http), c.allowed) << c.url;
  }
}

TEST(SignInWindowUrl, ARelativeTextIsRefusedWithTheParsersWords) {
  for (const char* text : {"", "appleid.apple.com/auth", "/auth/authorize"}) {
    auto parsed = parse_absolute_url(text);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << text;
    EXPECT_EQ(std::get<std::string>(parsed), "relative URL without a base") << text;
  }
}

// Unwanted characters are dropped one by one and the rest is kept, so `red;}` becomes `red`. When
// nothing is left, the default #ffffff stands in, the same as for empty input.
TEST(EmbedRules, ColourSanitiser) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "#ffffff"},
      {"oklch(0.18 0.004 60)", "oklch(0.18 0.004 60)"},
      {"rgb(30, 30, 30)", "rgb(30, 30, 30)"},
      {"red;}", "red"},
      {"\";}</style><script>", "/stylescript"},
      {"#fff\xc2\xa0", "#fff"},
      {";:{}'\"", "#ffffff"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_css_color(c.in), c.out) << c.in;
}

TEST(EmbedRules, SizeLimitAndScreenPosition) {
  // Either side below 8 is enough for a refusal, and exactly 8 passes.
  EXPECT_EQ(embed_size_error(7.9, 236), "wechat embed target size too small: 7.9x236");
  EXPECT_EQ(embed_size_error(236, 7.5), "wechat embed target size too small: 236x7.5");
  EXPECT_EQ(embed_size_error(0, 0), "wechat embed target size too small: 0x0");
  EXPECT_EQ(embed_size_error(8, 8), std::nullopt);
  // The last argument divides the second pair before it is added to the first: 32 + 200 / 2 = 132
  // and 240 + 100 / 2 = 290.
  EXPECT_EQ(embed_screen_pos(32, 240, 200, 100, 2), std::make_pair(132.0, 290.0));
  EXPECT_EQ(embed_screen_pos(10, 20, 5, 7, 1), std::make_pair(15.0, 27.0));
}

TEST(EmbedRules, HideScriptCarriesTheSanitisedColourOnlyInItsSlot) {
  std::string s = wechat_embed_hide_script("red;}</script>", "Quorvale \"notes\"");
  EXPECT_NE(s.find("var BG = \"red/script\";"), std::string::npos);
  // No placeholder may be left over, and the app name must arrive with its inner quotes escaped,
  // or the script's string literal would end early.
  EXPECT_EQ(s.find("__BG__"), std::string::npos);
  EXPECT_EQ(s.find("__APP_NAME__"), std::string::npos);
  EXPECT_NE(s.find("var APP_NAME = \"Quorvale \\\"notes\\\"\";"), std::string::npos);
  EXPECT_NE(wechat_embed_hide_script("", "x").find("var BG = \"#ffffff\";"), std::string::npos);
}
