/*
 * Runs a notification service on a D-Bus connection served by one background thread. The
 * constructor starts that thread and blocks until run reports whether the bus name was won; from
 * then on method calls arrive in on_method on the thread's main loop. Each accepted Notify is
 * appended to a list under a mutex, and test threads read that list through notices, wait_for and
 * clear. The destructor asks the loop to quit and joins the thread, which drops the connection on
 * its way out.
 */
#include "fake_notification_server.h"

#include <future>

namespace qv::fakes {

namespace {

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="Notify">
      <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
      <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/>
      <arg direction="out" type="u"/>
    </method>
    <method name="CloseNotification"><arg direction="in" type="u"/></method>
    <method name="GetServerInformation">
      <arg direction="out" type="s"/><arg direction="out" type="s"/><arg direction="out" type="s"/><arg direction="out" type="s"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

}  // namespace

// Thread start sits in the body because thread_ is declared ahead of the mutex, condition variable
// and list that on_method uses. Both paths through run call ready once; a path that skipped it
// would block get() here. The future also makes loop_ and error_, written by the thread, visible
// to this one.
FakeNotificationServer::FakeNotificationServer(bool body_markup, std::function<void(const Notice&)> on_notify)
    : body_markup_(body_markup), on_notify_(std::move(on_notify)) {
  std::promise<bool> started;
  auto result = started.get_future();
  thread_ = std::thread([this, &started] { run([&started](bool ok) { started.set_value(ok); }); });
  running_ = result.get();
}

FakeNotificationServer::~FakeNotificationServer() {
  // loop_ stays null when start-up failed; the thread has then already cleaned up and only needs
  // joining.
  if (loop_) {
    // The loop's own thread tears the connection down, then the loop ends.
    g_main_context_invoke(
        context_,
        +[](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
  }
  if (thread_.joinable()) thread_.join();
}

void FakeNotificationServer::run(std::function<void(bool)> ready) {
  context_ = g_main_context_new();
  // GDBus delivers calls for a registered object to the context that was the thread default at
  // registration. Without this push they would go to the global context, which this class never
  // iterates.
  g_main_context_push_thread_default(context_);
  GError* err = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  GDBusConnection* conn = nullptr;
  // A private connection, unlike the shared one from g_bus_get_sync, can be closed at the end
  // without cutting off other users in the process.
  if (address)
    conn = g_dbus_connection_new_for_address_sync(
        address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
  g_free(address);
  guint registration = 0;
  bool owned = false;
  if (conn) {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeNotificationServer::on_method, nullptr, nullptr, {}};
    // The object is registered before the name is requested, so a client that sees the name
    // already finds the object.
    registration = g_dbus_connection_register_object(conn, "/org/freedesktop/Notifications", info->interfaces[0], &vtable, this,
                                                     nullptr, &err);
    g_dbus_node_info_unref(info);
    if (registration) {
      // RequestName answers 1 when we became the primary owner.
      GVariant* reply = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                    "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
      if (reply) {
        guint32 code = 0;
        g_variant_get(reply, "(u)", &code);
        owned = code == 1;
        if (!owned) error_ = "the notification name is held by someone else";
        g_variant_unref(reply);
      }
    }
  }
  // Each step runs only if the one before it succeeded, so at most one of them has set err, and
  // never together with the "held by someone else" text.
  if (err) {
    error_ = err->message;
    g_clear_error(&err);
  }
  if (!owned) {
    if (conn) {
      if (registration) g_dbus_connection_unregister_object(conn, registration);
      g_object_unref(conn);
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
    context_ = nullptr;
    ready(false);
    return;
  }
  // loop_ must exist before ready(true), since the destructor may run right after it. ready must
  // not be called again later: it refers to a promise on the constructor's stack.
  loop_ = g_main_loop_new(context_, FALSE);
  ready(true);
  g_main_loop_run(loop_);
  g_dbus_connection_unregister_object(conn, registration);
  // Closing the connection releases the name at once, as a daemon that quit would.
  g_dbus_connection_close_sync(conn, nullptr, nullptr);
  g_object_unref(conn);
  g_main_loop_unref(loop_);
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

void FakeNotificationServer::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                       GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<FakeNotificationServer*>(data);
  std::string name = method;
  if (name == "GetCapabilities") {
    GVariantBuilder caps;
    g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&caps, "s", "body");
    if (self->body_markup_) g_variant_builder_add(&caps, "s", "body-markup");
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "qv-fake", "quorvale", "1", "1.2"));
  } else if (name == "CloseNotification") {
    // The method has no out arguments, so a null value is the answer; the recorded notice stays
    // and no NotificationClosed is emitted.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "Notify" && self->failing_) {
    // Must come before the plain Notify branch. Nothing is recorded, no id is used up and
    // on_notify_ is not called.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "the daemon is broken");
  } else if (name == "Notify") {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariant* actions = nullptr;
    GVariant* hints = nullptr;
    // The & strings are borrowed from params, and Notice copies them; the @ values are new
    // references that need the two unrefs below.
    g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
    Notice n{app, summary, body};
    g_variant_unref(actions);
    g_variant_unref(hints);
    guint32 id;
    {
      // The lock ends before the wake-up and the callback, so on_notify_ may itself call
      // notices(). The reply goes out last: a caller whose Notify returned can rely on the notice
      // being listed.
      std::lock_guard lock(self->mu_);
      self->notices_.push_back(n);
      id = self->next_id_++;
    }
    self->cv_.notify_all();
    if (self->on_notify_) self->on_notify_(n);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

void FakeNotificationServer::clear() {
  std::lock_guard lock(mu_);
  // Ids are not reset, so the next notice continues the numbering.
  notices_.clear();
}

std::vector<Notice> FakeNotificationServer::notices() const {
  std::lock_guard lock(mu_);
  return notices_;
}

bool FakeNotificationServer::wait_for(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  // Counts what is in the list now, including notices that came before the call. After a clear()
  // the count starts from zero again, and a count of 0 returns true at once.
  return cv_.wait_for(lock, timeout, [&] { return notices_.size() >= count; });
}

}  // namespace qv::fakes
