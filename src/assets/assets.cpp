/*
 * Turns a raw request path into a response with body, MIME type and content-security policy.
 * AssetServer::serve normalises the path, asks its AssetSource for the file, falls back to the
 * entry page for paths without an extension, and then renders the policy with the hashes that came
 * with the file. Both sources rely on a normalised path with a leading slash, which is why
 * normalise_request_path has to run before find.
 */
#include "assets/assets.h"

#include <brotli/decode.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "assets/asset_table.h"
#include "assets/mime.h"

namespace qv {

std::optional<std::string> inflate_brotli(const void* data, size_t size, size_t expected_size) {
  std::string out(expected_size, '\0');
  size_t decoded = expected_size;
  // One extra byte of room would hide a stream longer than announced; decode into exactly the size.
  BrotliDecoderResult r = BrotliDecoderDecompress(size, static_cast<const uint8_t*>(data), &decoded,
                                                  reinterpret_cast<uint8_t*>(out.data()));
  // decoded goes in as the capacity and comes back as the bytes written, so a valid stream that is
  // too short succeeds in the decoder and is caught only by the length test.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != expected_size) return std::nullopt;
  return out;
}

// Escapes are decoded once and before splitting, so "%2e%2e" acts as ".." and "%2f" as a
// separator: "/a/%2e%2e/b" gives "/b", while "/../b" gives nullopt. Empty segments vanish, so
// "/a//b/" becomes "/a/b".
std::optional<std::string> normalise_request_path(std::string_view raw) {
  std::string decoded;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%' && i + 2 < raw.size()) {
      auto hex = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
      };
      int hi = hex(raw[i + 1]), lo = hex(raw[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '%') {
      return std::nullopt;
    }
    if (c == '\0' || c == '\\') return std::nullopt;
    decoded += c;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= decoded.size()) {
    size_t slash = decoded.find('/', start);
    if (slash == std::string::npos) slash = decoded.size();
    std::string seg = decoded.substr(start, slash - start);
    if (seg == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    start = slash + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

namespace {

// A dot counts only after the last slash, so "/v1.2/memos" has no extension and can still reach
// the entry page.
bool has_extension(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

class EmbeddedAssets final : public AssetSource {
 public:
  std::optional<Asset> find(const std::string& path) const override {
    for (const auto& a : embedded_assets()) {
      if (path != a.path) continue;
      auto body = inflate_brotli(a.data, a.compressed_size, a.size);
      // A corrupt entry is logged and then looks like a missing file to serve.
      if (!body) {
        fprintf(stderr, "[warn] embedded file %s is corrupt\n", a.path);
        return std::nullopt;
      }
      return Asset{a.mime, std::move(*body), a.inline_hashes};
    }
    return std::nullopt;
  }
  std::string script_file_hashes() const override { return embedded_script_file_hashes(); }
};

class DirectoryAssets final : public AssetSource {
 public:
  explicit DirectoryAssets(std::string root) : root_(std::move(root)) {}
  std::optional<Asset> find(const std::string& path) const override {
    // The leading slash has to go: joining an absolute path with operator/ would discard root_.
    std::filesystem::path p = std::filesystem::path(root_) / path.substr(1);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    Asset a{mime_type_for_path(path), ss.str(), {}};
    if (path.ends_with(".html"))
      for (const auto& body : csp::inline_scripts(a.body))
        a.inline_hashes += (a.inline_hashes.empty() ? "" : " ") + csp::sha256_source(body);
    return a;
  }
  std::string script_file_hashes() const override { return {}; }

 private:
  std::string root_;
};

}  // namespace

std::unique_ptr<AssetSource> make_embedded_assets() { return std::make_unique<EmbeddedAssets>(); }
std::unique_ptr<AssetSource> make_directory_assets(std::string root) {
  return std::make_unique<DirectoryAssets>(std::move(root));
}

// script_file_hashes_ is read through source_, which is declared first and therefore initialised
// first; the parameter has been moved from by then. The source must not be null.
AssetServer::AssetServer(std::unique_ptr<AssetSource> source, std::vector<csp::Directive> policy)
    : source_(std::move(source)), policy_(std::move(policy)), script_file_hashes_(source_->script_file_hashes()) {}

AssetResponse AssetServer::serve(std::string_view raw_path) const {
  AssetResponse r;
  auto path = normalise_request_path(raw_path);
  std::optional<Asset> asset;
  if (path) {
    if (*path == "/") *path = "/index.html";
    asset = source_->find(*path);
    // Client-side routes ("/memos/abc") fall back to the entry page; missing files do not.
    if (!asset && !has_extension(*path)) asset = source_->find("/index.html");
  }
  std::vector<std::string> extra;
  if (asset && !asset->inline_hashes.empty()) extra.push_back(asset->inline_hashes);
  if (!script_file_hashes_.empty()) extra.push_back(script_file_hashes_);
  // A new nonce is drawn for each response, and 404 answers carry a policy as well.
  extra.push_back(csp::random_nonce_source());
  r.csp = csp::render(policy_, extra);
  if (!asset) {
    r.status = 404;
    r.mime = "text/plain; charset=utf-8";
    r.body = "not found";
    return r;
  }
  r.mime = std::move(asset->mime);
  r.body = std::move(asset->body);
  return r;
}

}  // namespace qv
