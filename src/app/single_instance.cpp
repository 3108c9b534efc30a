#include "app/single_instance.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cstdio>

#include "config/paths.h"
#include "registry/json.h"

namespace qv {

struct SingleInstance::Impl {
  std::string path;
  GSocketService* service = nullptr;
  SecondLaunch callback;
  ~Impl() {
    if (service) {
      g_socket_service_stop(service);
      g_socket_listener_close(G_SOCKET_LISTENER(service));
      g_object_unref(service);
      g_unlink(path.c_str());
    }
  }
};

namespace {

// Sends the launch to a running instance; true when it acknowledged.
bool forward(const std::string& path, const std::vector<std::string>& argv) {
  GSocketClient* client = g_socket_client_new();
  g_socket_client_set_timeout(client, 5);
  GSocketAddress* addr = g_unix_socket_address_new(path.c_str());
  GSocketConnection* conn = g_socket_client_connect(client, G_SOCKET_CONNECTABLE(addr), nullptr, nullptr);
  g_object_unref(addr);
  g_object_unref(client);
  if (!conn) return false;
  Json msg = Json::object();
  msg["argv"] = argv;
  gchar* cwd = g_get_current_dir();
  msg["cwd"] = cwd;
  g_free(cwd);
  std::string line = to_text(msg) + "\n";
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(conn));
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(conn));
  bool ok = g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr);
  char ack[3] = {};
  gsize got = 0;
  ok = ok && g_input_stream_read_all(in, ack, 2, &got, nullptr, nullptr) && got == 2 && ack[0] == 'o' && ack[1] == 'k';
  g_io_stream_close(G_IO_STREAM(conn), nullptr, nullptr);
  g_object_unref(conn);
  return ok;
}

gboolean on_incoming(GSocketService*, GSocketConnection* conn, GObject*, gpointer data) {
  auto* impl = static_cast<SingleInstance::Impl*>(data);
  GSocket* sock = g_socket_connection_get_socket(conn);
  // Only launches of the same user are accepted.
  GCredentials* creds = g_socket_get_credentials(sock, nullptr);
  bool same_user = creds && g_credentials_get_unix_user(creds, nullptr) == getuid();
  if (creds) g_object_unref(creds);
  if (!same_user) return TRUE;
  g_socket_set_timeout(sock, 2);
  GDataInputStream* in = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(conn)));
  gsize len = 0;
  gchar* line = g_data_input_stream_read_line(in, &len, nullptr, nullptr);
  g_object_unref(in);
  if (!line) return TRUE;
  Json msg = Json::parse(line, nullptr, false);
  g_free(line);
  g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(conn)), "ok", 2, nullptr, nullptr, nullptr);
  if (!msg.is_object() || !msg.contains("argv") || !msg["argv"].is_array()) return TRUE;
  std::vector<std::string> argv;
  for (const auto& a : msg["argv"])
    if (a.is_string()) argv.push_back(a.get<std::string>());
  std::string cwd = msg.contains("cwd") && msg["cwd"].is_string() ? msg["cwd"].get<std::string>() : "";
  if (impl->callback) impl->callback(std::move(argv), std::move(cwd));
  return TRUE;
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::string& socket_dir,
                                                        const std::vector<std::string>& argv, Role& role) {
  std::string path = socket_dir + "/instance.sock";
  role = Role::Unavailable;
  if (path.size() >= 100 || !paths::ensure_dir(socket_dir)) {
    std::fprintf(stderr, "[warn] single-instance socket unavailable; running as a separate instance\n");
    return nullptr;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (forward(path, argv)) {
      role = Role::Forwarded;
      return nullptr;
    }
    // Nobody answered: a stale socket from an ended instance is replaced.
    g_unlink(path.c_str());
    GSocketService* service = g_socket_service_new();
    GSocketAddress* addr = g_unix_socket_address_new(path.c_str());
    GError* err = nullptr;
    gboolean ok = g_socket_listener_add_address(G_SOCKET_LISTENER(service), addr, G_SOCKET_TYPE_STREAM,
                                                G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &err);
    g_object_unref(addr);
    if (ok) {
      g_chmod(path.c_str(), 0600);
      auto inst = std::unique_ptr<SingleInstance>(new SingleInstance());
      inst->impl_ = std::make_unique<Impl>();
      inst->impl_->path = path;
      inst->impl_->service = service;
      role = Role::Primary;
      return inst;
    }
    g_object_unref(service);
    bool in_use = err && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_ADDRESS_IN_USE);
    g_clear_error(&err);
    if (!in_use) break;  // another launch won the race: try to reach it once more
  }
  std::fprintf(stderr, "[warn] single-instance socket unavailable; running as a separate instance\n");
  return nullptr;
}

void SingleInstance::listen(SecondLaunch on_second_launch) {
  impl_->callback = std::move(on_second_launch);
  g_signal_connect(impl_->service, "incoming", G_CALLBACK(on_incoming), impl_.get());
  g_socket_service_start(impl_->service);
}

SingleInstance::~SingleInstance() = default;

}  // namespace qv
