#include "services/http_service.h"

#include <libsoup/soup.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "registry/registry.h"
#include "services/base64.h"
#include "services/http_util.h"
#include "services/net.h"
#include "services/page_life.h"
#include "services/streams.h"

namespace qv {

namespace {

constexpr gsize kReadSize = 256 * 1024;
constexpr size_t kQueueLimit = 4 * 1024 * 1024;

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
  bool reading = false;        // a read is outstanding on `stream`
  bool streamed = false;       // the body goes through the app-origin address
  bool pulled = false;         // the body is read through fetch_read_body
  bool waiting_space = false;  // the queue was full
  streams::Queue* queue = nullptr;

  ~Rec() {
    // libsoup objects are released on their own thread, wherever the last reference went.
    auto release = [q = queue, st = stream, w = wd.release(), m = msg, c = cancellable] {
      if (q) q->unref();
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
std::map<std::string, uint32_t> g_body_tokens;  // single-use streamed-body addresses
std::atomic<uint32_t> g_next_rid{1};
std::atomic<bool> g_streaming{false};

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
        if (g_streaming.load()) {
          std::string token = random_token();
          {
            std::lock_guard l(g_mu);
            if (g_recs.count(rec->rid)) g_body_tokens[token] = rec->rid;
          }
          out["bodyUrl"] = std::string("app://quorvale") + kBodyPathPrefix + token;
        } else {
          out["bodyUrl"] = nullptr;
        }
        ctx->r.resolve(std::move(out));
      },
      new Ctx{rec, std::move(r)});
}

void read_chunk_net(RecPtr rec, Responder r) {
  if (!rec->stream || rec->streamed || rec->reading) {
    r.reject(Json(rec->streamed ? "the body is being streamed" : rec->reading ? "a read is already pending" : "the response has no body to read"));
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

void pump_net(RecPtr rec);

void pumped(GObject* src, GAsyncResult* res, gpointer p) {
  std::unique_ptr<RecPtr> holder(static_cast<RecPtr*>(p));
  RecPtr rec = *holder;
  rec->reading = false;
  GError* err = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(src), res, &err);
  if (!bytes) {
    rec->queue->fail("error reading response body: " + failure_text(err, rec));
    g_error_free(err);
    finish_net(rec);
    return;
  }
  gsize n = 0;
  const void* data = g_bytes_get_data(bytes, &n);
  if (n == 0) {
    g_bytes_unref(bytes);
    rec->queue->finish();
    finish_net(rec);
    return;
  }
  bool more = rec->queue->push(data, n);
  g_bytes_unref(bytes);
  if (rec->queue->reader_gone()) {
    g_cancellable_cancel(rec->cancellable);
    finish_net(rec);
    return;
  }
  if (more) {
    pump_net(rec);
  } else {
    rec->waiting_space = true;
    rec->wd->pause();  // the reader is slow, not the server
  }
}

void pump_net(RecPtr rec) {
  if (!rec->stream || rec->reading) return;
  rec->reading = true;
  rec->wd->touch();
  g_input_stream_read_bytes_async(rec->stream, kReadSize, G_PRIORITY_DEFAULT, rec->cancellable, pumped, new RecPtr(rec));
}

}  // namespace

// ---------------------------------------------------------------- streamed bodies (main thread)

void set_body_streaming_available(bool available) { g_streaming.store(available); }

bool serve_http_body(WebKitURISchemeRequest* request, const std::string& window, const std::string& path) {
  if (!path.starts_with(kBodyPathPrefix)) return false;
  std::string token = path.substr(std::string(kBodyPathPrefix).size());
  RecPtr rec;
  {
    std::lock_guard l(g_mu);
    auto it = g_body_tokens.find(token);
    if (it != g_body_tokens.end()) {
      uint32_t rid = it->second;
      g_body_tokens.erase(it);  // single use, whoever asks
      auto r = g_recs.find(rid);
      if (r != g_recs.end() && r->second->window == window) rec = r->second;
    }
  }
  if (!rec) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such body");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return true;
  }
  std::weak_ptr<Rec> weak = rec;
  auto [queue, stream] = streams::Queue::create(
      kQueueLimit,
      [weak] {
        net::post([weak] {
          RecPtr r = weak.lock();
          if (r && r->waiting_space) {
            r->waiting_space = false;
            pump_net(r);
          }
        });
      },
      [weak] {
        if (RecPtr r = weak.lock()) g_cancellable_cancel(r->cancellable);
      });
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, -1);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  net::post([rec, queue = queue] {
    if (rec->streamed || rec->pulled || rec->reading || !rec->stream) {
      queue->fail(rec->stream ? "the body is already being read" : "the body is gone");
      queue->unref();
      return;
    }
    rec->streamed = true;
    rec->queue = queue;
    pump_net(rec);
  });
  return true;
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
