#pragma once
// System notifications (the reminders plugin posts through here): libnotify over the
// freedesktop notification service. Without a notification daemon the call fails quietly.
#include <optional>
#include <string>

namespace qv {

// Posts a notification; the error text when it could not be shown. Blocks on D-Bus: call it off
// the main thread.
std::optional<std::string> post_notification(const std::string& title, const std::string& body);

}  // namespace qv
