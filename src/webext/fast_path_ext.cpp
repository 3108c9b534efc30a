// Web-process side of the shell's byte route: puts a small object on the window of the app's own
// pages (top frame only) through which the page reads response bodies and sends upload chunks as
// bytes. A body comes on a socket the shell hands over for it; upload chunks go on one socket per
// page. The shell checks the window, the body token and the upload id, so this side holds no
// authority of its own.
#include <webkit2/webkit-web-extension.h>

#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "webext/frame_reader.h"
#include "webext/protocol.h"

namespace {

WebKitWebExtension* g_extension = nullptr;
std::string g_origin_prefix;  // "app://quorvale/"

struct PageRef {
  guint64 page_id;
};

void call_back(JSCValue* callback, JSCValue* err, JSCValue* value) {
  JSCValue* r = jsc_value_function_call(callback, JSC_TYPE_VALUE, err, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  if (r) g_object_unref(r);
}

void fail(JSCValue* callback, const char* text) {
  JSCContext* ctx = jsc_value_get_context(callback);
  JSCValue* err = jsc_value_new_string(ctx, text);
  JSCValue* none = jsc_value_new_null(ctx);
  call_back(callback, err, none);
  g_object_unref(err);
  g_object_unref(none);
}

// ---------------------------------------------------------------- bodies
//
// A body arrives on a socket the shell hands over on the first read, in frames (see protocol.h);
// each read of the page takes the next data frame.

struct Reader {
  guint64 page_id = 0;
  std::string token;
  GCancellable* cancel = g_cancellable_new();
  GSocketConnection* conn = nullptr;
  JSCValue* callback = nullptr;  // the page's pending read
  // The frame being read: its bytes go into `target` (data) or `text` (an error).
  qv::webext::FrameReader frames;
  JSCValue* target = nullptr;
  std::string text;
  // Data frames land in slabs (array buffers) the page gets views of: one engine allocation per
  // slab, not per frame, which keeps the engine's collector (and fresh pages) out of the way of
  // large bodies. The engine pins a buffer whose bytes this side has touched, so the page can't
  // hand a slab off while the next frame is read into it.
  JSCValue* slab = nullptr;
  gsize slab_size = 0;
  gsize slab_used = 0;
  guint8* slab_data = nullptr;
  bool busy = false;  // waiting for the shell or the socket (that wait frees a dropped reader)

  ~Reader() {
    if (conn) {
      g_io_stream_close(G_IO_STREAM(conn), nullptr, nullptr);
      g_object_unref(conn);
    }
    if (callback) g_object_unref(callback);
    if (target) g_object_unref(target);
    if (slab) g_object_unref(slab);
    g_object_unref(cancel);
  }
};

// Fresh memory faults in a page at a time, and a large body touches thousands of fresh pages in the
// engine's array memory (that dominates a download on machines where faults are dear). The engine
// keeps that memory in one large reservation; asking for huge pages there cuts the faults 512-fold.
// A hint only: nothing changes where the kernel or the engine can't follow it.
void prefer_huge_pages(const void* inside) {
  static bool asked = false;
  if (asked || !inside) return;
  asked = true;
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return;
  const auto at = reinterpret_cast<uintptr_t>(inside);
  char line[512];
  while (std::fgets(line, sizeof line, maps)) {
    unsigned long lo = 0, hi = 0;
    if (std::sscanf(line, "%lx-%lx", &lo, &hi) != 2 || at < lo || at >= hi) continue;
    // Only a reservation (a gigabyte and more); a mapping of its own holds just this slab.
    if (hi - lo >= (1ul << 30)) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
    break;
  }
  std::fclose(maps);
}

std::map<std::string, Reader*> g_readers;  // by body token
constexpr gsize kSlabMin = 64 * 1024;
// Larger slabs come from fresh memory that the engine zero-fills and the kernel faults in page by
// page; slabs up to this size are recycled by the engine's allocator. 2 MiB measured fastest.
constexpr gsize kSlabMax = 2 * 1024 * 1024;
// Ends the read: the pending callback gets `err` (a text) or `value` (nullptr: the end of the
// body). `last` drops the reader.
void settle(Reader* r, const char* err, JSCValue* value, bool last) {
  JSCValue* cb = r->callback;
  r->callback = nullptr;
  if (last) {
    g_readers.erase(r->token);
    delete r;
  }
  if (!cb) return;
  if (err) {
    fail(cb, err);
  } else {
    JSCValue* none = jsc_value_new_null(jsc_value_get_context(cb));
    call_back(cb, none, value ? value : none);
    g_object_unref(none);
  }
  g_object_unref(cb);
}

// Common start of every completion: false when the reader was dropped meanwhile (it is freed).
bool still_wanted(Reader* r) {
  r->busy = false;
  if (!g_cancellable_is_cancelled(r->cancel)) return true;
  delete r;
  return false;
}

void step(Reader* r);

gboolean on_readable(GObject*, gpointer data) {
  auto* r = static_cast<Reader*>(data);
  if (still_wanted(r)) step(r);
  return G_SOURCE_REMOVE;
}

// Reads what the socket already holds without waiting (the shell writes ahead of the page, so a
// frame is usually there in full) and waits for the rest on the main loop.
void step(Reader* r) {
  GPollableInputStream* in = G_POLLABLE_INPUT_STREAM(g_io_stream_get_input_stream(G_IO_STREAM(r->conn)));
  auto place = [r](char type, guint32 len, guint8*& into) {
    if (type == qv::webext::kFrameData && len <= qv::webext::kBodyFrameMax) {
      if (!r->slab || r->slab_size - r->slab_used < len) {
        // Large frames (a download) double the slab; small ones (a stream of events) keep it small.
        gsize grown = len >= kSlabMin / 4 ? std::min<gsize>(std::max<gsize>(r->slab_size * 2, kSlabMin), kSlabMax) : kSlabMin;
        gsize size = std::max<gsize>(len, grown);
        if (r->slab) g_object_unref(r->slab);
        JSCValue* view = jsc_value_new_typed_array(jsc_value_get_context(r->callback), JSC_TYPED_ARRAY_UINT8, size);
        r->slab = jsc_value_typed_array_get_buffer(view);
        gsize got = 0;
        r->slab_data = static_cast<guint8*>(jsc_value_typed_array_get_data(view, &got));
        g_object_unref(view);
        prefer_huge_pages(r->slab_data);
        r->slab_size = r->slab_data && got == size ? size : 0;
        r->slab_used = 0;
        if (!r->slab_size) return false;
      }
      r->target = jsc_value_new_typed_array_with_buffer(r->slab, JSC_TYPED_ARRAY_UINT8, r->slab_used, len);
      into = r->slab_data + r->slab_used;
      r->slab_used += len;
      return true;
    }
    if (type == qv::webext::kFrameError && len <= 64 * 1024) {
      r->text.assign(len, '\0');
      into = reinterpret_cast<guint8*>(r->text.data());
      return true;
    }
    return type == qv::webext::kFrameEnd && len == 0;
  };
  switch (r->frames.next(in, place)) {
    case qv::webext::FrameStep::kWait: {
      r->busy = true;
      g_source_unref(qv::webext::watch_readable(r->conn, on_readable, r, r->cancel));
      return;
    }
    case qv::webext::FrameStep::kClosed:
      // The socket ended without an end frame: the request failed or was aborted.
      settle(r, "the body ended early", nullptr, true);
      return;
    case qv::webext::FrameStep::kRefused:
      settle(r, "malformed body frame", nullptr, true);
      return;
    case qv::webext::FrameStep::kWhole:
      break;
  }
  char type = r->frames.type();
  if (type == qv::webext::kFrameEnd) {
    settle(r, nullptr, nullptr, true);
  } else if (type == qv::webext::kFrameError) {
    std::string text = std::move(r->text);
    settle(r, text.c_str(), nullptr, true);
  } else {
    JSCValue* view = r->target;
    r->target = nullptr;
    settle(r, nullptr, view, false);
    g_object_unref(view);
  }
}

void on_socket(GObject* source, GAsyncResult* res, gpointer data) {
  auto* r = static_cast<Reader*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), res, &error);
  if (!still_wanted(r)) {
    if (reply) g_object_unref(reply);
    g_clear_error(&error);
    return;
  }
  if (!reply) {
    std::string text = error ? error->message : "no answer from the shell";
    g_clear_error(&error);
    settle(r, text.c_str(), nullptr, true);
    return;
  }
  GVariant* params = webkit_user_message_get_parameters(reply);
  GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
  if (std::strcmp(webkit_user_message_get_name(reply), qv::webext::kError) == 0) {
    std::string text = params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING) ? g_variant_get_string(params, nullptr) : "failed";
    g_object_unref(reply);
    settle(r, text.c_str(), nullptr, true);
    return;
  }
  int fd = fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
  g_object_unref(reply);
  GSocket* sock = fd >= 0 ? g_socket_new_from_fd(fd, nullptr) : nullptr;
  if (!sock) {
    if (fd >= 0) close(fd);
    settle(r, "no socket for the body", nullptr, true);
    return;
  }
  r->conn = g_socket_connection_factory_create_connection(sock);
  g_object_unref(sock);
  step(r);
}

