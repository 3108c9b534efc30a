// Embedded files: lookup, inflate, the single-page fallback, and the policy with script hashes.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <filesystem>
#include <fstream>

#include "assets/asset_table.h"
#include "assets/assets.h"
#include "assets/csp.h"
#include "assets/mime.h"

using namespace qv;

namespace {

// Follows a web file from its compressed form to the answer a page receives: the bytes are
// inflated against a recorded size, the request path is normalised and resolved, and HTML goes out
// with a policy that lists hashes of its inline scripts and a fresh nonce. This policy is the base
// that the server and render tests extend. Its script-src stands between two other directives, so
// a change of order or an addition to a neighbour would show.
const std::vector<csp::Directive> kPolicy = {
    {"default-src", {"'self'"}}, {"script-src", {"'self'", "'unsafe-eval'"}}, {"style-src", {"'self'", "'unsafe-inline'"}}};

TEST(Assets, EveryEmbeddedFileInflatesToItsSize) {
  auto files = embedded_assets();
  // With an empty table the loop below would pass without checking anything.
  ASSERT_FALSE(files.empty());
  bool has_index = false;
  for (const auto& f : files) {
    auto body = inflate_brotli(f.data, f.compressed_size, f.size);
    ASSERT_TRUE(body) << f.path;
    EXPECT_EQ(body->size(), f.size) << f.path;
    has_index |= std::string(f.path) == "/index.html";
  }
  EXPECT_TRUE(has_index);
}

TEST(Assets, CorruptOrMisSizedStreamsAreRejected) {
  std::string raw(5000, 'q');
  // n is the buffer's capacity on the way into the encoder and the real compressed length on the
  // way out, hence the resize after it.
  size_t n = BrotliEncoderMaxCompressedSize(raw.size());
  std::string packed(n, '\0');
  ASSERT_TRUE(BrotliEncoderCompress(9, 22, BROTLI_MODE_GENERIC, raw.size(), reinterpret_cast<const uint8_t*>(raw.data()), &n,
                                    reinterpret_cast<uint8_t*>(packed.data())));
  packed.resize(n);
  EXPECT_EQ(inflate_brotli(packed.data(), packed.size(), raw.size()), raw);
  // The expected size is part of the check: an intact stream of 5000 bytes is refused when 4999 or
  // 5001 are announced.
  EXPECT_FALSE(inflate_brotli(packed.data(), packed.size(), raw.size() - 1));
  EXPECT_FALSE(inflate_brotli(packed.data(), packed.size(), raw.size() + 1));
  std::string broken = packed;
  broken[broken.size() / 2] ^= 0x5a;
  // Brotli has no checksum, so a damaged stream could still decode to the right length. The
  // comparison therefore accepts either a refusal or different bytes, just not the original text.
  EXPECT_FALSE(inflate_brotli(broken.data(), broken.size(), raw.size()) == raw);
}

TEST(Assets, ServerResolvesPathsAndFallsBackForRoutes) {
  AssetServer server(make_embedded_assets(), kPolicy);
  auto index = server.serve("/index.html");
  ASSERT_EQ(index.status, 200);
  EXPECT_EQ(index.mime, "text/html; charset=utf-8");
  EXPECT_NE(index.body.find("<html"), std::string::npos);
  EXPECT_EQ(server.serve("/").body, index.body);
  EXPECT_EQ(server.serve("/memos/abc").body, index.body);  // a client-side route
  // A missing script must be a 404 and not the fallback page, which the browser would try to run
  // as JavaScript.
  EXPECT_EQ(server.serve("/assets/missing-chunk.js").status, 404);
  EXPECT_EQ(server.serve("/../../etc/passwd").status, 404);
  // "%2e%2e" decodes to "..", so the check for climbing out has to see the decoded path.
  EXPECT_EQ(server.serve("/%2e%2e/secret.txt").status, 404);
  for (const auto& f : embedded_assets()) {
    if (!std::string(f.path).ends_with(".js")) continue;
    auto js = server.serve(f.path);
    EXPECT_EQ(js.status, 200);
    EXPECT_EQ(js.mime, "text/javascript; charset=utf-8");
  }
}

TEST(Assets, PathNormalisation) {
  // "." is dropped, ".." takes "b" away with it, and "%20" becomes a space, which leaves "/a/c d".
  EXPECT_EQ(normalise_request_path("/a/./b/../c%20d"), "/a/c d");
  EXPECT_EQ(normalise_request_path(""), "/");
  // Climbing above the root is refused, not clamped to "/".
  EXPECT_EQ(normalise_request_path("/.."), std::nullopt);
  EXPECT_EQ(normalise_request_path("/a%00b"), std::nullopt);
  // "zz" is not a hex number; a malformed escape fails the whole path and is not kept as literal
  // text.
  EXPECT_EQ(normalise_request_path("/a%zz"), std::nullopt);
}

TEST(Csp, InlineScriptsAndTheirHashes) {
  const std::string html =
      "<html><head><script>console.log(1)</script>"
      "<script type=\"module\" src=\"/assets/a.js\"></script>"
      "<SCRIPT data-x='>'>\n  let a = \"</p>\";\n</SCRIPT>"
      "<scripts>not a script</scripts></head></html>";
  auto scripts = csp::inline_scripts(html);
  // Two of the four tags count: the one with src has no inline code and "scripts" is another
  // element. The capitalised tag counts, and the ">" in its quoted attribute must not end the tag
  // early.
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0], "console.log(1)");
  // The newlines and spaces around the code are kept, because a browser hashes the exact text
  // between the tags.
  EXPECT_EQ(scripts[1], "\n  let a = \"</p>\";\n");
  // printf 'console.log(1)' | openssl dgst -sha256 -binary | base64
  EXPECT_EQ(csp::sha256_source("console.log(1)"), "'sha256-CihokcEcBW4atb/CW/XWsvWwbTjqwQlE9nj9ii5ww5M='");
  EXPECT_EQ(csp::sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(Csp, PolicyKeepsDirectiveOrderAndExtendsOnlyScriptSrc) {
  std::string p = csp::render(kPolicy, {"'sha256-AAA='", "'nonce-BBB'"});
  EXPECT_EQ(p, "default-src 'self'; script-src 'self' 'unsafe-eval' 'sha256-AAA=' 'nonce-BBB'; style-src 'self' 'unsafe-inline';");
  EXPECT_NE(csp::random_nonce_source(), csp::random_nonce_source());
}

TEST(Csp, ServedPageCarriesItsInlineHashesAndANewNonce) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  auto dir = std::filesystem::temp_directory_path() / ("qv-assets-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "index.html") << "<html><script>boot()</script><body></body></html>";
  AssetServer server(make_directory_assets(dir.string()), kPolicy);
  auto a = server.serve("/index.html"), b = server.serve("/index.html");
  EXPECT_NE(a.csp.find(csp::sha256_source("boot()")), std::string::npos) << a.csp;
  EXPECT_NE(a.csp.find("'nonce-"), std::string::npos);
  EXPECT_NE(a.csp, b.csp);  // the nonce changes per load
  // The position found equals the total length minus the directive's length, so the policy ends
  // with style-src and nothing was added to it.
  EXPECT_EQ(a.csp.find("style-src 'self' 'unsafe-inline';"), a.csp.size() - std::string("style-src 'self' 'unsafe-inline';").size());
  std::filesystem::remove_all(dir);
}

TEST(Csp, EmbeddedPagesCarryPrecomputedHashes) {
  for (const auto& f : embedded_assets()) {
    if (!std::string(f.path).ends_with(".html")) continue;
    auto body = inflate_brotli(f.data, f.compressed_size, f.size);
    ASSERT_TRUE(body);
    // Hashes are joined by one space in the order the scripts appear, the form in which the table
    // stores them. A page without inline scripts must have an empty entry.
    std::string expected;
    for (const auto& s : csp::inline_scripts(*body)) expected += (expected.empty() ? "" : " ") + csp::sha256_source(s);
    EXPECT_EQ(f.inline_hashes, expected) << f.path;
  }
}

TEST(Mime, ByExtension) {
  EXPECT_EQ(mime_type_for_path("/a/b.CSS"), "text/css; charset=utf-8");
  EXPECT_EQ(mime_type_for_path("/f.woff2"), "font/woff2");
  EXPECT_EQ(mime_type_for_path("/site.webmanifest"), "application/manifest+json");
  // The dot belongs to the directory "dir.v2", not to the file, so there is no extension and the
  // generic type applies.
  EXPECT_EQ(mime_type_for_path("/dir.v2/file"), "application/octet-stream");
}

}  // namespace
