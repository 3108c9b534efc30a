// Access rules per window and the scopes a granted command receives.
#include <gtest/gtest.h>

#include "config/acl.h"

using namespace qv;

namespace {

// Asks one rule table for a window label, a plugin name and a command name, and probes the grant
// that comes back. The first test looks only at whether there is a grant; the scope tests go on to
// pass it URLs or paths, because a granted command can still refuse its argument. The last test
// calls the glob matchers directly, without the table. The table is a function-local static, built
// on the first call and shared by the tests, so the returned reference stays valid between them.
const AclRules& rules() {
  static const AclRules r = build_acl_rules();
  return r;
}

// Splits at the first bar: "fs|read_file" asks for plugin "fs" and command "read_file". The bar
// must be there. Without it, find gives npos, npos + 1 wraps to 0, and both halves become the
// whole string, so a row expecting a refusal could pass for the wrong reason.
bool allowed(const std::string& window, const std::string& full) {
  auto bar = full.find('|');
  return rules().check(window, full.substr(0, bar), full.substr(bar + 1)).has_value();
}

TEST(Acl, CommandsPerWindow) {
  struct Case {
    const char* window;
    const char* command;
    bool allowed;
  };
  // Near misses of a label count as other windows: "Main" is refused event|listen, which "main" is
  // granted, and "note-window" lacks the hyphen that the note window labels carry.
  const Case cases[] = {
      {"main", "window|hide", false},
      {"quick-memo", "window|hide", true},
      {"quick-memo", "window|close", true},
      {"main", "window|close", true},
      {"main", "window|set_always_on_top", false},
      {"note-window-abc", "window|set_always_on_top", true},
      {"note-window-abc", "process|restart", false},
      {"note-window-abc", "updater|check", false},
      {"note-window-abc", "quorvale-ocr|recognize_text", false},
      {"note-window-abc", "quorvale-reminders|sync_reminders", false},
      {"note-window-abc", "sql|execute", true},
      {"note-window-abc", "sql|batch", true},
      {"note-window-abc", "websocket|connect", true},
      {"quick-memo", "sql|load", true},
      {"quick-memo", "window|set_always_on_top", true},
      {"quick-memo", "fs|remove", true},
      {"main", "sql|batch", true},
      {"main", "process|exit", true},
      {"main", "updater|download_and_install", true},
      {"main", "quorvale-voice|start_keep_alive", true},
      {"main", "edge-to-edge|enable", false},
      {"main", "edge-to-edge|set_badge", true},
      {"main", "fs|read_file", true},
      {"main", "fs|read_dir", false},
      {"note-window-abc", "fs|write_file", true},
      {"note-window-abc", "dialog|save", true},
      {"main", "dialog|open", false},
      {"main", "opener|open_path", false},
      {"main", "deep-link|get_current", false},
      {"main", "notification|notify", false},
      {"main", "global-shortcut|register", false},
      {"main", "event|listen", true},
      {"main", "app|version", true},
      {"main", "window|set_title", false},
      {"clip-capture", "event|listen", false},
      {"wechat-login-auth", "http|fetch", false},
      {"apple-login-auth", "fs|exists", false},
      {"Main", "event|listen", false},
      {"note-window", "sql|load", false},
      // Right-click menus: first-party windows only.
      {"main", "menu|new", true},
      {"main", "menu|popup", true},
      {"main", "resources|close", true},
      {"quick-memo", "menu|popup", true},
      {"note-window-abc", "menu|new", true},
      {"note-window-abc", "resources|close", true},
      {"clip-capture", "menu|new", false},
      {"clip-capture", "menu|popup", false},
      {"apple-login-auth", "menu|popup", false},
      {"wechat-login-auth", "resources|close", false},
  };
  // EXPECT keeps going after a mismatch, so one run reports each wrong row by window and command.
  for (const auto& c : cases) EXPECT_EQ(allowed(c.window, c.command), c.allowed) << c.window << " " << c.command;
}

TEST(Acl, OpenerScopesPerWindow) {
  const std::string pane = "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
  auto main_grant = rules().check("main", "opener", "open_url");
  auto note_grant = rules().check("note-window-abc", "opener", "open_url");
  // Stops the test here if either grant is absent, since the lines below dereference both.
  ASSERT_TRUE(main_grant && note_grant);
  EXPECT_TRUE(main_grant->allows_url(pane));
  EXPECT_TRUE(main_grant->allows_url("app-settings:"));
  // The same command carries a different scope per window: the settings pane opens from the main
  // window but not from a note window.
  EXPECT_FALSE(note_grant->allows_url(pane));
  for (const char* ok : {"https://example.com/a?b#c", "http://127.0.0.1:8080/x", "mailto:a@example.com", "tel:+123"}) {
    EXPECT_TRUE(main_grant->allows_url(ok)) << ok;
    EXPECT_TRUE(note_grant->allows_url(ok)) << ok;
  }
  // Tried on the main window's grant, which accepted more than the note window's above.
  // "/usr/bin/xterm" has no scheme at all and must not slip through as a URL.
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com", "/usr/bin/xterm", "smb://h/s"})
    EXPECT_FALSE(main_grant->allows_url(bad)) << bad;
}

TEST(Acl, HttpScopeCoversEveryHostAndPort) {
  auto g = rules().check("quick-memo", "http", "fetch");
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->allows_url("https://api.example.com/memos.api.v1.MemoService/ListMemos"));
  EXPECT_TRUE(g->allows_url("http://127.0.0.1:4000/upload/attachment"));
  // Same host and port as the accepted URL above, so the refusal comes from the scheme.
  EXPECT_FALSE(g->allows_url("ws://127.0.0.1:4000/"));
  EXPECT_FALSE(g->allows_url("file:///etc/passwd"));
}

