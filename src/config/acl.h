#pragma once
// Access rules for plugin commands ("plugin:NAME|cmd"): which window label may call which
// command, and with which scopes (URL or path patterns the command itself must respect).
#include <glib.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// How URLs are parsed wherever one is checked or sent: libsoup's HTTP flags (SOUP_HTTP_URI_FLAGS).
inline constexpr GUriFlags kUrlParseFlags =
    static_cast<GUriFlags>(G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_ENCODED_PATH | G_URI_FLAGS_ENCODED_QUERY |
                           G_URI_FLAGS_ENCODED_FRAGMENT | G_URI_FLAGS_SCHEME_NORMALIZE);

struct ScopeEntry {
  enum class Kind { Url, Path };
  Kind kind;
  std::string pattern;
  bool operator==(const ScopeEntry&) const = default;
};

// What a granted call may touch: the union of the scopes of every matching rule plus the
// service's global scope.
struct Grant {
  std::vector<ScopeEntry> allow;
  bool allows_url(std::string_view url) const;
  // `path` must already be absolute and canonical (no "..", symlinks resolved); "$APPDATA" in a
  // pattern stands for `appdata`.
  bool allows_path(std::string_view path, std::string_view appdata) const;
};

struct AclRule {
  std::string capability;
  std::vector<std::string> windows;  // glob patterns over window labels
  std::vector<ScopeEntry> scope;
};

class AclRules {
 public:
  void add(const std::string& plugin, const std::string& command, AclRule rule);
  void add_global_scope(const std::string& plugin, ScopeEntry entry);
  // nullopt when no rule of this command names a pattern matching `window`.
  std::optional<Grant> check(std::string_view window, std::string_view plugin, std::string_view command) const;
  // Every "plugin|command" that has at least one rule (for tests and diagnostics).
  std::vector<std::string> commands() const;

 private:
  std::map<std::string, std::vector<AclRule>, std::less<>> rules_;  // key "plugin|command"
  std::map<std::string, std::vector<ScopeEntry>, std::less<>> global_;
};

// The rules of this build, resolved from the four capabilities.
AclRules build_acl_rules();

// '*' matches any run of characters (window labels, plain URL globs).
bool glob_match(std::string_view pattern, std::string_view text);
// Path globs: '*' stays within one segment, '**' crosses segments.
bool path_glob_match(std::string_view pattern, std::string_view path);
// URL scope patterns: "scheme://host[:port][/path]" compare by component (a missing port or path in
// the pattern matches any); other patterns ("mailto:*") are plain globs.
bool url_scope_match(std::string_view pattern, std::string_view url);

}  // namespace qv
