#include "app/single_instance.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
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

enum class Handover { kDelivered, kNoInstance, kNoAnswer };

// Sends the launch to a running instance. Plain sockets: this runs on every start, before anything
// else, and must stay cheap. Only a socket that refuses connections (or none at all) means no
// instance: one that connects but answers late belongs to a live instance that is busy.
Handover forward(const std::string& path, const std::vector<std::string>& argv) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Handover::kNoAnswer;
  timeval tv{kAnswerSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);  // also bounds a connect to a full backlog
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int err = errno;
    close(fd);
    return err == ECONNREFUSED || err == ENOENT ? Handover::kNoInstance : Handover::kNoAnswer;
  }
  Json msg = Json::object();
  msg["argv"] = argv;
  gchar* cwd = g_get_current_dir();
  msg["cwd"] = cwd;
  g_free(cwd);
  std::string line = to_text(msg) + "\n";
  bool ok = true;
  for (size_t sent = 0; ok && sent < line.size();) {
    ssize_t n = send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) ok = false;
    else sent += static_cast<size_t>(n);
  }
  char ack[2] = {};
  size_t got = 0;
  while (ok && got < 2) {
    ssize_t n = recv(fd, ack + got, 2 - got, 0);
    if (n <= 0) ok = false;
    else got += static_cast<size_t>(n);
  }
  close(fd);
  return ok && ack[0] == 'o' && ack[1] == 'k' ? Handover::kDelivered : Handover::kNoAnswer;
}

// Serialises the check-and-take-over of launches that start together: without it one could unlink
// the socket another has just bound. Released when the descriptor closes.
int lock_takeover(const std::string& socket_dir) {
  int fd = open((socket_dir + "/instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
    close(fd);
    return -1;
  }
  return fd;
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
  int lock = lock_takeover(socket_dir);
  struct Unlock {
    int fd;
    ~Unlock() {
      if (fd >= 0) close(fd);
    }
  } unlock{lock};
  switch (forward(path, argv)) {
    case Handover::kDelivered:
      role = Role::Forwarded;
      return nullptr;
    case Handover::kNoAnswer:
      // A live instance that is slow to answer keeps its socket and stays the only one.
      std::fprintf(stderr, "[warn] the running instance did not answer in time; this launch ends\n");
      role = Role::Unanswered;
      return nullptr;
    case Handover::kNoInstance:
      break;
  }
  // The socket refuses connections: what is left of an ended instance is replaced.
  g_unlink(path.c_str());
  GSocketService* service = g_socket_service_new();
  GSocketAddress* addr = g_unix_socket_address_new(path.c_str());
  GError* err = nullptr;
  gboolean ok = g_socket_listener_add_address(G_SOCKET_LISTENER(service), addr, G_SOCKET_TYPE_STREAM,
                                              G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &err);
  g_object_unref(addr);
  if (!ok) {
    g_object_unref(service);
    std::fprintf(stderr, "[warn] single-instance socket unavailable (%s); running as a separate instance\n",
                 err ? err->message : "unknown error");
    g_clear_error(&err);
    return nullptr;
  }
  g_chmod(path.c_str(), 0600);
  auto inst = std::unique_ptr<SingleInstance>(new SingleInstance());
  inst->impl_ = std::make_unique<Impl>();
  inst->impl_->path = path;
  inst->impl_->service = service;
  role = Role::Primary;
  return inst;
}

void SingleInstance::listen(SecondLaunch on_second_launch) {
  impl_->callback = std::move(on_second_launch);
  g_signal_connect(impl_->service, "incoming", G_CALLBACK(on_incoming), impl_.get());
  g_socket_service_start(impl_->service);
}

SingleInstance::~SingleInstance() = default;

}  // namespace qv
