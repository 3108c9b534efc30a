#include "services/http_service.h"

#include <libsoup/soup.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "registry/registry.h"
#include "services/base64.h"
#include "services/http_util.h"
#include "services/net.h"
#include "services/page_life.h"
#include "webext/protocol.h"
#include "webshell/main_thread.h"
#include "webshell/webshell.h"

namespace qv {

namespace {

constexpr gsize kReadSize = 256 * 1024;

struct Rec {
  uint32_t rid = 0;
  std::string window;
  std::string method;
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;
  net::Timeouts timeouts;
  bool follow_redirects = true;
  GCancellable* cancellable = g_cancellable_new();

  // Network thread only.
  SoupMessage* msg = nullptr;
  GInputStream* stream = nullptr;
  std::unique_ptr<net::Watchdog> wd;
  bool reading = false;  // a read is outstanding on `stream`
  bool pulled = false;   // the body is read through fetch_read_body
  bool channel = false;  // the body is read through the window's body channel

  ~Rec() {
    // libsoup objects are released on their own thread, wherever the last reference went.
    auto release = [st = stream, w = wd.release(), m = msg, c = cancellable] {
      if (st) g_object_unref(st);
      delete w;
      if (m) g_object_unref(m);
      g_object_unref(c);
    };
    if (net::on_net_thread())
      release();
    else
      net::post(release);
  }
};
using RecPtr = std::shared_ptr<Rec>;

std::mutex g_mu;
std::map<uint32_t, RecPtr> g_recs;
std::map<std::string, uint32_t> g_body_tokens;  // body channel token -> request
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
    g_cancellable_cancel(rec->cancellable);
    drop_rec(rec->rid);
  }
}

std::string random_token() {
  char buf[33];
  std::snprintf(buf, sizeof buf, "%08x%08x%08x%08x", g_random_int(), g_random_int(), g_random_int(), g_random_int());
  return buf;
}

// ---------------------------------------------------------------- network thread

// Ends a request's life on the network thread.
void finish_net(const RecPtr& rec) {
  if (rec->wd) rec->wd->stop();
  if (rec->stream) {
    g_object_unref(rec->stream);
    rec->stream = nullptr;
  }
  drop_rec(rec->rid);
}

