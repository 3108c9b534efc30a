/*
 * Finds the inline scripts of an HTML page, turns script bodies into hash sources and joins
 * directives into a policy value. The scanner matches tags in a lower-cased copy, so their case
 * does not matter, but cuts the bodies from the original text because a hash covers the exact
 * bytes. The two fit together only because lowering keeps each byte at its offset.
 */
#include "assets/csp.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace qv::csp {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// True when the attribute list of a start tag (text between "<script" and ">") has a src attribute.
bool has_src_attribute(std::string_view attrs) {
  // Walks from name to name and skips quoted values, so neither data-src nor title="src=x" counts,
  // while a bare src without a value does.
  std::string a = lower(attrs);
  size_t i = 0;
  while (i < a.size()) {
    while (i < a.size() && (std::isspace(static_cast<unsigned char>(a[i])) || a[i] == '/')) ++i;
    size_t start = i;
    while (i < a.size() && !std::isspace(static_cast<unsigned char>(a[i])) && a[i] != '=' && a[i] != '>' && a[i] != '/') ++i;
    std::string name = a.substr(start, i - start);
    while (i < a.size() && std::isspace(static_cast<unsigned char>(a[i]))) ++i;
    if (i < a.size() && a[i] == '=') {
      ++i;
      while (i < a.size() && std::isspace(static_cast<unsigned char>(a[i]))) ++i;
      if (i < a.size() && (a[i] == '"' || a[i] == '\'')) {
        char q = a[i++];
        while (i < a.size() && a[i] != q) ++i;
        ++i;
      } else {
        while (i < a.size() && !std::isspace(static_cast<unsigned char>(a[i]))) ++i;
      }
    }
    if (name == "src") return true;
    // A lone ">" yields an empty name without moving i; without this step the loop would never
    // end.
    if (start == i) ++i;
  }
  return false;
}

}  // namespace

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> out;
  std::string low = lower(html);
  size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    size_t after_name = pos + 7;
    // The name must end at white space, ">" or "/", so a longer name such as "scripts" is not
    // taken for a script tag.
    if (after_name < low.size() && !std::isspace(static_cast<unsigned char>(low[after_name])) && low[after_name] != '>' &&
        low[after_name] != '/') {
      pos = after_name;
      continue;
    }
    // Find the end of the start tag, skipping quoted attribute values.
    size_t i = after_name;
    char quote = 0;
    for (; i < low.size(); ++i) {
      if (quote) {
        if (low[i] == quote) quote = 0;
      } else if (low[i] == '"' || low[i] == '\'') {
        quote = low[i];
      } else if (low[i] == '>') {
        break;
      }
    }
    if (i >= low.size()) break;
    std::string_view attrs = html.substr(after_name, i - after_name);
    size_t body_start = i + 1;
    size_t end = low.find("</script", body_start);
    if (end == std::string::npos) break;
    // For a page that opens with an attribute-free script tag holding a(), the tag ends at index
    // 7, body_start is 8 and end is 11, which cuts out exactly "a()".
    if (!has_src_attribute(attrs)) out.emplace_back(html.substr(body_start, end - body_start));
    pos = end + 8;
  }
  return out;
}

std::string sha256_source(std::string_view script) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(script.data()), static_cast<gssize>(script.size()));
  guint8 digest[32];
  gsize len = sizeof digest;
  // len holds the buffer size going in and the digest length coming out.
  g_checksum_get_digest(sum, digest, &len);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, len);
  std::string out = std::string("'sha256-") + b64 + "'";
  g_free(b64);
  return out;
}

std::string random_nonce_source() {
  guint8 bytes[16];
  for (size_t i = 0; i < sizeof bytes; i += 4) {
    guint32 r = g_random_int();
    for (size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<guint8>(r >> (8 * k));
  }
  gchar* b64 = g_base64_encode(bytes, sizeof bytes);
  std::string out = std::string("'nonce-") + b64 + "'";
  g_free(b64);
  return out;
}

// Extra sources go only to a directive named exactly script-src; without one they are dropped.
// "default-src 'self'" and "script-src 'self'" with one extra X give "default-src 'self';
// script-src 'self' X;".
std::string render(const std::vector<Directive>& directives, const std::vector<std::string>& extra_script_sources) {
  std::string out;
  for (size_t d = 0; d < directives.size(); ++d) {
    const auto& dir = directives[d];
    out += dir.name;
    for (const auto& s : dir.sources) out += " " + s;
    if (dir.name == "script-src")
      for (const auto& s : extra_script_sources) out += " " + s;
    out += d + 1 < directives.size() ? "; " : ";";
  }
  return out;
}

}  // namespace qv::csp
