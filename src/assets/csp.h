#pragma once
// Content-Security-Policy pieces shared by the build-time embedder and the shell.
#include <string>
#include <string_view>
#include <vector>

namespace qv::csp {

// Bodies of the inline <script> elements of an HTML page (those without a src attribute),
// in document order, byte-exact as the browser hashes them.
std::vector<std::string> inline_scripts(std::string_view html);

// "'sha256-<base64>'" for a script body.
std::string sha256_source(std::string_view script);

// A fresh random "'nonce-<base64>'" source.
std::string random_nonce_source();

// The base policy with `extra_script_sources` appended to script-src. Directives keep their order,
// each ended by "; " except the last, which ends with ";".
struct Directive {
  std::string name;
  std::vector<std::string> sources;
};
std::string render(const std::vector<Directive>& directives, const std::vector<std::string>& extra_script_sources);

}  // namespace qv::csp
