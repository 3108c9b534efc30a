#include "deeplink/route.h"

#include <glib.h>

#include <algorithm>
#include <array>

#include "windows/geometry.h"

namespace qv::deeplink {

namespace {

struct Link {
  std::string host;
  std::string trimmed_path;  // every leading and trailing "/" removed
};

std::string trim_slashes(std::string_view p) {
  size_t a = p.find_first_not_of('/');
  if (a == std::string_view::npos) return {};
  size_t b = p.find_last_not_of('/');
  return std::string(p.substr(a, b - a + 1));
}

// nullopt: not a link of our scheme. Percent escapes stay as written.
std::optional<Link> parse(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return std::nullopt;
  std::optional<Link> out;
  if (g_ascii_strcasecmp(g_uri_get_scheme(uri), kScheme) == 0) {
    const char* host = g_uri_get_host(uri);
    out = Link{host ? host : "", trim_slashes(g_uri_get_path(uri))};
  }
  g_uri_unref(uri);
  return out;
}

bool names(const Link& l, std::string_view route) { return l.host == route || l.trimmed_path == route; }

}  // namespace

std::optional<Route> route_batch(const std::vector<std::string>& urls) {
  std::vector<Link> links;
  for (const auto& u : urls)
    if (auto l = parse(u)) links.push_back(std::move(*l));
  // A memo id goes to the pages and on to a note window: only ids of the memo uid grammar pass
  // (an inner "/" or a "%" escape is not a memo).
  for (const auto& l : links)
    if (l.host == "memo" && !l.trimmed_path.empty() && windows::note_uid(l.trimmed_path) == l.trimmed_path)
      return Route{Action::OpenMemo, l.trimmed_path};
  const std::array<std::pair<const char*, Action>, 4> order{{
      {"quick-voice", Action::QuickVoice},
      {"voice", Action::QuickVoice},
      {"quick-memo", Action::QuickMemo},
      {"todo", Action::Todo},
  }};
  for (const auto& [name, action] : order)
    if (std::any_of(links.begin(), links.end(), [&](const Link& l) { return names(l, name); })) return Route{action, {}};
  return std::nullopt;
}

std::vector<std::string> links_in_arguments(const std::vector<std::string>& argv) {
  std::vector<std::string> out;
  for (size_t i = 1; i < argv.size(); ++i)
    if (parse(argv[i])) out.push_back(argv[i]);
  return out;
}

const char* event_name(Action a) {
  switch (a) {
    case Action::OpenMemo: return "open-memo";
    case Action::QuickVoice: return "open-voice-overlay";
    case Action::QuickMemo: return "open-quick-memo";
    case Action::Todo: return "open-todo";
  }
  return "";
}

}  // namespace qv::deeplink