// read(token, callback): callback(null, Uint8Array) per chunk, callback(null, null) at the end,
// callback(text) on failure. One read at a time per body.
void js_read(JSCValue* token, JSCValue* callback, gpointer data) {
  if (!jsc_value_is_function(callback)) return;
  if (!jsc_value_is_string(token)) {
    fail(callback, "the token must be a string");
    return;
  }
  gchar* t = jsc_value_to_string(token);
  std::string key = t;
  g_free(t);
  guint64 page_id = static_cast<PageRef*>(data)->page_id;
  auto it = g_readers.find(key);
  if (it != g_readers.end()) {
    Reader* r = it->second;
    if (r->callback || r->page_id != page_id) {
      fail(callback, r->callback ? "a read is already pending" : "no such body");
      return;
    }
    r->callback = JSC_VALUE(g_object_ref(callback));
    step(r);
    return;
  }
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, page_id);
  if (!page) {
    fail(callback, "the page is gone");
    return;
  }
  auto* r = new Reader;
  r->page_id = page_id;
  r->token = key;
  r->callback = JSC_VALUE(g_object_ref(callback));
  g_readers[key] = r;
  r->busy = true;
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(qv::webext::kBodyOpen, g_variant_new_string(key.c_str())),
                                       r->cancel, on_socket, r);
}

