/*
 * Reads a release manifest and decides whether one version is newer than another. parse_manifest
 * checks the fields an update needs and stops at the first problem, setting `error`; the version's
 * form is not checked there. is_newer does that, and answers false for a version that is not plain
 * dotted digits.
 */
#include "updater/manifest.h"

#include <vector>

namespace qv::updater {

namespace {

// Each part needs at least one digit: "1.2.10" gives three parts, while "1..2", "1." and
// "1.2-beta" give nothing.
std::optional<std::vector<std::string>> dotted_digits(std::string_view v) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : v) {
    if (c == '.') {
      if (cur.empty()) return std::nullopt;
      parts.push_back(cur);
      cur.clear();
    } else if (c >= '0' && c <= '9') {
      cur += c;
    } else {
      return std::nullopt;
    }
  }
  if (cur.empty()) return std::nullopt;
  parts.push_back(cur);
  return parts;
}

// Compares two runs of digits as numbers of any length.
int compare_number(std::string a, std::string b) {
  // With leading zeros gone, the longer run is the larger number, so 10 beats 9 with no integer to
  // overflow. All zeros leave an empty run, hence the min against npos.
  a.erase(0, std::min(a.find_first_not_of('0'), a.size()));
  b.erase(0, std::min(b.find_first_not_of('0'), b.size()));
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

}  // namespace

bool is_newer(std::string_view candidate, std::string_view current) {
  auto a = dotted_digits(candidate);
  auto b = dotted_digits(current);
  if (!a || !b) return false;
  size_t n = std::max(a->size(), b->size());
  for (size_t i = 0; i < n; ++i) {
    // A missing part counts as 0, so 1.2 equals 1.2.0, and 1.2.1 is newer than 1.2.
    int c = compare_number(i < a->size() ? (*a)[i] : "0", i < b->size() ? (*b)[i] : "0");
    if (c != 0) return c > 0;
  }
  return false;
}

std::optional<Release> parse_manifest(std::string_view text, std::string& error) {
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // line catches.
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = "manifest: not a JSON object";
    return std::nullopt;
  }
  auto text_field = [&](const Json& obj, const char* key) -> std::optional<std::string> {
    auto it = obj.find(key);
    // Missing, not a string and empty are all treated alike, as absent.
    if (it == obj.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
    return it->get<std::string>();
  };
  Release r;
  auto version = text_field(j, "version");
  if (!version) {
    error = "manifest: no version";
    return std::nullopt;
  }
  // "v1.4.0" is stored as "1.4.0"; with the letter left on, is_newer would reject it.
  r.version = *version;
  // A leading "v" is how release tags are often written.
  if (r.version.size() > 1 && (r.version[0] == 'v' || r.version[0] == 'V')) r.version.erase(0, 1);
  r.notes = text_field(j, "notes").value_or("");
  r.pub_date = text_field(j, "pub_date");
  auto platforms = j.find("platforms");
  if (platforms == j.end() || !platforms->is_object()) {
    error = "manifest: no platforms";
    return std::nullopt;
  }
  auto entry = platforms->find(kPlatform);
  if (entry == platforms->end() || !entry->is_object()) {
    error = std::string("manifest: no release for ") + kPlatform;
    return std::nullopt;
  }
  auto url = text_field(*entry, "url");
  auto sig = text_field(*entry, "signature");
  // Both are required, so a Release handed back always has a non-empty address and signature. Here
  // the signature is only read, not verified.
  if (!url || !sig) {
    error = std::string("manifest: the release for ") + kPlatform + " lacks its url or signature";
    return std::nullopt;
  }
  r.url = *url;
  r.signature = *sig;
  r.raw = j;
  return r;
}

}  // namespace qv::updater
