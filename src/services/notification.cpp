#include "services/notification.h"

#include <libnotify/notify.h>

#include <mutex>

namespace qv {

std::optional<std::string> post_notification(const std::string& title, const std::string& body) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  if (!notify_is_initted() && !notify_init("quorvale")) return std::string("notifications are unavailable");
  NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
  GError* err = nullptr;
  gboolean ok = notify_notification_show(n, &err);
  g_object_unref(n);
  if (ok) return std::nullopt;
  std::string text = err ? err->message : "the notification could not be shown";
  g_clear_error(&err);
  return text;
}

}  // namespace qv