// A new document in the page: the old one's bodies are dropped (their requests end with the page).
void drop_readers(guint64 page_id) {
  for (auto it = g_readers.begin(); it != g_readers.end();) {
    Reader* r = it->second;
    if (r->page_id != page_id) {
      ++it;
      continue;
    }
    it = g_readers.erase(it);
    if (r->callback) {
      g_object_unref(r->callback);
      r->callback = nullptr;
    }
    g_cancellable_cancel(r->cancel);
    if (!r->busy) delete r;  // else the operation's completion frees it
  }
}

// ---------------------------------------------------------------- uploads
//
// A page's upload chunks go on one socket the shell hands over on the first chunk, in frames (see
// protocol.h); the shell answers each frame in order. The bytes go to the socket straight from the
// page's array while it takes them; what it can't take yet is copied, as the page may change or
// hand off its array meanwhile.

struct Uploader {
  guint64 page_id = 0;
  GCancellable* cancel = g_cancellable_new();
  bool opening = false;  // waiting for the shell's socket (that wait frees a dropped uploader)
  GSocketConnection* conn = nullptr;
  GSource* read_src = nullptr;
  GSource* write_src = nullptr;
  std::string out;  // bytes the socket has not taken yet, from out_at on
  gsize out_at = 0;
  std::deque<JSCValue*> waiting;  // the pages' callbacks, in the order of their frames
  qv::webext::FrameReader answers;
  std::string text;  // of the answer being read

