#include "services/http_service.h"

#include <libsoup/soup.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "config/acl.h"
#include "glib/owned.h"
#include "registry/registry.h"
#include "services/http_util.h"
#include "services/net.h"
#include "services/page_life.h"
#include "webext/protocol.h"
#include "webshell/main_thread.h"

namespace qv {

// The access check read the URL this way; the request must too.
static_assert(kUrlParseFlags == static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS));

namespace {

// What libsoup lends a request; used and released on the network thread only.
struct NetParts {
  Ref<SoupMessage> msg;
  Ref<GInputStream> stream;
  std::unique_ptr<net::Watchdog> wd;
};

struct Rec {
  uint32_t rid = 0;
  std::string window;
  std::string method;
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;
  net::Timeouts timeouts;
  bool follow_redirects = true;
  Ref<GCancellable> cancellable = Ref<GCancellable>::take(g_cancellable_new());

  // Network thread only.
  std::shared_ptr<NetParts> lent = std::make_shared<NetParts>();
  bool reading = false;  // a read is outstanding on the stream
  bool taken = false;    // the body goes to the page's socket

  ~Rec() {
    // libsoup objects go on their own thread, wherever the last reference to the request went.
    if (!net::on_net_thread()) net::post([parts = std::move(lent)]() mutable { parts.reset(); });
  }
};
using RecPtr = std::shared_ptr<Rec>;

std::mutex g_mu;
std::map<uint32_t, RecPtr> g_recs;
std::map<std::string, uint32_t> g_body_tokens;  // body token -> request
std::atomic<uint32_t> g_next_rid{1};

RecPtr find_rec(uint32_t rid, const std::string& window) {
  std::lock_guard l(g_mu);
  auto it = g_recs.find(rid);
  // Requests belong to the window that made them; others get the same answer as for a stale id.
  if (it == g_recs.end() || it->second->window != window) return nullptr;
  return it->second;
}

void drop_rec(uint32_t rid) {
  std::lock_guard l(g_mu);
  g_recs.erase(rid);
  for (auto it = g_body_tokens.begin(); it != g_body_tokens.end();)
    it = it->second == rid ? g_body_tokens.erase(it) : std::next(it);
}

void cancel_window(const std::string& window) {
  std::vector<RecPtr> doomed;
  {
    std::lock_guard l(g_mu);
    for (auto& [rid, rec] : g_recs)
      if (rec->window == window) doomed.push_back(rec);
  }
  for (auto& rec : doomed) {
    g_cancellable_cancel(rec->cancellable.get());
    drop_rec(rec->rid);
  }
}

// The request a body token stands for, when `window` made it.
RecPtr rec_for_token(const std::string& token, const std::string& window) {
  std::lock_guard l(g_mu);
  auto it = g_body_tokens.find(token);
  if (it == g_body_tokens.end()) return nullptr;
  auto r = g_recs.find(it->second);
  if (r == g_recs.end() || r->second->window != window) return nullptr;
  return r->second;
}

std::string random_token() {
  char buf[33];
  std::snprintf(buf, sizeof buf, "%08x%08x%08x%08x", g_random_int(), g_random_int(), g_random_int(), g_random_int());
  return buf;
}

// ---------------------------------------------------------------- network thread

// Ends a request's life on the network thread.
void finish_net(const RecPtr& rec) {
  if (rec->lent->wd) rec->lent->wd->stop();
  rec->lent->stream.reset();
  drop_rec(rec->rid);
}

std::string failure_text(const GError* err, const RecPtr& rec) {
  const auto* wd = rec->lent->wd.get();
  if (wd && !wd->reason().empty()) return "Request " + wd->reason();
  if (err && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return "Request canceled";
  return net::error_text(err, wd);
}

Json headers_json(SoupMessageHeaders* h) {
  Json out = Json::array();
  SoupMessageHeadersIter it;
  soup_message_headers_iter_init(&it, h);
  const char *name, *value;
  while (soup_message_headers_iter_next(&it, &name, &value))
    out.push_back(Json::array({name, value}));
  return out;
}

void send_net(RecPtr rec, Responder r) {
  Error err;
  UriPtr uri(g_uri_parse(rec->url.c_str(), kUrlParseFlags, err.out()));
  if (!uri) {
    r.reject(Json(std::string("invalid url: ") + err.message()));
    finish_net(rec);
    return;
  }
  NetParts& n = *rec->lent;
  n.msg = Ref<SoupMessage>::take(soup_message_new_from_uri(rec->method.c_str(), uri.get()));
  SoupMessageHeaders* rh = soup_message_get_request_headers(n.msg.get());
  for (auto& [k, v] : rec->headers) soup_message_headers_append(rh, k.c_str(), v.c_str());
  if (rec->body) {
    BytesPtr b(g_bytes_new(rec->body->data(), rec->body->size()));
    soup_message_set_request_body_from_bytes(n.msg.get(), nullptr, b.get());
    rec->body.reset();
  }
  if (!rec->follow_redirects) soup_message_add_flags(n.msg.get(), SOUP_MESSAGE_NO_REDIRECT);
  n.wd = std::make_unique<net::Watchdog>(rec->cancellable.get(), rec->timeouts);
  n.wd->watch(n.msg.get());
  auto sent = on_ready([rec, r](GObject* src, GAsyncResult* res) {
    Error err;
    auto stream = Ref<GInputStream>::take(soup_session_send_finish(SOUP_SESSION(src), res, err.out()));
    if (!stream) {
      r.reject(Json("error sending request: " + failure_text(err.get(), rec)));
      finish_net(rec);
      return;
    }
    NetParts& n = *rec->lent;
    n.stream = std::move(stream);
    n.wd->pause();  // the page decides when to read the body
    SoupMessage* msg = n.msg.get();
    Json out = Json::object();
    out["status"] = soup_message_get_status(msg);
    const char* reason = soup_message_get_reason_phrase(msg);
    out["statusText"] = reason ? reason : "";
    CharsPtr final_url(g_uri_to_string(soup_message_get_uri(msg)));
    out["url"] = final_url.get();
    out["headers"] = headers_json(soup_message_get_response_headers(msg));
    out["rid"] = rec->rid;
    // The byte route hands the body over only for this token, which only the requesting page learns.
    std::string token = random_token();
    {
      std::lock_guard l(g_mu);
      if (g_recs.count(rec->rid)) g_body_tokens[token] = rec->rid;
    }
    out["bodyToken"] = token;
    r.resolve(std::move(out));
  });
  soup_session_send_async(net::session(), n.msg.get(), G_PRIORITY_DEFAULT, rec->cancellable.get(), sent.callback,
                          sent.data);
}

// Network thread: the next bytes of the body, as many as are ready (at least one read's worth, at
// most `max`). `done` gets the bytes (empty at the end) or, without bytes, an error text.
using ChunkDone = std::function<void(ByteArrayPtr, std::string)>;
void read_body_net(RecPtr rec, gsize max, ChunkDone done) {
  GInputStream* stream = rec->lent->stream.get();
  if (!stream || rec->reading) {
    done(nullptr, rec->reading ? "a read is already pending" : "the body is gone");
    return;
  }
  rec->reading = true;
  rec->lent->wd->touch();
  auto got = on_ready([rec, max, done = std::move(done)](GObject* src, GAsyncResult* res) {
    rec->reading = false;
    Error err;
    BytesPtr first(g_input_stream_read_bytes_finish(G_INPUT_STREAM(src), res, err.out()));
    if (!first) {
      std::string text = "error reading response body: " + failure_text(err.get(), rec);
      finish_net(rec);
      done(nullptr, text);
      return;
    }
    rec->lent->wd->pause();
    if (g_bytes_get_size(first.get()) == 0) {
      finish_net(rec);
      done(ByteArrayPtr(g_byte_array_new()), "");
      return;
    }
    // Take what else is already there without waiting.
    ByteArrayPtr acc(g_bytes_unref_to_array(first.release()));
    GInputStream* in = rec->lent->stream.get();
    if (in && G_IS_POLLABLE_INPUT_STREAM(in) && g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(in))) {
      while (acc->len < max) {
        guint old = acc->len;
        g_byte_array_set_size(acc.get(), std::min<guint>(old + 256 * 1024, max));
        gssize n = g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(in), acc->data + old,
                                                            acc->len - old, nullptr, Error().out());
        if (n <= 0) {
          g_byte_array_set_size(acc.get(), old);
          break;  // would block, or the end/an error: the next read reports it
        }
        g_byte_array_set_size(acc.get(), old + static_cast<guint>(n));
      }
    }
    done(std::move(acc), "");
  });
  g_input_stream_read_bytes_async(stream, std::min<gsize>(max, 256 * 1024), G_PRIORITY_DEFAULT,
                                  rec->cancellable.get(), got.callback, got.data);
}