std::string failure_text(const GError* err, const RecPtr& rec) {
  if (rec->wd && !rec->wd->reason().empty()) return "Request " + rec->wd->reason();
  if (err && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return "Request canceled";
  return net::error_text(err, rec->wd.get());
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
  GError* err = nullptr;
  GUri* uri = g_uri_parse(rec->url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &err);
  if (!uri) {
    r.reject(Json(std::string("invalid url: ") + err->message));
    g_error_free(err);
    finish_net(rec);
    return;
  }
  rec->msg = soup_message_new_from_uri(rec->method.c_str(), uri);
  g_uri_unref(uri);
  SoupMessageHeaders* rh = soup_message_get_request_headers(rec->msg);
  for (auto& [k, v] : rec->headers) soup_message_headers_append(rh, k.c_str(), v.c_str());
  if (rec->body) {
    GBytes* b = g_bytes_new(rec->body->data(), rec->body->size());
    soup_message_set_request_body_from_bytes(rec->msg, nullptr, b);
    g_bytes_unref(b);
    rec->body.reset();
  }
  if (!rec->follow_redirects) soup_message_add_flags(rec->msg, SOUP_MESSAGE_NO_REDIRECT);
  rec->wd = std::make_unique<net::Watchdog>(rec->cancellable, rec->timeouts);
  rec->wd->watch(rec->msg);
  struct Ctx {
    RecPtr rec;
    Responder r;
  };
  soup_session_send_async(
      net::session(), rec->msg, G_PRIORITY_DEFAULT, rec->cancellable,
      [](GObject* src, GAsyncResult* res, gpointer p) {
        std::unique_ptr<Ctx> ctx(static_cast<Ctx*>(p));
        RecPtr rec = ctx->rec;
        GError* err = nullptr;
        GInputStream* stream = soup_session_send_finish(SOUP_SESSION(src), res, &err);
        if (!stream) {
          ctx->r.reject(Json("error sending request: " + failure_text(err, rec)));
          g_error_free(err);
          finish_net(rec);
          return;
        }
        rec->stream = stream;
        rec->wd->pause();  // the page decides when to read the body
        Json out = Json::object();
        out["status"] = soup_message_get_status(rec->msg);
        const char* reason = soup_message_get_reason_phrase(rec->msg);
        out["statusText"] = reason ? reason : "";
        gchar* final_url = g_uri_to_string(soup_message_get_uri(rec->msg));
        out["url"] = final_url;
        g_free(final_url);
        out["headers"] = headers_json(soup_message_get_response_headers(rec->msg));
        out["rid"] = rec->rid;
        // The body channel answers only to this token, which only the requesting page learns.
        std::string token = random_token();
        {
          std::lock_guard l(g_mu);
          if (g_recs.count(rec->rid)) g_body_tokens[token] = rec->rid;
        }
        out["bodyToken"] = token;
        ctx->r.resolve(std::move(out));
      },
      new Ctx{rec, std::move(r)});
}

void read_chunk_net(RecPtr rec, Responder r) {
  if (!rec->stream || rec->channel || rec->reading) {
    r.reject(Json(rec->channel ? "the body is being read through the body channel"
                  : rec->reading ? "a read is already pending"
                                 : "the response has no body to read"));
    return;
  }
  rec->reading = true;
  rec->pulled = true;
  rec->wd->touch();
  struct Ctx {
    RecPtr rec;
    Responder r;
  };
  g_input_stream_read_bytes_async(
      rec->stream, kReadSize, G_PRIORITY_DEFAULT, rec->cancellable,
      [](GObject* src, GAsyncResult* res, gpointer p) {
        std::unique_ptr<Ctx> ctx(static_cast<Ctx*>(p));
        RecPtr rec = ctx->rec;
        rec->reading = false;
        GError* err = nullptr;
        GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(src), res, &err);
        if (!bytes) {
          ctx->r.reject(Json("error reading response body: " + failure_text(err, rec)));
          g_error_free(err);
          finish_net(rec);
          return;
        }
        rec->wd->pause();
        gsize n = 0;
        const void* data = g_bytes_get_data(bytes, &n);
        Json out = Json::object();
        out["data"] = b64::encode(data, n);
        out["done"] = n == 0;
        g_bytes_unref(bytes);
        if (n == 0) finish_net(rec);
        ctx->r.resolve(std::move(out));
      },
      new Ctx{rec, std::move(r)});
}

}  // namespace

// ---------------------------------------------------------------- body channel
//
// Bodies reach the page through a message handler of the window ("qvBody") that answers each
// message with the next bytes as base64 (null at the end). One reply carries up to a megabyte,
// where the bridge's JSON replies and WebKit's custom-scheme responses (8 KB per read) cost far
// more per byte.

namespace {

constexpr gsize kChannelChunk = 1024 * 1024;

// Network thread: the next bytes of the body, as many as are ready (at least one read's worth, at
// most `max`). `done` gets the bytes (empty at the end; owned by the callee) or an error text.
using ChunkDone = std::function<void(GByteArray*, std::string)>;
void channel_read_net(RecPtr rec, gsize max, ChunkDone done) {
  if (!rec->stream || rec->reading) {
    done(nullptr, rec->reading ? "a read is already pending" : "the body is gone");
    return;
  }
  rec->reading = true;
  rec->wd->touch();
  struct Ctx {
    RecPtr rec;
    gsize max;
    ChunkDone done;
  };
  g_input_stream_read_bytes_async(
      rec->stream, std::min<gsize>(max, 256 * 1024), G_PRIORITY_DEFAULT, rec->cancellable,
      [](GObject* src, GAsyncResult* res, gpointer p) {
        std::unique_ptr<Ctx> ctx(static_cast<Ctx*>(p));
        RecPtr rec = ctx->rec;
        rec->reading = false;
        GError* err = nullptr;
        GBytes* first = g_input_stream_read_bytes_finish(G_INPUT_STREAM(src), res, &err);
        if (!first) {
          std::string text = "error reading response body: " + failure_text(err, rec);
          g_error_free(err);
          finish_net(rec);
          ctx->done(nullptr, text);
          return;
        }
        rec->wd->pause();
        if (g_bytes_get_size(first) == 0) {
          g_bytes_unref(first);
          finish_net(rec);
          ctx->done(g_byte_array_new(), "");
          return;
        }
        // Take what else is already there without waiting.
        GByteArray* acc = g_bytes_unref_to_array(first);
        const gsize max = ctx->max;
        if (G_IS_POLLABLE_INPUT_STREAM(rec->stream) && g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(rec->stream))) {
          while (acc->len < max) {
            guint old = acc->len;
            g_byte_array_set_size(acc, std::min<guint>(old + 256 * 1024, max));
            GError* e2 = nullptr;
            gssize n = g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(rec->stream), acc->data + old,
                                                                acc->len - old, nullptr, &e2);
            if (n <= 0) {
              g_byte_array_set_size(acc, old);
              g_clear_error(&e2);  // would block, or the end/error: the next read reports it
              break;
            }
            g_byte_array_set_size(acc, old + static_cast<guint>(n));
          }
        }
        ctx->done(acc, "");
      },
      new Ctx{rec, max, std::move(done)});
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

