#pragma once
// Serving the front end: path resolution (with the single-page fallback), inflating embedded
// files, and the per-response content-security policy.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/csp.h"

namespace qv {

struct Asset {
  std::string mime;
  std::string body;
  std::string inline_hashes;  // hash sources of the page's inline scripts (HTML only)
};

class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // `path` is normalised and begins with "/".
  virtual std::optional<Asset> find(const std::string& path) const = 0;
  // Hash sources of every script file this source serves.
  virtual std::string script_file_hashes() const = 0;
};

// The files compiled into the program.
std::unique_ptr<AssetSource> make_embedded_assets();
// Files read from a directory at request time (test builds only serve fixtures this way).
std::unique_ptr<AssetSource> make_directory_assets(std::string root);

// Inflates a Brotli stream; nullopt when it is corrupt or does not have `expected_size` bytes.
std::optional<std::string> inflate_brotli(const void* data, size_t size, size_t expected_size);

// Decodes percent escapes and normalises "." and ".." segments; nullopt for paths that escape
// the root or contain NUL bytes.
std::optional<std::string> normalise_request_path(std::string_view raw_path);

struct AssetResponse {
  int status = 200;
  std::string mime;
  std::string body;
  std::string csp;
};

class AssetServer {
 public:
  AssetServer(std::unique_ptr<AssetSource> source, std::vector<csp::Directive> policy);
  // `raw_path` as it appears in the request URI (percent-encoded, no query).
  AssetResponse serve(std::string_view raw_path) const;
  const AssetSource& source() const { return *source_; }

 private:
  std::unique_ptr<AssetSource> source_;
  std::vector<csp::Directive> policy_;
  std::string script_file_hashes_;
};

}  // namespace qv