// Network thread: moves the body into the page's socket, frame by frame, as fast as the page takes
// it (the socket's buffer holds the body back otherwise).
struct Pump {
  RecPtr rec;
  Ref<GSocketConnection> conn;
  ByteArrayPtr data;  // the frame being written
  guint8 head[webext::kFrameHead] = {};
  GOutputVector vec[2] = {};

  ~Pump() { g_io_stream_close(G_IO_STREAM(conn.get()), nullptr, nullptr); }
};
using PumpPtr = std::shared_ptr<Pump>;

void pump_next(PumpPtr p);

// Writes one frame; the next read follows a complete write, the pump ends after the last frame or
// on a failed write (the page is gone, or stopped reading and cancelled).
void pump_write(PumpPtr p, guint8 type, ByteArrayPtr data, bool last) {
  guint32 n = data ? data->len : 0;
  p->data = std::move(data);
  webext::frame_head(p->head, type, n);
  p->vec[0] = {p->head, sizeof p->head};
  p->vec[1] = {p->data ? p->data->data : nullptr, n};
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(p->conn.get()));
  GCancellable* cancel = last ? nullptr : p->rec->cancellable.get();
  auto written = on_ready([p, last](GObject* src, GAsyncResult* res) {
    p->data.reset();
    bool ok = g_output_stream_writev_all_finish(G_OUTPUT_STREAM(src), res, nullptr, nullptr);
    if (last) return;
    if (ok) {
      pump_next(p);
      return;
    }
    // Nobody reads this body any more.
    g_cancellable_cancel(p->rec->cancellable.get());
    finish_net(p->rec);
  });
  g_output_stream_writev_all_async(out, p->vec, n ? 2 : 1, G_PRIORITY_DEFAULT, cancel, written.callback, written.data);
}

