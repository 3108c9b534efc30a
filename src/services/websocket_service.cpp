/*
 * Carries WebSocket traffic between pages and libsoup connections, which are touched on the
 * network thread only. A command checks its arguments, looks up or adds the socket in a table
 * under a mutex, and posts the rest to the network thread, which answers through the deferred
 * responder. Incoming frames travel back through the main thread as events. The table also says
 * whether a socket is still wanted: when a page goes away its sockets are taken out, and a
 * handshake that ends later finds its entry gone and closes the new connection.
 */
#include "services/websocket_service.h"

#include <libsoup/soup.h>

#include <map>
#include <memory>
#include <mutex>

#include "glib/owned.h"
#include "registry/registry.h"
#include "services/http_util.h"
#include "services/window_owned.h"
#include "services/net.h"
#include "services/page_life.h"
#include "webshell/main_thread.h"
#include "webshell/webshell.h"

namespace qv {

namespace {

constexpr const char* kEvent = "qv-websocket";

// Held by the table, the signal handlers and the posted tasks together. `id` and `window` are set
// before the connect task is posted and only read afterwards, so the network thread reads them
// without the lock.
struct Ws {
  uint32_t id = 0;
  std::string window;
  Ref<GCancellable> cancellable = Ref<GCancellable>::take(g_cancellable_new());
  Ref<SoupWebsocketConnection> conn;  // network thread only
  std::unique_ptr<net::Watchdog> wd;
  // Handler numbers, kept so that both handlers can be disconnected once the connection has
  // closed.
  gulong on_message = 0, on_closed = 0;
};
using WsPtr = std::shared_ptr<Ws>;

std::mutex g_mu;
WindowOwned<WsPtr> g_sockets;  // under g_mu
WebShell* g_shell = nullptr;

// The connection `id` when `window` opened it; both send routes ask this way.
WsPtr find_ws(uint32_t id, const std::string& window) {
  // The shared pointer is copied under the lock, so the socket stays alive even if its entry is
  // erased right after. Another window's id gives the same null as an unknown one.
  std::lock_guard l(g_mu);
  WsPtr* ws = g_sockets.find(id, window);
  return ws ? *ws : nullptr;
}

// Takes away the table's reference only; handlers and tasks may still hold theirs. An id that is
// already gone is ignored, which happens when a socket closes after its page went away.
void drop(uint32_t id) {
  std::lock_guard l(g_mu);
  g_sockets.erase(id);
}

void deliver(const WsPtr& ws, Json message) {
  Json payload = Json::object();
  payload["id"] = ws->id;
  payload["message"] = std::move(message);
  // The window label is copied into the task, so a waiting event does not keep the socket alive.
  ui::post([window = ws->window, payload = std::move(payload)] {
    if (g_shell) g_shell->emit(window, kEvent, payload);
  });
}

// Gives one JSON number per byte: the bytes 01 and FF become [1, 255].
Json bytes_json(GBytes* bytes) {
  gsize n = 0;
  const auto* p = static_cast<const uint8_t*>(g_bytes_get_data(bytes, &n));
  Json arr = Json::array();
  arr.get_ref<Json::array_t&>().reserve(n);
  for (gsize i = 0; i < n; ++i) arr.push_back(p[i]);
  return arr;
}

// Network thread: the connection takes a text or binary message; empty, or why it did not.
std::string send_data(const WsPtr& ws, SoupWebsocketDataType type, GBytes* bytes) {
  // `conn` is empty until the handshake has succeeded and again after the close clean-up, so both
  // cases answer like a closing connection.
  if (!ws->conn || soup_websocket_connection_get_state(ws->conn.get()) != SOUP_WEBSOCKET_STATE_OPEN)
    return "connection is not open";
  soup_websocket_connection_send_message(ws->conn.get(), type, bytes);
  return {};
}

// Network thread: closes and forgets every socket of a window whose page went away.
void close_net(const WsPtr& ws, gushort code, const char* reason) {
  // The cancel stops a handshake still under way, when `conn` is empty; the close below serves a
  // connection that is already open.
  g_cancellable_cancel(ws->cancellable.get());
  if (ws->conn && soup_websocket_connection_get_state(ws->conn.get()) == SOUP_WEBSOCKET_STATE_OPEN)
    soup_websocket_connection_close(ws->conn.get(), code, reason);
}

void connect_net(WsPtr ws, std::string url, HeaderList headers, std::vector<std::string> protocols, Responder r) {
  // libsoup takes the handshake's HTTP form of the address.
  if (url.starts_with("ws://")) url = "http://" + url.substr(5);
  else if (url.starts_with("wss://")) url = "https://" + url.substr(6);
  auto msg = Ref<SoupMessage>::take(soup_message_new("GET", url.c_str()));
  // No connection will exist to report "closed", so the table entry has to be dropped here, as on
  // a failed handshake below.
  if (!msg) {
    r.reject(Json("invalid url"));
    drop(ws->id);
    return;
  }
  SoupMessageHeaders* rh = soup_message_get_request_headers(msg.get());
  for (auto& [k, v] : headers) soup_message_headers_append(rh, k.c_str(), v.c_str());
  // The array borrows the strings of `protocols` and ends with a null pointer, the form libsoup
  // expects.
  std::vector<char*> protos;
  for (auto& p : protocols) protos.push_back(p.data());
  protos.push_back(nullptr);
  ws->wd = std::make_unique<net::Watchdog>(ws->cancellable.get(), net::Timeouts{30'000, 0});
  ws->wd->watch(msg.get());
  auto connected = on_ready([ws, r](GObject* src, GAsyncResult* res) {
        Error err;
        auto conn = Ref<SoupWebsocketConnection>::take(soup_session_websocket_connect_finish(SOUP_SESSION(src), res, err.out()));
        // The watchdog is consulted for the error text, so it may be released only after this
        // line.
        std::string why = err ? net::error_text(err.get(), ws->wd.get()) : "";
        ws->wd.reset();
        if (!conn) {
          r.reject(Json("failed to connect: " + why));
          drop(ws->id);
          return;
        }
        {
          // If the page went away before this check, close_net cannot reach the connection, as
          // `conn` is not set yet, so it is closed here. If it goes away later, the close_net task
          // runs on this same thread after `conn` is set and closes it.
          std::lock_guard l(g_mu);
          if (!g_sockets.contains(ws->id)) {  // the page went away meanwhile
            soup_websocket_connection_close(conn.get(), SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
            r.reject(Json("connection abandoned"));
            return;
          }
        }
        ws->conn = conn;
        soup_websocket_connection_set_keepalive_interval(conn.get(), 30);
        // The limit is 64 * 1,048,576 = 67,108,864 bytes for an incoming message; the keep-alive
        // interval above is in seconds.
        soup_websocket_connection_set_max_incoming_payload_size(conn.get(), 64u << 20);
        // The handler gets its own reference to `ws`, and `ws` holds the connection that holds the
        // handler. This ring keeps the socket alive while it is open, and the "closed" handler has
        // to break it.
        ws->on_message = connect_owning(conn.get(), "message", G_CALLBACK(+[](SoupWebsocketConnection*, gint type, GBytes* msg, gpointer p) {
                                WsPtr& ws = *static_cast<WsPtr*>(p);
                                Json m = Json::object();
                                if (type == SOUP_WEBSOCKET_DATA_TEXT) {
                                  gsize n = 0;
                                  const char* d = static_cast<const char*>(g_bytes_get_data(msg, &n));
                                  m["type"] = "Text";
                                  // Built with the explicit length, so a zero byte inside the text
                                  // does not cut it short; an empty message may come with a null
                                  // pointer.
                                  m["data"] = std::string(d ? d : "", n);
                                } else {
                                  m["type"] = "Binary";
                                  m["data"] = bytes_json(msg);
                                }
                                deliver(ws, std::move(m));
                              }),
                              ws);
        ws->on_closed = connect_owning(conn.get(), "closed", G_CALLBACK(+[](SoupWebsocketConnection* c, gpointer p) {
                                WsPtr& ws = *static_cast<WsPtr*>(p);
                                Json m = Json::object();
                                m["type"] = "Close";
                                gushort code = soup_websocket_connection_get_close_code(c);
                                const char* reason = soup_websocket_connection_get_close_data(c);
                                // Code 0 means the other side gave no close code, as when the
                                // connection broke off; the page then gets null data.
                                if (code) {
                                  m["data"] = Json::object({{"code", code}, {"reason", reason ? reason : ""}});
                                } else {
                                  m["data"] = nullptr;
                                }
                                deliver(ws, std::move(m));
                                drop(ws->id);
                                // The connection goes with the last reference, on this thread.
                                net::post([ws] {
                                  // The task's own `ws` keeps the struct alive while the two
                                  // handlers give up their references. Without the disconnects and
                                  // the reset, socket and connection would hold each other for
                                  // good.
                                  if (ws->conn) {
                                    // Dropping the handlers drops their references to `ws`.
                                    g_signal_handler_disconnect(ws->conn.get(), ws->on_message);
                                    g_signal_handler_disconnect(ws->conn.get(), ws->on_closed);
                                    ws->conn.reset();
                                  }
                                });
                              }),
                              ws);
        // The id is answered once both handlers are connected, so a frame that follows the
        // handshake closely is not missed.
        r.resolve(Json(ws->id));
      });
  soup_session_websocket_connect_async(net::session(), msg.get(), nullptr, protocols.empty() ? nullptr : protos.data(),
                                       G_PRIORITY_DEFAULT, ws->cancellable.get(), connected.callback, connected.data);
}

}  // namespace

void send_websocket_binary(const std::string& window, uint32_t id, BytesPtr message, std::function<void(std::string)> done) {
  // The lookup happens at once, so for an unknown id `done` runs before this function returns;
  // otherwise it runs later, from a posted task.
  WsPtr ws = find_ws(id, window);
  if (!ws) {
    done("connection not found");
    return;
  }
  // BytesPtr hands its reference to a shared pointer, which makes this part of the closure
  // copyable and unrefs the bytes when the last copy goes.
  net::post([ws, message = std::shared_ptr<GBytes>(message.release(), g_bytes_unref), done = std::move(done)]() mutable {
    std::string err = send_data(ws, SOUP_WEBSOCKET_DATA_BINARY, message.get());
    ui::post([done = std::move(done), err = std::move(err)] { done(err); });
  });
}

void register_websocket_commands(Registry& reg, WebShell* shell, PageLife& life) {
  g_shell = shell;
  life.on_gone([](const std::string& window) {
    std::vector<WsPtr> doomed;
    {
      std::lock_guard l(g_mu);
      // The entries leave the table before any close is posted, so from here on sends find no
      // connection and unfinished handshakes see that they were abandoned.
      doomed = g_sockets.take_window(window);
    }
    for (auto& ws : doomed) net::post([ws] { close_net(ws, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr); });
  });

  reg.plugin_immediate("websocket", "connect", [&life](Call& c) {
    auto url = c.args.text("url");
    std::string lower = url.substr(0, 6);
    for (auto& ch : lower) ch = static_cast<char>(g_ascii_tolower(ch));
    if (!lower.starts_with("ws://") && !lower.starts_with("wss://"))
      throw CommandError("failed to connect: only ws:// and wss:// addresses are allowed");
    url = (lower.starts_with("wss://") ? "wss://" : "ws://") + url.substr(lower.starts_with("wss://") ? 6 : 5);
    // The checker is given an http address, so the scheme is swapped for the check alone.
    if (auto why = check_http_url("http://" + url.substr(url.find("://") + 3))) throw CommandError("failed to connect: " + *why);
    HeaderList headers;
    std::vector<std::string> protocols;
    const Json& raw = c.args.raw();
    if (raw.is_object() && raw.contains("config") && !raw.at("config").is_null()) {
      Json cfg = c.args.object("config");
      auto fail = [&](const std::string& d) { c.args.fail("config", d); };
      if (cfg.contains("headers")) headers = parse_header_list(cfg["headers"], fail);
      if (cfg.contains("protocols") && !cfg["protocols"].is_null()) {
        if (!cfg["protocols"].is_array()) fail("protocols must be a list");
        for (const auto& p : cfg["protocols"]) {
          if (!p.is_string() || !is_http_token(p.get<std::string>())) fail("invalid protocol");
          protocols.push_back(p.get<std::string>());
        }
      }
    }
    auto ws = std::make_shared<Ws>();
    ws->window = c.window();
    {
      std::lock_guard l(g_mu);
      // Added before the handshake is posted, so that a page going away in the meantime finds the
      // socket and cancels it.
      ws->id = g_sockets.add(ws->window, ws);
    }
    life.watch(c.window());
    Responder r = c.defer();
    net::post([ws, url, headers = std::move(headers), protocols = std::move(protocols), r]() mutable {
      connect_net(ws, url, std::move(headers), std::move(protocols), r);
    });
    // The call was deferred: the page's answer is the id or the error that connect_net gives to
    // `r`.
    return Json(nullptr);
  });

  reg.plugin_immediate("websocket", "send", [](Call& c) {
    auto id = c.args.u32("id");
    Json message = c.args.object("message");
    if (!message.contains("type") || !message["type"].is_string()) c.args.fail("message", "missing type");
    std::string type = message["type"].get<std::string>();
    // A missing `data` counts as null, which Close accepts and the other types turn down.
    Json data = message.contains("data") ? message["data"] : Json(nullptr);
    std::string payload;
    if (type == "Text") {
      if (!data.is_string()) c.args.fail("message", "Text data must be a string");
      payload = data.get<std::string>();
    } else if (type == "Binary" || type == "Ping" || type == "Pong") {
      if (!data.is_array()) c.args.fail("message", type + " data must be a list of bytes");
      payload.reserve(data.size());
      for (const auto& b : data) {
        // -1 and 1.5 are caught here, 256 by the next check; 0 and 255 pass both.
        if (!b.is_number_unsigned() && !(b.is_number_integer() && b.get<int64_t>() >= 0)) c.args.fail("message", "bytes must be 0 to 255");
        if (b.get<uint64_t>() > 255) c.args.fail("message", "bytes must be 0 to 255");
        payload.push_back(static_cast<char>(b.get<uint64_t>()));
      }
    } else if (type == "Close") {
      if (!data.is_null() && !(data.is_object() && data.contains("code") && data["code"].is_number_unsigned()))
        c.args.fail("message", "Close data must be null or {code, reason}");
      if (data.is_object()) {
        auto code = data["code"].get<uint64_t>();
        // The same codes a browser's WebSocket.close() accepts: 3000 passes, 1001 does not. They
        // also fit the 16-bit code used when closing.
        if (code != 1000 && (code < 3000 || code > 4999)) c.args.fail("message", "close code must be 1000 or 3000 to 4999");
      }
    } else {
      c.args.fail("message", "unknown message type " + debug_quoted(type));
    }
    WsPtr ws = find_ws(id, c.window());
    if (!ws) throw CommandError("connection not found");
    Responder r = c.defer();
    // The socket may close between the lookup and this task, so its state is checked again here,
    // on the thread that owns the connection.
    net::post([ws, type, payload = std::move(payload), data, r] {
      if (type == "Text" || type == "Binary") {
        BytesPtr bytes(g_bytes_new(payload.data(), payload.size()));
        std::string err = send_data(ws, type == "Text" ? SOUP_WEBSOCKET_DATA_TEXT : SOUP_WEBSOCKET_DATA_BINARY, bytes.get());
        if (!err.empty()) {
          r.reject(Json(err));
          return;
        }
      } else if (!ws->conn || soup_websocket_connection_get_state(ws->conn.get()) != SOUP_WEBSOCKET_STATE_OPEN) {
        r.reject(Json("connection is not open"));
        return;
      } else if (type == "Close") {
        // Null data closes with the normal code, 1000.
        gushort code = data.is_null() ? static_cast<gushort>(SOUP_WEBSOCKET_CLOSE_NORMAL) : static_cast<gushort>(data["code"].get<unsigned>());
        std::string reason = data.is_object() && data.contains("reason") && data["reason"].is_string() ? data["reason"].get<std::string>() : "";
        // This only starts the closing handshake. The entry is dropped and the page gets its Close
        // event when the "closed" signal arrives.
        soup_websocket_connection_close(ws->conn.get(), code, reason.empty() ? nullptr : reason.c_str());
      }
      // Ping and pong are kept by the connection itself (keep-alive).
      r.resolve(Json(nullptr));
    });
    return Json(nullptr);
  });
}

}  // namespace qv