// Network thread: starts a body-channel read unless the body is read through commands.
void channel_start_net(RecPtr rec, gsize max, ChunkDone done) {
  if (rec->pulled) {
    done(nullptr, "the body is already being read");
    return;
  }
  rec->channel = true;
  channel_read_net(rec, max, std::move(done));
}

struct ChannelOwner {
  std::string window;
  WebKitWebView* view;  // owns the content manager, so it outlives this handler
};

void answer(WebKitScriptMessageReply* reply, JSCContext* js, std::optional<std::string> data, const std::string& err) {
  if (!data) {
    webkit_script_message_reply_return_error_message(reply, err.c_str());
  } else {
    JSCValue* v;
    if (data->empty()) {
      v = jsc_value_new_null(js);
    } else {
      auto* owned = new std::string(std::move(*data));
      GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                                 [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
      v = jsc_value_new_string_from_bytes(js, bytes);
      g_bytes_unref(bytes);
    }
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  }
  webkit_script_message_reply_unref(reply);
  g_object_unref(js);
}

gboolean on_channel_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* owner = static_cast<ChannelOwner*>(data);
  std::string token;
  if (jsc_value_is_string(value)) {
    gchar* t = jsc_value_to_string(value);
    token = t;
    g_free(t);
  }
  RecPtr rec = rec_for_token(token, owner->window);
  const char* uri = webkit_web_view_get_uri(owner->view);
  if (!rec || !uri || !is_app_origin_uri(uri)) {
    webkit_script_message_reply_return_error_message(reply, "no such body");
    return TRUE;
  }
  webkit_script_message_reply_ref(reply);
  JSCContext* js = jsc_value_get_context(value);
  g_object_ref(js);
  net::post([rec, reply, js] {
    channel_start_net(rec, kChannelChunk, [reply, js](GByteArray* bytes, std::string err) {
      std::optional<std::string> data;
      if (bytes) {
        data = b64::encode(bytes->data, bytes->len);
        g_byte_array_unref(bytes);
      }
      ui::post([reply, js, data = std::move(data), err] { answer(reply, js, data, err); });
    });
  });
  return TRUE;
}

}  // namespace

namespace {

// Network thread: moves the body into the page's socket, frame by frame, as fast as the page takes
// it (the socket's buffer holds the body back otherwise, like an unread body channel).
struct Pump {
  RecPtr rec;
  GSocketConnection* conn;
  GByteArray* data = nullptr;  // the frame being written
  guint8 head[webext::kFrameHead] = {};
  GOutputVector vec[2] = {};

