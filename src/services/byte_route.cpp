#include "services/byte_route.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gio/gunixfdlist.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "config/app_config.h"
#include "glib/owned.h"
#include "registry/args.h"
#include "services/http_service.h"
#include "services/ordered_answers.h"
#include "services/websocket_service.h"
#include "upload/upload_sessions.h"
#include "webext/frame_reader.h"
#include "webext/protocol.h"
#include "webshell/webshell.h"

namespace qv {

namespace {

struct Owner {
  WebShell* shell;
  std::string label;
  UploadSessions* uploads;
};

void reply_error(WebKitUserMessage* message, const std::string& text) {
  webkit_user_message_send_reply(message, webkit_user_message_new(webext::kError, g_variant_new_string(text.c_str())));
}

// What a page's upload socket keeps for the next frame: chunks of a megabyte or two reuse it.
constexpr gsize kKeptBuffer = 2 * 1024 * 1024 + 256;

// Main thread: one page's upload socket. Frames are read whole into a reused buffer; a chunk is
// appended to its upload's staging file, a socket message handed to its WebSocket connection. Each
// is answered in the order the frames came; the window is checked again for each one.
struct UploadPipe {
  WebShell* shell = nullptr;
  std::string label;
  WebKitWebView* view = nullptr;  // compared only: the window found by label must still show this view
  UploadSessions* uploads = nullptr;
  Ref<GSocketConnection> conn;
  webext::FrameReader frames;
  std::vector<guint8> buf;
  OrderedAnswers answers;
  // Read by answers that settle after the pipe may have gone (main thread only).
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  SourcePtr source;  // before conn: the watch goes first
  ~UploadPipe() {
    *alive = false;
    source.reset();
    g_io_stream_close(G_IO_STREAM(conn.get()), nullptr, nullptr);
  }
};

bool serves(WebShell* shell, const std::string& label, WebKitWebView* view) {
  AppWindow* w = shell->find(label);
  const char* uri = w ? webkit_web_view_get_uri(w->view) : nullptr;
  return w && w->view == view && w->first_party && uri && is_app_origin_uri(uri);
}

// The answer to one frame; false when it cannot be sent whole (the page stopped reading answers).
bool answer_frame(UploadPipe* p, char type, const std::string& text) {
  std::string out(webext::kFrameHead, '\0');
  webext::frame_head(reinterpret_cast<guint8*>(out.data()), type, static_cast<guint32>(text.size()));
  out += text;
  GPollableOutputStream* os = G_POLLABLE_OUTPUT_STREAM(g_io_stream_get_output_stream(G_IO_STREAM(p->conn.get())));
  gssize n = g_pollable_output_stream_write_nonblocking(os, out.data(), out.size(), nullptr, nullptr);
  return n == static_cast<gssize>(out.size());
}

#ifdef QV_TEST_BUILD
std::string g_last_upload;
std::vector<size_t> g_last_frames;
#endif

// A whole chunk frame in p->buf: its upload id, then the bytes.
std::string take_chunk(UploadPipe* p) {
  if (!serves(p->shell, p->label, p->view)) return "not served to this page";
  gsize n = p->frames.length();
  gsize id_len = n ? p->buf[0] : 0;
  if (n < 1 + id_len) return "malformed chunk";
  std::string id(reinterpret_cast<const char*>(p->buf.data() + 1), id_len);
  try {
    p->uploads->append(id, p->buf.data() + 1 + id_len, n - 1 - id_len);
  } catch (const CommandError& e) {
    return e.what();
  }
#ifdef QV_TEST_BUILD
  if (id != g_last_upload) {
    g_last_upload = id;
    g_last_frames.clear();
  }
  g_last_frames.push_back(n - 1 - id_len);
#endif
  return {};
}

// Writes the answers that are due; false when the page stopped reading them.
bool send_answers(UploadPipe* p) {
  return p->answers.drain([p](const OrderedAnswers::Answer& a) { return answer_frame(p, a.type, a.text); });
}

OrderedAnswers::Answer answer_of(const std::string& err) {
  return {err.empty() ? webext::kFrameOk : webext::kFrameError, err};
}

// A whole socket message frame in p->buf, handed to the window's connection; its answer comes once
// the connection has taken it. An answer that cannot be written ends the pipe: the socket is shut
// so that its watch sees the end.
void take_socket_message(UploadPipe* p, std::uint64_t slot) {
  webext::SocketMessage m;
  if (!serves(p->shell, p->label, p->view)) return p->answers.settle(slot, answer_of("not served to this page"));
  if (!webext::parse_socket_message(p->buf.data(), p->frames.length(), m))
    return p->answers.settle(slot, answer_of("malformed socket message"));
  BytesPtr bytes(g_bytes_new(m.data, m.size));
  send_websocket_binary(p->label, m.id, std::move(bytes), [p, slot, alive = p->alive](std::string err) {
    if (!*alive) return;
    p->answers.settle(slot, answer_of(err));
    if (!send_answers(p)) g_socket_shutdown(g_socket_connection_get_socket(p->conn.get()), TRUE, TRUE, nullptr);
  });
}

// Takes frames the socket holds; false ends the pipe (the page closed it, or broke the protocol).
bool pipe_read(UploadPipe* p) {
  GPollableInputStream* in = G_POLLABLE_INPUT_STREAM(g_io_stream_get_input_stream(G_IO_STREAM(p->conn.get())));
  auto place = [p](char type, guint32 len, guint8*& into) {
    if (type == webext::kFrameSocketBinary) {
      if (len < webext::kSocketIdBytes || len > webext::kSocketIdBytes + webext::kChunkMax) return false;
    } else if (type != webext::kFrameChunk || len > 1 + 255 + webext::kChunkMax) {
      return false;
    }
    if (p->buf.size() < len) p->buf.resize(len);
    into = p->buf.data();
    return true;
  };
  // A few megabytes per turn of the main loop, so a large upload doesn't hold the windows up.
  for (gsize taken = 0; taken < 4 * 1024 * 1024;) {
    switch (p->frames.next(in, place)) {
      case webext::FrameStep::kWait:
        return true;
      case webext::FrameStep::kWhole:
        break;
      default:
        return false;
    }
    std::uint64_t slot = p->answers.open();
    if (p->frames.type() == webext::kFrameChunk) p->answers.settle(slot, answer_of(take_chunk(p)));
    else take_socket_message(p, slot);
    taken += p->frames.length();
    if (p->buf.size() > kKeptBuffer) std::vector<guint8>().swap(p->buf);  // a rare large chunk's memory goes back
    if (!send_answers(p)) return false;
  }
  return true;  // the source fires again while the socket holds more
}

gboolean on_pipe_readable(GObject*, gpointer data) {
  auto* p = static_cast<UploadPipe*>(data);
  return pipe_read(p) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;  // removing the source frees the pipe
}

// A socket pair for the page's upload chunks: the shell keeps one end, the page gets the other.
int open_upload_pipe(Owner* o, WebKitWebView* view, std::string& err) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    err = std::string("no socket for uploads: ") + g_strerror(errno);
    return -1;
  }
  int size = 4 * 1024 * 1024;  // a megabyte chunk goes in one write
  ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  ::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  auto sock = Ref<GSocket>::take(g_socket_new_from_fd(fds[0], nullptr));
  if (!sock) {
    ::close(fds[0]);
    ::close(fds[1]);
    err = "no socket for uploads";
    return -1;
  }
  auto p = std::make_unique<UploadPipe>();
  p->shell = o->shell;
  p->label = o->label;
  p->view = view;
  p->uploads = o->uploads;
  p->conn = Ref<GSocketConnection>::take(g_socket_connection_factory_create_connection(sock.get()));
  // The source owns the pipe: it goes when the source is removed.
  UploadPipe* raw = p.release();
  raw->source = SourcePtr(webext::watch_readable(raw->conn.get(), on_pipe_readable, raw,
                                                 [](gpointer d) { delete static_cast<UploadPipe*>(d); }));
  return fds[1];
}