  ~Uploader() {
    for (GSource* src : {read_src, write_src}) {
      if (!src) continue;
      g_source_destroy(src);
      g_source_unref(src);
    }
    if (conn) {
      g_io_stream_close(G_IO_STREAM(conn), nullptr, nullptr);
      g_object_unref(conn);
    }
    for (JSCValue* cb : waiting) g_object_unref(cb);
    g_object_unref(cancel);
  }
};

std::map<guint64, Uploader*> g_uploaders;  // by page

// Forgets the page's uploader; its callbacks are answered with `text`, or dropped when the page's
// document is gone (nullptr).
void drop_uploader(Uploader* u, const char* text) {
  g_uploaders.erase(u->page_id);
  std::deque<JSCValue*> waiting;
  waiting.swap(u->waiting);
  g_cancellable_cancel(u->cancel);
  if (!u->opening) delete u;  // else the open's completion frees it
  // After the uploader is gone: a callback may send the next chunk at once.
  std::string copy = text ? text : "";
  for (JSCValue* cb : waiting) {
    if (text) fail(cb, copy.c_str());
    g_object_unref(cb);
  }
}

void flush(Uploader* u);

gboolean on_writable(GObject*, gpointer data) {
  auto* u = static_cast<Uploader*>(data);
  g_source_unref(u->write_src);
  u->write_src = nullptr;  // destroyed by returning
  flush(u);
  return G_SOURCE_REMOVE;
}

// Writes what is waiting; the socket's end fails every chunk still on its way.
void flush(Uploader* u) {
  GPollableOutputStream* os = G_POLLABLE_OUTPUT_STREAM(g_io_stream_get_output_stream(G_IO_STREAM(u->conn)));
  while (u->out_at < u->out.size()) {
    GError* err = nullptr;
    gssize n = g_pollable_output_stream_write_nonblocking(os, u->out.data() + u->out_at, u->out.size() - u->out_at,
                                                          nullptr, &err);
    if (n < 0 && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
      g_error_free(err);
      if (!u->write_src) {
        u->write_src = g_pollable_output_stream_create_source(os, nullptr);
        g_source_set_callback(u->write_src, G_SOURCE_FUNC(on_writable), u, nullptr);
        g_source_attach(u->write_src, nullptr);
      }
      return;
    }
    g_clear_error(&err);
    if (n <= 0) {
      drop_uploader(u, "the shell closed the upload route");
      return;
    }
    u->out_at += static_cast<gsize>(n);
  }
  u->out.clear();  // keeps its memory for the next chunk
  u->out_at = 0;
}