  ~Pump() {
    if (data) g_byte_array_unref(data);
    g_io_stream_close(G_IO_STREAM(conn), nullptr, nullptr);
    g_object_unref(conn);
  }
};

void pump_next(Pump* p);

// Writes one frame; `then` runs after a complete write, the pump ends on a failed one (the page
// is gone or stopped reading and cancelled).
void pump_write(Pump* p, guint8 type, GByteArray* data, bool last) {
  guint32 n = data ? data->len : 0;
  p->data = data;
  webext::frame_head(p->head, type, n);
  p->vec[0] = {p->head, sizeof p->head};
  p->vec[1] = {data ? data->data : nullptr, n};
  struct Ctx {
    Pump* p;
    bool last;
  };
  g_output_stream_writev_all_async(
      g_io_stream_get_output_stream(G_IO_STREAM(p->conn)), p->vec, n ? 2 : 1, G_PRIORITY_DEFAULT,
      last ? nullptr : p->rec->cancellable,
      [](GObject* src, GAsyncResult* res, gpointer d) {
        std::unique_ptr<Ctx> ctx(static_cast<Ctx*>(d));
        Pump* p = ctx->p;
        if (p->data) {
          g_byte_array_unref(p->data);
          p->data = nullptr;
        }
        bool ok = g_output_stream_writev_all_finish(G_OUTPUT_STREAM(src), res, nullptr, nullptr);
        if (ok && !ctx->last) {
          pump_next(p);
          return;
        }
        if (!ok && !ctx->last) {
          // Nobody reads this body any more.
          g_cancellable_cancel(p->rec->cancellable);
          finish_net(p->rec);
        }
        delete p;
      },
      new Ctx{p, last});
}

void pump_next(Pump* p) {
  channel_read_net(p->rec, webext::kBodyFrameMax, [p](GByteArray* bytes, std::string err) {
    if (!bytes && g_cancellable_is_cancelled(p->rec->cancellable)) {
      delete p;  // aborted: the page learns it from the socket ending without an end frame
    } else if (!bytes) {
      GByteArray* text = g_byte_array_new();
      g_byte_array_append(text, reinterpret_cast<const guint8*>(err.data()), static_cast<guint>(err.size()));
      pump_write(p, webext::kFrameError, text, true);
    } else if (bytes->len == 0) {
      g_byte_array_unref(bytes);
      pump_write(p, webext::kFrameEnd, nullptr, true);
    } else {
      pump_write(p, webext::kFrameData, bytes, false);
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
    if (rec->pulled || rec->channel) {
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
    GSocket* sock = g_socket_new_from_fd(fds[0], nullptr);
    if (!sock) {
      ::close(fds[0]);
      ::close(fds[1]);
      answer(-1, "no socket for the body");
      return;
    }
    rec->channel = true;
    auto* p = new Pump{rec, g_socket_connection_factory_create_connection(sock)};
    g_object_unref(sock);
    pump_next(p);
    answer(fds[1], "");
  });
}

void install_body_channel(WebKitWebView* view, WebKitUserContentManager* ucm, const std::string& window) {
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kBodyChannel, nullptr);
  g_signal_connect_data(ucm, (std::string("script-message-with-reply-received::") + kBodyChannel).c_str(),
                        G_CALLBACK(on_channel_message), new ChannelOwner{window, view},
                        [](gpointer p, GClosure*) { delete static_cast<ChannelOwner*>(p); }, GConnectFlags(0));
}

// ---------------------------------------------------------------- commands

void register_http_commands(Registry& reg, PageLife& life) {
  life.on_gone(cancel_window);
  life.on_first_use([](AppWindow& w) { install_body_channel(w.view, w.ucm, w.label); });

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
    if (g_cancellable_is_cancelled(rec->cancellable)) throw CommandError("Request canceled");
    Responder r = c.defer();
    net::post([rec, r] {
      if (rec->msg) {
        r.reject(Json("request already sent"));
        return;
      }
      send_net(rec, r);
    });
    return Json(nullptr);
  });

  reg.plugin_immediate("http", "fetch_read_body", [](Call& c) {
    auto rid = c.args.u32("rid");
    RecPtr rec = find_rec(rid, c.window());
    if (!rec) throw CommandError("invalid request id " + std::to_string(rid));
    Responder r = c.defer();
    net::post([rec, r] { read_chunk_net(rec, r); });
    return Json(nullptr);
  });

  auto cancel = [](Call& c) {
    auto rid = c.args.u32("rid");
    if (RecPtr rec = find_rec(rid, c.window())) {
      g_cancellable_cancel(rec->cancellable);
      drop_rec(rid);
    }
    return Json(nullptr);
  };
  reg.plugin_immediate("http", "fetch_cancel", cancel);
  reg.plugin_immediate("http", "fetch_cancel_body", cancel);
}

}  // namespace qv