void reply_socket(WebKitUserMessage* message, int fd) {
  auto fds = Ref<GUnixFDList>::take(g_unix_fd_list_new_from_array(&fd, 1));  // takes the descriptor over
  webkit_user_message_send_reply(message, webkit_user_message_new_with_fd_list(webext::kSocket, nullptr, fds.get()));
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  auto* o = static_cast<Owner*>(data);
  const char* name = webkit_user_message_get_name(message);
  bool body = std::strcmp(name, webext::kBodyOpen) == 0;
  bool upload = std::strcmp(name, webext::kUploadOpen) == 0;
  if (!body && !upload) return FALSE;
  if (!serves(o->shell, o->label, view)) {
    reply_error(message, "not served to this page");
    return TRUE;
  }
  if (upload) {
    std::string err;
    int fd = open_upload_pipe(o, view, err);
    if (fd < 0) reply_error(message, err);
    else reply_socket(message, fd);
    return TRUE;
  }
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) {
    reply_error(message, "malformed message");
    return TRUE;
  }
  open_body_socket(o->label, g_variant_get_string(params, nullptr),
                   [message = Ref<WebKitUserMessage>::share(message)](int fd, std::string err) {
                     if (fd < 0) reply_error(message.get(), err);
                     else reply_socket(message.get(), fd);
                   });
  return TRUE;
}

