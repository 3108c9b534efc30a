#pragma once
// The table of embedded front-end files, generated at build time by tools/qv_embed.
#include <cstddef>
#include <cstdint>
#include <span>

namespace qv {

struct EmbeddedAsset {
  const char* path;            // "/index.html", "/assets/index-abc.js"
  const char* mime;            // Content-Type
  const uint8_t* data;         // Brotli stream
  size_t compressed_size;
  size_t size;                 // inflated size
  const char* inline_hashes;   // "'sha256-...' ..." of the page's inline scripts ("" when none)
};

std::span<const EmbeddedAsset> embedded_assets();
// "'sha256-...' ..." of every embedded script file.
const char* embedded_script_file_hashes();

}  // namespace qv