// The shell's answers, in order; a broken or closed socket fails the chunks still waiting.
gboolean on_answer(GObject*, gpointer data) {
  auto* u = static_cast<Uploader*>(data);
  GPollableInputStream* in = G_POLLABLE_INPUT_STREAM(g_io_stream_get_input_stream(G_IO_STREAM(u->conn)));
  std::vector<std::pair<JSCValue*, std::string>> answered;  // (callback, error text or "")
  const char* broken = nullptr;
  auto place = [u](char type, guint32 len, guint8*& into) {
    if ((type != qv::webext::kFrameOk && type != qv::webext::kFrameError) || len > 64 * 1024) return false;
    u->text.assign(len, '\0');
    into = reinterpret_cast<guint8*>(u->text.data());
    return true;
  };
  while (!broken) {
    qv::webext::FrameStep got = u->answers.next(in, place);
    if (got == qv::webext::FrameStep::kWait) break;
    if (got == qv::webext::FrameStep::kClosed) broken = "the shell closed the upload route";
    else if (got == qv::webext::FrameStep::kRefused) broken = "malformed answer from the shell";
    else if (u->waiting.empty()) broken = "unexpected answer from the shell";
    if (broken) break;
    bool ok = u->answers.type() == qv::webext::kFrameOk;
    answered.emplace_back(u->waiting.front(), ok ? std::string() : (u->text.empty() ? "failed" : u->text));
    u->waiting.pop_front();
  }
  guint64 page_id = u->page_id;
  if (broken) drop_uploader(u, broken);
  for (auto& [cb, err] : answered) {
    if (err.empty()) {
      JSCValue* none = jsc_value_new_null(jsc_value_get_context(cb));
      call_back(cb, none, none);
      g_object_unref(none);
    } else {
      fail(cb, err.c_str());
    }
    g_object_unref(cb);
  }
  if (broken) return G_SOURCE_REMOVE;
  // A callback may have dropped the uploader (its chunk found the socket closed); its source went too.
  auto it = g_uploaders.find(page_id);
  return it != g_uploaders.end() && it->second == u ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void on_upload_socket(GObject* source, GAsyncResult* res, gpointer data) {
  auto* u = static_cast<Uploader*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), res, &error);
  u->opening = false;
  if (g_cancellable_is_cancelled(u->cancel)) {
    if (reply) g_object_unref(reply);
    g_clear_error(&error);
    delete u;
    return;
  }
  if (!reply) {
    // "unhandled": the shell takes no bytes from this window yet; the page goes the other way.
    bool unhandled = g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR, WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE);
    std::string text = unhandled ? "unhandled" : error ? error->message : "no answer from the shell";
    g_clear_error(&error);
    drop_uploader(u, text.c_str());
    return;
  }
  GVariant* params = webkit_user_message_get_parameters(reply);
  if (std::strcmp(webkit_user_message_get_name(reply), qv::webext::kError) == 0) {
    std::string text = params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING) ? g_variant_get_string(params, nullptr) : "failed";
    g_object_unref(reply);
    drop_uploader(u, text.c_str());
    return;
  }
  GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
  int fd = fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
  g_object_unref(reply);
  GSocket* sock = fd >= 0 ? g_socket_new_from_fd(fd, nullptr) : nullptr;
  if (!sock) {
    if (fd >= 0) close(fd);
    drop_uploader(u, "no socket for uploads");
    return;
  }
  u->conn = g_socket_connection_factory_create_connection(sock);
  g_object_unref(sock);
  u->read_src = qv::webext::watch_readable(u->conn, on_answer, u);
  flush(u);
}

// chunk(uploadId, Uint8Array, callback): callback(null, null) once the shell has written it,
// callback(text) on failure ("unhandled": this window takes no chunks this way yet).
void js_chunk(JSCValue* id, JSCValue* bytes, JSCValue* callback, gpointer data) {
  if (!jsc_value_is_function(callback)) return;
  if (!jsc_value_is_string(id)) {
    fail(callback, "the upload id must be a string");
    return;
  }
  if (!jsc_value_is_typed_array(bytes) || jsc_value_typed_array_get_type(bytes) != JSC_TYPED_ARRAY_UINT8) {
    fail(callback, "the chunk must be a Uint8Array");
    return;
  }
  gchar* id_text = jsc_value_to_string(id);
  std::string upload_id = id_text;
  g_free(id_text);
  gsize n = 0;
  const auto* p = static_cast<const guint8*>(jsc_value_typed_array_get_data(bytes, &n));
  if (upload_id.size() > 255 || n > qv::webext::kChunkMax) {
    fail(callback, upload_id.size() > 255 ? "unknown upload" : "the chunk is too large");
    return;
  }
  guint64 page_id = static_cast<PageRef*>(data)->page_id;
  Uploader* u;
  if (auto it = g_uploaders.find(page_id); it != g_uploaders.end()) {
    u = it->second;
  } else {
    WebKitWebPage* page = webkit_web_extension_get_page(g_extension, page_id);
    if (!page) {
      fail(callback, "the page is gone");
      return;
    }
    u = new Uploader;
    u->page_id = page_id;
    g_uploaders[page_id] = u;
    u->opening = true;
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(qv::webext::kUploadOpen, nullptr), u->cancel,
                                         on_upload_socket, u);
  }
  std::string pre(qv::webext::kFrameHead, '\0');
  qv::webext::frame_head(reinterpret_cast<guint8*>(pre.data()), qv::webext::kFrameChunk,
                         static_cast<guint32>(1 + upload_id.size() + n));
  pre += static_cast<char>(upload_id.size());
  pre += upload_id;
  u->waiting.push_back(JSC_VALUE(g_object_ref(callback)));
  gsize sent = 0;
  if (u->conn && u->out.empty()) {
    GOutputVector vec[2] = {{pre.data(), pre.size()}, {p, n}};
    GPollableOutputStream* os = G_POLLABLE_OUTPUT_STREAM(g_io_stream_get_output_stream(G_IO_STREAM(u->conn)));
    gsize w = 0;
    GPollableReturn r = g_pollable_output_stream_writev_nonblocking(os, vec, n ? 2 : 1, &w, nullptr, nullptr);
    if (r == G_POLLABLE_RETURN_OK) sent = w;
    else if (r == G_POLLABLE_RETURN_FAILED) {
      drop_uploader(u, "the shell closed the upload route");
      return;
    }
  }
  if (sent < pre.size()) u->out.append(pre, sent, std::string::npos);
  gsize from = sent > pre.size() ? sent - pre.size() : 0;
  if (from < n) u->out.append(reinterpret_cast<const char*>(p) + from, n - from);
  if (u->conn && u->out_at < u->out.size()) flush(u);
}

