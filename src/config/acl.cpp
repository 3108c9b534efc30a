/*
 * Decides which window may call which plugin command, and which URLs or paths that call may touch.
 * build_acl_rules expands each capability's permission identifiers into commands and stores a rule
 * for each under "plugin|command", with the capability's window patterns and the permission's
 * scope. AclRules::check then merges the scopes of the rules whose window pattern matches into a
 * Grant, and the command's code asks that Grant about each concrete URL or path. Window labels,
 * URLs and paths all end in the same wildcard matcher. The table holds no lock, so it must be
 * completely filled before several threads use it.
 */
#include "config/acl.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace qv {

// ---- matching ----

namespace {

// With segmented false, a single star may absorb '/' too; with it true, only a double star does.
// The comparison is case-sensitive and covers the whole text, so a pattern without stars must
// equal it.
bool glob_impl(std::string_view p, std::string_view t, bool segmented) {
  // Iterative wildcard matching with backtracking to the last star.
  size_t pi = 0, ti = 0, star_p = std::string_view::npos, star_t = 0;
  // Belongs to the star last passed, the one that backtracking returns to, and is overwritten when
  // the next star is reached.
  bool star_crosses = false;
  while (ti < t.size()) {
    // Tested before the literal comparison, so a star in a pattern is a wildcard even where the
    // text itself has a '*'. The star first takes nothing, and the text position stays put.
    if (pi < p.size() && p[pi] == '*') {
      bool dbl = pi + 1 < p.size() && p[pi + 1] == '*';
      star_crosses = !segmented || dbl;
      pi += dbl ? 2 : 1;
      star_p = pi;
      star_t = ti;
      continue;
    }
    if (pi < p.size() && p[pi] == t[ti]) {
      ++pi;
      ++ti;
      continue;
    }
    if (star_p != std::string_view::npos && (star_crosses || t[star_t] != '/')) {
      ++star_t;
      ti = star_t;
      pi = star_p;
      continue;
    }
    return false;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // The text is used up here, so only stars may be left in the pattern, as they can stand for
  // nothing: "note-window-*" also accepts "note-window-".
  return pi == p.size();
}

// The rest keeps its leading delimiter and holds path, query and fragment together. In a pattern
// the two flags separate a part that was left out, which matches anything, from one that has to be
// compared.
struct UrlParts {
  std::string scheme, host, port, rest;
  bool has_port = false, has_rest = false;
};

// Patterns are ours: scheme, "://", an authority with glob characters, the rest.
std::optional<UrlParts> split_pattern(std::string_view u) {
  // Without "://" there are no components to compare, and url_scope_match falls back to a plain
  // glob, as for "mailto:*".
  size_t sep = u.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  UrlParts p;
  p.scheme = std::string(u.substr(0, sep));
  std::string_view after = u.substr(sep + 3);
  size_t end = after.find_first_of("/?#");
  std::string_view authority = after.substr(0, end);
  if (end != std::string_view::npos) {
    p.rest = std::string(after.substr(end));
    p.has_rest = true;
  }
  size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos) {
    p.host = std::string(authority.substr(0, colon));
    p.port = std::string(authority.substr(colon + 1));
    p.has_port = true;
  } else {
    p.host = std::string(authority);
  }
  return p;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char holding a non-ASCII byte can have.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// URLs from pages are read exactly as the HTTP service reads them, so the check and the request
// agree on the host however the text is written.
std::optional<UrlParts> parse_url(std::string_view u) {
  // GUri wants NUL-terminated text, which a string_view does not promise, hence the copy.
  std::string text(u);
  GUri* uri = g_uri_parse(text.c_str(), kUrlParseFlags, nullptr);
  if (!uri) return std::nullopt;
  UrlParts p;
  p.scheme = lower(g_uri_get_scheme(uri));
  const char* host = g_uri_get_host(uri);
  p.host = lower(host ? host : "");
  // GUri returns an IPv6 host without its brackets; they are put back so that "::1" compares as
  // "[::1]", the form it has in a URL.
  if (p.host.find(':') != std::string::npos) p.host = "[" + p.host + "]";  // an IPv6 address, as written
  // GUri reports -1 when there is no port to give.
  if (int port = g_uri_get_port(uri); port != -1) {
    p.port = std::to_string(port);
    p.has_port = true;
  }
  p.rest = g_uri_get_path(uri);
  // A null query means there was no '?', while an empty one keeps its '?', so the rest stays as
  // the URL had it. The fragment works the same way.
  if (const char* q = g_uri_get_query(uri)) p.rest += std::string("?") + q;
  if (const char* f = g_uri_get_fragment(uri)) p.rest += std::string("#") + f;
  p.has_rest = !p.rest.empty();
  // The getters return pointers into the GUri, so it may be released only after each part has been
  // copied into p.
  g_uri_unref(uri);
  return p;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) { return glob_impl(pattern, text, false); }

bool path_glob_match(std::string_view pattern, std::string_view path) { return glob_impl(pattern, path, true); }

// Every component the pattern names has to match, and a URL that does not parse or has no host is
// refused. Plain-glob patterns skip the parsing and see the text exactly as passed, letter case
// included.
bool url_scope_match(std::string_view pattern, std::string_view url) {
  auto pp = split_pattern(pattern);
  if (!pp) return glob_match(pattern, url);
  auto up = parse_url(url);
  if (!up || up->scheme != pp->scheme || up->host.empty()) return false;
  if (!glob_match(pp->host, up->host)) return false;
  // A URL without a port is compared as empty text, so a pattern port of "*" accepts it and "8080"
  // does not.
  if (pp->has_port && !glob_match(pp->port, up->has_port ? up->port : "")) {
    if (pp->port != "*") return false;
  }
  if (pp->has_rest && !glob_match(pp->rest, up->rest)) return false;
  return true;
}

// One matching entry is enough, and an empty list refuses every URL. Path entries are passed over.
bool Grant::allows_url(std::string_view url) const {
  return std::any_of(allow.begin(), allow.end(), [&](const ScopeEntry& e) {
    return e.kind == ScopeEntry::Kind::Url && url_scope_match(e.pattern, url);
  });
}

bool Grant::allows_path(std::string_view path, std::string_view appdata) const {
  // A relative path is refused outright, because even the pattern "**" would otherwise accept it.
  if (path.empty() || path.front() != '/') return false;
  return std::any_of(allow.begin(), allow.end(), [&](const ScopeEntry& e) {
    if (e.kind != ScopeEntry::Kind::Path) return false;
    std::string pat = e.pattern;
    if (pat.starts_with("$APPDATA")) {
      if (appdata.empty()) return false;
      pat = std::string(appdata) + pat.substr(8);
    }
    return path_glob_match(pat, path);
  });
}

// ---- rule table ----

void AclRules::add(const std::string& plugin, const std::string& command, AclRule rule) {
  // Rules for one command pile up and none replaces another, so a later rule can widen access but
  // never narrow it. The key must be built exactly as check builds it.
  rules_[plugin + "|" + command].push_back(std::move(rule));
}

void AclRules::add_global_scope(const std::string& plugin, ScopeEntry entry) { global_[plugin].push_back(std::move(entry)); }

// A Grant with an empty list is not a refusal: the window may call the command, but no scope entry
// came with it. Callers have to tell that apart from nullopt.
std::optional<Grant> AclRules::check(std::string_view window, std::string_view plugin, std::string_view command) const {
  std::string key = std::string(plugin) + "|" + std::string(command);
  auto it = rules_.find(key);
  if (it == rules_.end()) return std::nullopt;
  std::optional<Grant> grant;
  for (const auto& rule : it->second) {
    bool match = std::any_of(rule.windows.begin(), rule.windows.end(),
                             [&](const std::string& pat) { return glob_match(pat, window); });
    if (!match) continue;
    if (!grant) grant.emplace();
    // Overlapping capabilities often bring the same scope, and repeats are dropped. For
    // "quick-memo" calling http "fetch" two rules match with the same two patterns, and the Grant
    // holds two entries, not four.
    for (const auto& s : rule.scope)
      if (std::find(grant->allow.begin(), grant->allow.end(), s) == grant->allow.end()) grant->allow.push_back(s);
  }
  // The global scope only extends a Grant that some rule has already given; by itself it opens no
  // command.
  if (grant)
    if (auto g = global_.find(plugin); g != global_.end())
      for (const auto& s : g->second)
        if (std::find(grant->allow.begin(), grant->allow.end(), s) == grant->allow.end()) grant->allow.push_back(s);
  return grant;
}

std::vector<std::string> AclRules::commands() const {
  // The keys come out in sorted order, because rules_ is an ordered map.
  std::vector<std::string> out;
  for (const auto& [k, _] : rules_) out.push_back(k);
  return out;
}

namespace {

using Commands = std::vector<std::pair<std::string, std::string>>;  // (plugin, command)

Commands plugin_commands(const std::string& plugin, std::initializer_list<const char*> cmds) {
  Commands out;
  for (const char* c : cmds) out.emplace_back(plugin, c);
  return out;
}

Commands join(std::initializer_list<Commands> parts) {
  Commands out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Commands behind each permission identifier.
Commands permission(const std::string& id) {
  // Built once on the first call, which C++ makes thread-safe for a local static, and not changed
  // afterwards. Callers receive a copy of the list.
  static const std::map<std::string, Commands> table = [] {
    std::map<std::string, Commands> t;
    t["core:default"] = join({
        plugin_commands("app", {"version", "name", "identifier", "bundle_type", "register_listener", "remove_listener"}),
        plugin_commands("event", {"listen", "unlisten", "emit", "emit_to"}),
        plugin_commands("window",
                        {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
                         "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
                         "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
                         "is_always_on_top", "title", "current_monitor", "primary_monitor", "monitor_from_point",
                         "available_monitors", "cursor_position", "theme", "internal_toggle_maximize"}),
        plugin_commands("webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}),
        plugin_commands("path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
                                 "is_absolute"}),
        plugin_commands("image", {"new", "from_bytes", "from_path", "rgba", "size"}),
        plugin_commands("menu", {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
                                 "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text",
                                 "is_enabled", "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp",
                                 "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"}),
        plugin_commands("tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
                                 "set_visible", "set_temp_dir_path", "set_icon_as_template",
                                 "set_show_menu_on_left_click"}),
        plugin_commands("resources", {"close"}),
    });
    t["core:window:allow-close"] = plugin_commands("window", {"close"});
    t["core:window:allow-minimize"] = plugin_commands("window", {"minimize"});
    t["core:window:allow-toggle-maximize"] = plugin_commands("window", {"toggle_maximize"});
    t["core:window:allow-start-dragging"] = plugin_commands("window", {"start_dragging"});
    t["core:window:allow-set-always-on-top"] = plugin_commands("window", {"set_always_on_top"});
    t["core:window:allow-hide"] = plugin_commands("window", {"hide"});
    t["http:default"] = plugin_commands("http", {"fetch", "fetch_cancel", "fetch_send", "fetch_cancel_body"});
    t["opener:default"] = plugin_commands("opener", {"open_url", "reveal_item_in_dir"});
    t["opener:allow-open-url"] = plugin_commands("opener", {"open_url"});
    t["sql:default"] = plugin_commands("sql", {"load", "select", "close"});
    // "batch" writes like "execute" does, so it travels with the same permission.
    t["sql:allow-execute"] = plugin_commands("sql", {"execute", "batch"});
    t["websocket:default"] = plugin_commands("websocket", {"connect", "send"});
    t["process:default"] = plugin_commands("process", {"exit", "restart"});
    t["updater:default"] = plugin_commands("updater", {"check", "download", "install", "download_and_install"});
    t["edge-to-edge:default"] = plugin_commands("edge-to-edge", {"open_app_settings", "has_mic_permission", "set_badge"});
    t["quorvale-apple-signin:default"] = plugin_commands("quorvale-apple-signin", {"sign_in"});
    t["quorvale-dynamic-type:default"] = plugin_commands("quorvale-dynamic-type", {"text_scale"});
    t["quorvale-media:default"] = plugin_commands(
        "quorvale-media", {"pick_images", "pick_documents", "pick_video", "print_pdf", "save_image_to_gallery", "share_file"});
    t["quorvale-ocr:default"] = plugin_commands("quorvale-ocr", {"recognize_text"});
    t["quorvale-paste:default"] = plugin_commands("quorvale-paste", {"detect_link", "read_link"});
    t["quorvale-reminders:default"] =
        plugin_commands("quorvale-reminders", {"sync_reminders", "cancel_all", "take_pending_events", "capabilities",
                                               "permission_state", "request_permission", "open_settings"});
    t["quorvale-updater:default"] =
        plugin_commands("quorvale-updater", {"can_install_packages", "cancel_download", "download_apk", "install_apk",
                                             "open_install_permission_settings"});
    t["quorvale-voice:default"] = plugin_commands("quorvale-voice", {"start_keep_alive", "update_keep_alive", "stop_keep_alive"});
    t["quorvale-wechat:default"] = plugin_commands("quorvale-wechat", {"share_image", "wechat_login"});
    t["dialog:allow-save"] = plugin_commands("dialog", {"save"});
    t["fs:allow-read-file"] = plugin_commands("fs", {"read_file"});
    // "open" and "write" are listed under this identifier alone, so they carry the write scope
    // rather than the narrower read scope.
    t["fs:allow-write-file"] = plugin_commands("fs", {"write_file", "open", "write"});
    t["fs:allow-mkdir"] = plugin_commands("fs", {"mkdir"});
    t["fs:allow-exists"] = plugin_commands("fs", {"exists"});
    t["fs:allow-remove"] = plugin_commands("fs", {"remove"});
    return t;
  }();
  auto it = table.find(id);
  // An unknown identifier gives an empty list, not an error. A misspelt one in the capabilities
  // therefore adds no rules, and its commands stay refused.
  return it == table.end() ? Commands{} : it->second;
}

// The scope applies to every command behind the identifier, so commands that need different scopes
// need separate identifiers.
struct PermissionRef {
  std::string id;
  std::vector<ScopeEntry> scope;
};

// Each listed window pattern receives every listed permission. A window matched by several
// capabilities gets the sum of them.
struct Capability {
  std::string name;
  std::vector<std::string> windows;
  std::vector<PermissionRef> permissions;
};

// The kind decides who reads the entry: allows_url skips Path entries and allows_path skips Url
// entries, so a pattern made with the wrong helper never matches.
ScopeEntry url(const char* p) { return {ScopeEntry::Kind::Url, p}; }
ScopeEntry path(const char* p) { return {ScopeEntry::Kind::Path, p}; }

}  // namespace

AclRules build_acl_rules() {
  // These name no path, so any host, port and path is accepted as long as the scheme is http or
  // https.
  const std::vector<ScopeEntry> http_scope = {url("http://*:*"), url("https://*:*")};
  const std::vector<ScopeEntry> settings_pane_scope = {url("app-settings:*"), url("x-apple.systempreferences:*")};
  const std::vector<ScopeEntry> read_scope = {path("$APPDATA/**")};
  // "**" accepts any absolute path, so writing is not bound to the data directory as reading is.
  // Rules are kept per command, so this does not widen "read_file".
  const std::vector<ScopeEntry> write_scope = {path("$APPDATA/**"), path("**")};

  // "quick-memo" appears in three of these capabilities. Taking a permission out of one has no
  // effect for that window while another still lists it: "start_dragging" comes from both
  // "app-windows" and "quick-memo-window". "hide", in contrast, is listed only for "quick-memo".
  const std::vector<Capability> caps = {
      {"app-windows",
       {"main", "quick-memo"},
       {{"core:default", {}},
        {"core:window:allow-close", {}},
        {"core:window:allow-minimize", {}},
        {"core:window:allow-toggle-maximize", {}},
        {"core:window:allow-start-dragging", {}},
        {"http:default", http_scope},
        {"opener:default", {}},
        {"opener:allow-open-url", settings_pane_scope},
        {"sql:default", {}},
        {"sql:allow-execute", {}},
        {"websocket:default", {}},
        {"process:default", {}},
        {"updater:default", {}},
        {"edge-to-edge:default", {}},
        {"quorvale-apple-signin:default", {}},
        {"quorvale-dynamic-type:default", {}},
        {"quorvale-media:default", {}},
        {"quorvale-ocr:default", {}},
        {"quorvale-paste:default", {}},
        {"quorvale-reminders:default", {}},
        {"quorvale-updater:default", {}},
        {"quorvale-voice:default", {}},
        {"quorvale-wechat:default", {}}}},
      {"files",
       {"main", "note-window-*", "quick-memo"},
       {{"dialog:allow-save", {}},
        {"fs:allow-read-file", read_scope},
        {"fs:allow-write-file", write_scope},
        {"fs:allow-mkdir", read_scope},
        {"fs:allow-exists", read_scope},
        {"fs:allow-remove", read_scope}}},
      {"note-windows",
       {"note-window-*"},
       {{"core:default", {}},
        {"core:window:allow-close", {}},
        {"core:window:allow-minimize", {}},
        {"core:window:allow-toggle-maximize", {}},
        {"core:window:allow-set-always-on-top", {}},
        {"core:window:allow-start-dragging", {}},
        {"http:default", http_scope},
        {"opener:default", {}},
        {"sql:default", {}},
        {"sql:allow-execute", {}},
        {"websocket:default", {}}}},
      {"quick-memo-window",
       {"quick-memo"},
       {{"core:default", {}},
        {"core:window:allow-hide", {}},
        {"core:window:allow-set-always-on-top", {}},
        {"core:window:allow-start-dragging", {}},
        {"http:default", http_scope},
        {"opener:default", {}}}},
  };

  AclRules rules;
  // Each command gets its own rule with copies of the window list and scope. "opener:default" and
  // "opener:allow-open-url" both contain "open_url", so for "main" that command has two rules,
  // whose scopes check merges.
  for (const auto& cap : caps)
    for (const auto& perm : cap.permissions)
      for (const auto& [plugin, command] : permission(perm.id))
        rules.add(plugin, command, AclRule{cap.name, cap.windows, perm.scope});
  // Applies to both opener commands in each window allowed to call them. A "note-window-1" calling
  // "open_url" ends up with just these four patterns, while "main" also gets the two settings
  // patterns, six in all.
  for (const char* p : {"mailto:*", "tel:*", "http://*", "https://*"}) rules.add_global_scope("opener", url(p));
  return rules;
}

}  // namespace qv
