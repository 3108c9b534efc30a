#pragma once
// The update manifest: {version, notes, pub_date, platforms: {"linux-x86_64": {url, signature}}}.
#include <optional>
#include <string>
#include <string_view>

#include "registry/json.h"

namespace qv::updater {

inline constexpr const char* kPlatform = "linux-x86_64";

struct Release {
  std::string version;
  std::string notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
  Json raw;
};

// The release this platform is offered, or an error naming the "manifest".
std::optional<Release> parse_manifest(std::string_view text, std::string& error);

// Whether `candidate` is newer than `current`: both dot-separated runs of digits, compared part by
// part as numbers (a missing part counts as 0); anything else is never newer.
bool is_newer(std::string_view candidate, std::string_view current);

}  // namespace qv::updater
