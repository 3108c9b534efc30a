/*
 * Shows a desktop notification through libnotify and returns nothing on success or an error text
 * on failure. libnotify is started on the first post, and a failed start is tried again on the
 * next one.
 */
#include "services/notification.h"

#include <libnotify/notify.h>

#include <mutex>

namespace qv {

namespace {

// Most notification servers read the body as markup; a task text like "<b>&" must show as typed.
bool server_reads_markup() {
  GList* caps = notify_get_server_caps();
  bool markup = false;
  for (GList* c = caps; c; c = c->next)
    if (g_strcmp0(static_cast<const char*>(c->data), "body-markup") == 0) markup = true;
  // The caller owns both the list and its strings, so both are freed.
  g_list_free_full(caps, g_free);
  return markup;
}

}  // namespace

std::optional<std::string> post_notification(const std::string& title, const std::string& body) {
  static std::mutex mu;
  // Held for the whole call, so the init check and the post run for one thread at a time.
  std::lock_guard lock(mu);
  if (!notify_is_initted() && !notify_init("quorvale")) return std::string("notifications are unavailable");
  std::string shown = body;
  if (!body.empty() && server_reads_markup()) {
    // "<b>&" becomes "&lt;b&gt;&amp;". A server without markup would show those entities
    // literally, hence the capability check. The title is passed unescaped.
    gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
    shown = escaped;
    g_free(escaped);
  }
  NotifyNotification* n = notify_notification_new(title.c_str(), shown.c_str(), nullptr);
  GError* err = nullptr;
  gboolean ok = notify_notification_show(n, &err);
  g_object_unref(n);
  if (ok) return std::nullopt;
  std::string text = err ? err->message : "the notification could not be shown";
  g_clear_error(&err);
  return text;
}

}  // namespace qv