void drop_page(guint64 page_id) {
  drop_readers(page_id);
  if (auto it = g_uploaders.find(page_id); it != g_uploaders.end()) drop_uploader(it->second, nullptr);
}

// A closed page's bodies and upload socket go with it.
void watch_page(WebKitWebPage* page) {
  static std::set<guint64> watched;
  guint64 page_id = webkit_web_page_get_id(page);
  if (!watched.insert(page_id).second) return;
  g_object_weak_ref(G_OBJECT(page), [](gpointer id, GObject*) {
    guint64 gone = GPOINTER_TO_SIZE(id);
    watched.erase(gone);
    drop_page(gone);
  }, GSIZE_TO_POINTER(page_id));
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  // Only the top frame of the app's own pages; frames inside it and other pages get nothing.
  if (!webkit_frame_is_main_frame(frame)) return;
  watch_page(page);
  drop_page(webkit_web_page_get_id(page));
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri || !g_str_has_prefix(uri, g_origin_prefix.c_str())) return;
  JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
  guint64 page_id = webkit_web_page_get_id(page);
  JSCValue* obj = jsc_value_new_object(ctx, nullptr, nullptr);
  JSCValue* read = jsc_value_new_function(ctx, "read", G_CALLBACK(js_read), new PageRef{page_id},
                                          [](gpointer p) { delete static_cast<PageRef*>(p); }, G_TYPE_NONE, 2,
                                          JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  JSCValue* chunk = jsc_value_new_function(ctx, "chunk", G_CALLBACK(js_chunk), new PageRef{page_id},
                                           [](gpointer p) { delete static_cast<PageRef*>(p); }, G_TYPE_NONE, 3,
                                           JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  // Read-only, not configurable: page scripts cannot swap the functions.
  jsc_value_object_define_property_data(obj, "read", JSC_VALUE_PROPERTY_ENUMERABLE, read);
  jsc_value_object_define_property_data(obj, "chunk", JSC_VALUE_PROPERTY_ENUMERABLE, chunk);
  JSCValue* global = jsc_context_get_global_object(ctx);
  jsc_value_object_define_property_data(global, qv::webext::kGlobal, static_cast<JSCValuePropertyFlags>(0), obj);
  g_object_unref(global);
  g_object_unref(chunk);
  g_object_unref(read);
  g_object_unref(obj);
  g_object_unref(ctx);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                                      GVariant* user_data) {
  if (!user_data || !g_variant_is_of_type(user_data, G_VARIANT_TYPE("(s)"))) return;
  const char* prefix = nullptr;
  g_variant_get(user_data, "(&s)", &prefix);
  if (!prefix || !*prefix) return;
  g_origin_prefix = prefix;
  g_extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared), nullptr);
}