void pump_next(PumpPtr p) {
  read_body_net(p->rec, webext::kBodyFrameMax, [p](ByteArrayPtr bytes, std::string err) {
    if (!bytes && g_cancellable_is_cancelled(p->rec->cancellable.get())) return;  // aborted: the socket ends without an end frame
    if (!bytes) {
      ByteArrayPtr text(g_byte_array_new());
      g_byte_array_append(text.get(), reinterpret_cast<const guint8*>(err.data()), static_cast<guint>(err.size()));
      pump_write(p, webext::kFrameError, std::move(text), true);
    } else if (bytes->len == 0) {
      pump_write(p, webext::kFrameEnd, nullptr, true);
    } else {
      pump_write(p, webext::kFrameData, std::move(bytes), false);
    }
  });
}

}  // namespace

void open_body_socket(const std::string& window, const std::string& token, std::function<void(int, std::string)> done) {
  RecPtr rec = rec_for_token(token, window);
  if (!rec) {
    done(-1, "no such body");
    return;
  }
  net::post([rec, done = std::move(done)] {
    auto answer = [done](int fd, std::string err) { ui::post([done, fd, err] { done(fd, err); }); };
    if (rec->taken) {
      answer(-1, "the body is already being read");
      return;
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
      answer(-1, std::string("no socket for the body: ") + g_strerror(errno));
      return;
    }
    int size = 4 * 1024 * 1024;  // as much as the system allows: fewer wake-ups per megabyte
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::shutdown(fds[1], SHUT_WR);
    auto sock = Ref<GSocket>::take(g_socket_new_from_fd(fds[0], nullptr));
    if (!sock) {
      ::close(fds[0]);
      ::close(fds[1]);
      answer(-1, "no socket for the body");
      return;
    }
    rec->taken = true;
    auto p = std::make_shared<Pump>();
    p->rec = rec;
    p->conn = Ref<GSocketConnection>::take(g_socket_connection_factory_create_connection(sock.get()));
    pump_next(p);
    answer(fds[1], "");
  });
}

// ---------------------------------------------------------------- commands

void register_http_commands(Registry& reg, PageLife& life) {
  life.on_gone(cancel_window);

  reg.plugin_immediate("http", "fetch", [&life](Call& c) {
    Json cfg = c.args.object("clientConfig");
    FetchRequest req = parse_fetch_request(cfg, [&](const std::string& detail) { c.args.fail("clientConfig", detail); });
    if (!c.grant() || !c.grant()->allows_url(req.url)) throw CommandError("url not allowed on the configured scope: " + req.url);
    auto rec = std::make_shared<Rec>();
    rec->rid = g_next_rid.fetch_add(1);
    rec->window = c.window();
    rec->method = std::move(req.method);
    rec->url = std::move(req.url);
    rec->headers = std::move(req.headers);
    rec->body = std::move(req.body);
    rec->timeouts = req.timeouts;
    rec->follow_redirects = req.follow_redirects;
    {
      std::lock_guard l(g_mu);
      g_recs[rec->rid] = rec;
    }
    life.watch(c.window());
    return Json(rec->rid);
  });

  reg.plugin_immediate("http", "fetch_send", [](Call& c) {
    auto rid = c.args.u32("rid");
    RecPtr rec = find_rec(rid, c.window());
    if (!rec) throw CommandError("invalid request id " + std::to_string(rid));
    if (g_cancellable_is_cancelled(rec->cancellable.get())) throw CommandError("Request canceled");
    Responder r = c.defer();
    net::post([rec, r] {
      if (rec->lent->msg) {
        r.reject(Json("request already sent"));
        return;
      }
      send_net(rec, r);
    });
    return Json(nullptr);
  });

  auto cancel = [](Call& c) {
    auto rid = c.args.u32("rid");
    if (RecPtr rec = find_rec(rid, c.window())) {
      g_cancellable_cancel(rec->cancellable.get());
      drop_rec(rid);
    }
    return Json(nullptr);
  };
  reg.plugin_immediate("http", "fetch_cancel", cancel);
  reg.plugin_immediate("http", "fetch_cancel_body", cancel);
}

}  // namespace qv