TEST(Acl, FileScopesReadUnderDataDirWriteAnywhere) {
  // The data directory is handed to allows_path on each call, so rules built once can be checked
  // against an invented directory.
  const std::string appdata = "/home/u/.local/share/com.quorvale.desktop";
  for (const char* window : {"main", "quick-memo", "note-window-abc"}) {
    auto read = rules().check(window, "fs", "read_file");
    auto exists = rules().check(window, "fs", "exists");
    auto write = rules().check(window, "fs", "write_file");
    ASSERT_TRUE(read && exists && write) << window;
    EXPECT_TRUE(read->allows_path(appdata + "/attachments/a.png", appdata));
    EXPECT_TRUE(exists->allows_path(appdata + "/x", appdata));
    EXPECT_FALSE(read->allows_path("/home/u/.bashrc", appdata));
    // A sibling directory whose name starts with the data directory's text. A bare prefix
    // comparison would accept it, so the match has to stop at a path separator.
    EXPECT_FALSE(read->allows_path(appdata + "-evil/x", appdata));
    EXPECT_FALSE(read->allows_path("relative/path", appdata));
    EXPECT_TRUE(write->allows_path("/home/u/Documents/export.zip", appdata));
  }
}

TEST(Acl, GlobMatching) {
  EXPECT_TRUE(glob_match("note-window-*", "note-window-abc123"));
  // A star also matches nothing, but the hyphen before it is literal, which is why "note-windowx"
  // fails on the next line.
  EXPECT_TRUE(glob_match("note-window-*", "note-window-"));
  EXPECT_FALSE(glob_match("note-window-*", "note-windowx"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_TRUE(path_glob_match("/a/**", "/a/b/c/d"));
  // One star stays within a path segment: it covers "b" but not "b/c". Two stars cross slashes.
  EXPECT_FALSE(path_glob_match("/a/*", "/a/b/c"));
  EXPECT_TRUE(path_glob_match("/a/*", "/a/b"));
  EXPECT_TRUE(path_glob_match("/a/*/c", "/a/b/c"));
  EXPECT_TRUE(path_glob_match("**", "/anything/at/all"));
  // The port star also accepts a URL that names no port.
  EXPECT_TRUE(url_scope_match("https://*:*", "https://host"));
  EXPECT_TRUE(url_scope_match("https://*.example.com", "https://a.example.com/p"));
  EXPECT_FALSE(url_scope_match("https://*.example.com", "https://example.org/p"));
  EXPECT_FALSE(url_scope_match("https://*", "https:///nohost"));
  // Read as the HTTP service reads them: the host that would be asked is the one checked.
  const std::pair<const char*, bool> cases[] = {
      {"https://user:pw@a.example.com/p", true},
      {"https://a.example.com\\@evil.org/p", false},
      {"https://A.Example.COM:443/p?q#f", true},
      {"https://evil.org#@a.example.com/", false},
      {"https://a.example.com%2fevil.org/", false},
      {"not a url", false},
  };
  // The host decides, not where its text appears: what precedes "@" in the first URL is user
  // information, while "#" in the fourth starts the fragment and leaves evil.org as the host.
  // Letter case and the default port 443 make no difference.
  for (const auto& [url, allowed] : cases) EXPECT_EQ(url_scope_match("https://a.example.com/*", url), allowed) << url;
  // The colons inside the brackets belong to the IPv6 address; the port is what follows the
  // closing bracket.
  EXPECT_TRUE(url_scope_match("http://*:*", "http://[::1]:8081/x"));
}

}  // namespace