bool has_library(const std::string& dir) {
  return !dir.empty() && g_file_test((dir + "/" + webext::kLibraryName).c_str(), G_FILE_TEST_IS_REGULAR);
}

}  // namespace

std::string byte_route_dir() {
  std::string dir;
  if (CharsPtr exe{g_file_read_link("/proc/self/exe", nullptr)}) dir = CharsPtr(g_path_get_dirname(exe.get())).get() + std::string("/webext");
  if (has_library(dir)) return dir;
#ifdef QV_WEBEXT_INSTALL_DIR
  if (has_library(QV_WEBEXT_INSTALL_DIR)) return QV_WEBEXT_INSTALL_DIR;
#endif
  return {};
}

namespace {

void point_at(WebKitWebContext* context, const std::string* dir) {
  webkit_web_context_set_web_extensions_directory(context, dir->c_str());
  std::string prefix = std::string(kAppOrigin) + "/";
  webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new("(s)", prefix.c_str()));
}

}  // namespace

#ifdef QV_TEST_BUILD
std::vector<size_t> byte_route_last_upload_frames() { return g_last_frames; }
#endif

bool load_byte_route(WebKitWebContext* context) {
  std::string dir;
#ifdef QV_TEST_BUILD
  // Lets the tests run the pages without the extension.
  if (const char* off = std::getenv("QV_TEST_NO_BYTE_ROUTE"); !off || !*off)
#endif
    dir = byte_route_dir();
  if (dir.empty()) {
    std::fprintf(stderr, "[error] the web-process extension %s is missing: pages cannot read response bodies "
                         "or send upload chunks\n", webext::kLibraryName);
    return false;
  }
  // Now, and again before each web process starts (the documented moment).
  point_at(context, &dir);
  connect_owning(context, "initialize-web-extensions", G_CALLBACK(+[](WebKitWebContext* c, gpointer d) {
                   point_at(c, static_cast<const std::string*>(d));
                 }),
                 std::move(dir));
  return true;
}

void install_byte_route(WebShell* shell, AppWindow& w, UploadSessions& uploads) {
  connect_owning(w.view, "user-message-received", G_CALLBACK(on_user_message), Owner{shell, w.label, &uploads});
}

}  // namespace qv
