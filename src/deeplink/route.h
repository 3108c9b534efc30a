#pragma once
// Links of the app's own scheme ("quorvale://memo/<id>", "quorvale://todo", ...) from other programs:
// which one action a batch of them asks for. No GTK here; the shell shows main and tells the pages.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::deeplink {

inline constexpr const char* kScheme = "quorvale";

enum class Action { OpenMemo, QuickVoice, QuickMemo, Todo };

struct Route {
  Action action;
  std::string memo_id;  // OpenMemo only: as written in the link, not percent-decoded
  bool operator==(const Route&) const = default;
};

// At most one action per batch, by route priority (a memo first, then quick voice, voice, quick memo,
// todo), not by the order of the links. Links of other schemes and other routes are ignored.
std::optional<Route> route_batch(const std::vector<std::string>& urls);

// The links of a second launch's (or the first launch's) arguments: those of our scheme.
std::vector<std::string> links_in_arguments(const std::vector<std::string>& argv);

// The page event and its payload (JSON) an action sends.
const char* event_name(Action a);

}  // namespace qv::deeplink
