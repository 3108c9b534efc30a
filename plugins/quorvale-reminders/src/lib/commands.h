#pragma once
// The seven commands of "quorvale-reminders" over a scheduler: the page's arguments read strictly,
// the answers in the page's key order.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvale-reminders/src/desktop/scheduler.h"
#include "registry/registry.h"

namespace qv::reminders {

inline constexpr const char* kPluginName = "quorvale-reminders";

// The `requests` argument: a missing key, a key given twice or a value of the wrong type fails the
// whole argument with the argument error; unknown keys are ignored.
std::vector<ReminderRequest> read_requests(const Args& args);

Json events_json(const PendingEvents& events);

// Runs the desktop's notification settings with a fixed argument vector; the error text when no such
// program is installed or it could not be started.
std::optional<std::string> open_notification_settings();

using SettingsOpener = std::function<std::optional<std::string>()>;

void register_commands(Registry& reg, std::shared_ptr<Scheduler> scheduler, SettingsOpener open_settings);

}  // namespace qv::reminders
