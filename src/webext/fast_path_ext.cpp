// Web-process side of the shell's byte route: puts a small object on the window of the app's own
// pages (top frame only) through which the page reads response bodies and sends upload chunks and
// binary WebSocket messages as bytes. A body comes on a socket the shell hands over for it; chunks
// and messages go on one socket per page. The shell checks the window, the body token, the upload
// id and the connection, so this side holds no authority of its own.
#include <webkit2/webkit-web-extension.h>

#include <dlfcn.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "glib/owned.h"
#include "webext/chunk_pool.h"
#include "webext/frame_reader.h"
#include "webext/protocol.h"

namespace {

WebKitWebExtension* g_extension = nullptr;
std::string g_origin_prefix;  // "app://quorvale/"

struct PageRef {
  guint64 page_id;
};

using Value = qv::Ref<JSCValue>;

void call_back(JSCValue* callback, JSCValue* err, JSCValue* value) {
  Value::take(jsc_value_function_call(callback, JSC_TYPE_VALUE, err, JSC_TYPE_VALUE, value, G_TYPE_NONE));
}

void fail(JSCValue* callback, const char* text) {
  JSCContext* ctx = jsc_value_get_context(callback);
  call_back(callback, Value::take(jsc_value_new_string(ctx, text)).get(), Value::take(jsc_value_new_null(ctx)).get());
}

// ---------------------------------------------------------------- bodies
//
// A body arrives on a socket the shell hands over on the first read, in frames (see protocol.h);
// each read of the page takes the next data frame.

struct Reader : std::enable_shared_from_this<Reader> {
  guint64 page_id = 0;
  std::string token;
  qv::Ref<GCancellable> cancel = qv::Ref<GCancellable>::take(g_cancellable_new());
  qv::Ref<GSocketConnection> conn;
  qv::Ref<JSCValue> callback;  // the page's pending read
  // The frame being read: its bytes go into `target` (data) or `text` (an error).
  qv::webext::FrameReader frames;
  qv::Ref<JSCValue> target;
  std::string text;

  ~Reader() {
    if (conn) g_io_stream_close(G_IO_STREAM(conn.get()), nullptr, nullptr);
  }
};

// The mapping of this process that holds `inside` (empty when none does).
struct Area {
  std::uintptr_t lo = 0, hi = 0;
  bool holds(const void* p, std::size_t n) const {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    return p && at >= lo && at < hi && n <= hi - at;
  }
  std::size_t size() const { return hi - lo; }
};
Area area_of(const void* inside) {
  FILE* maps = inside ? std::fopen("/proc/self/maps", "re") : nullptr;
  if (!maps) return {};
  const auto at = reinterpret_cast<std::uintptr_t>(inside);
  Area found;
  char line[512];
  while (std::fgets(line, sizeof line, maps)) {
    unsigned long lo = 0, hi = 0;
    if (std::sscanf(line, "%lx-%lx", &lo, &hi) != 2 || at < lo || at >= hi) continue;
    found = {lo, hi};
    break;
  }
  std::fclose(maps);
  return found;
}

// The engine keeps its array memory in one large reservation (a gigabyte and more).
constexpr std::size_t kReservation = std::size_t{1} << 30;

// Fresh memory faults in a page at a time, and a large body touches thousands of fresh pages in the
// engine's array memory (that dominates a download on machines where faults are dear). Asking for
// huge pages in the engine's reservation cuts the faults 512-fold. A hint only: nothing changes
// where the kernel or the engine can't follow it.
void prefer_huge_pages(const void* inside) {
  static bool asked = false;
  if (asked || !inside) return;
  asked = true;
  Area area = area_of(inside);
  if (area.size() >= kReservation) madvise(reinterpret_cast<void*>(area.lo), area.size(), MADV_HUGEPAGE);
}

using qv::webext::ChunkPool;

// Idle blocks kept for the next body: a few dozen frames.
constexpr std::size_t kIdleChunkMemory = 32 * 1024 * 1024;

// The engine's own allocator of array memory. A buffer over memory outside the engine's array
// reservation turns the engine's guard on array memory off for the whole process (which also runs
// other sites' frames), so blocks come from there. It is exported but no public interface: it is
// looked up, and used only once it has answered memory inside the reservation.
using EngineMalloc = void* (*)(int kind, std::size_t size);
using EngineFree = void (*)(int kind, void* p);
constexpr int kArrayMemory = 0;  // the allocator's kind for plain array bytes
EngineMalloc g_engine_malloc = nullptr;
EngineFree g_engine_free = nullptr;
constexpr qv::webext::BlockMemory kEngineArrayMemory{
    [](std::size_t size) { return g_engine_malloc(kArrayMemory, size); },
    [](void* data, std::size_t) { g_engine_free(kArrayMemory, data); },
};

// Set up at the first large chunk; nullptr when the engine's allocator can't be had (chunks then
// all take the engine's own way). Lives as long as the process: the engine may let buffers go as
// late as its own end.
ChunkPool* g_pool = nullptr;

ChunkPool* chunk_pool(JSCContext* ctx) {
  static bool tried = false;
  if (tried) return g_pool;
  tried = true;
  auto m = reinterpret_cast<EngineMalloc>(dlsym(RTLD_DEFAULT, "_ZN8Gigacage9tryMallocENS_4KindEm"));
  auto f = reinterpret_cast<EngineFree>(dlsym(RTLD_DEFAULT, "_ZN8Gigacage4freeENS_4KindEPv"));
  if (!m || !f) return nullptr;
  auto probe = Value::take(jsc_value_new_typed_array(ctx, JSC_TYPED_ARRAY_UINT8, ChunkPool::kMinBlock));
  gsize n = 0;
  Area area = area_of(probe ? jsc_value_typed_array_get_data(probe.get(), &n) : nullptr);
  void* ours = m(kArrayMemory, ChunkPool::kMinBlock);
  const bool inside = area.size() >= kReservation && area.holds(ours, ChunkPool::kMinBlock);
  if (ours) f(kArrayMemory, ours);
  if (!inside) return nullptr;
  g_engine_malloc = m;
  g_engine_free = f;
  g_pool = new ChunkPool(qv::webext::kBodyFrameMax, kIdleChunkMemory, kEngineArrayMemory);
  return g_pool;
}

void give_back_block(gpointer block) { g_pool->give_back(ChunkPool::BlockPtr(static_cast<ChunkPool::Block*>(block))); }

// A Uint8Array of `len` bytes over an ArrayBuffer of exactly that length, so a page that reads a
// chunk's whole buffer sees that chunk only; `into` answers where its bytes go. Large chunks sit in
// the pool's recycled blocks, small ones in the engine's own memory.
Value new_chunk(JSCContext* ctx, guint32 len, guint8*& into) {
  ChunkPool* pool = len >= ChunkPool::kMinBlock ? chunk_pool(ctx) : nullptr;
  Value view;
  guint8* data = nullptr;
  if (ChunkPool::BlockPtr block = pool ? pool->take(len) : nullptr) {
    data = block->data();
    // The engine owns the block from here on and gives it back when the buffer goes.
    auto buffer = Value::take(jsc_value_new_array_buffer(ctx, data, len, give_back_block, block.release()));
    if (buffer) view = Value::take(jsc_value_new_typed_array_with_buffer(buffer.get(), JSC_TYPED_ARRAY_UINT8, 0, -1));
  } else {
    view = Value::take(jsc_value_new_typed_array(ctx, JSC_TYPED_ARRAY_UINT8, len));
    gsize got = 0;
    data = view ? static_cast<guint8*>(jsc_value_typed_array_get_data(view.get(), &got)) : nullptr;
    if (got != len) data = nullptr;
  }
  if (!view || !data) return {};
  prefer_huge_pages(data);
  into = data;
  return view;
}

// By body token. A dropped reader lives on while the shell or the socket is awaited for it.
std::map<std::string, std::shared_ptr<Reader>> g_readers;

// Ends the read: the pending callback gets `err` (a text) or `value` (nullptr: the end of the
// body). `last` drops the reader.
void settle(Reader* r, const char* err, JSCValue* value, bool last) {
  qv::Ref<JSCValue> cb = std::move(r->callback);
  if (last) g_readers.erase(r->token);  // `r` may be gone now
  if (!cb) return;
  if (err) {
    fail(cb.get(), err);
  } else {
    auto none = Value::take(jsc_value_new_null(jsc_value_get_context(cb.get())));
    call_back(cb.get(), none.get(), value ? value : none.get());
  }
}

// Common start of every completion: false when the reader was dropped meanwhile (it is freed).
bool still_wanted(Reader* r) { return !g_cancellable_is_cancelled(r->cancel.get()); }

void step(Reader* r);

gboolean on_readable(GObject*, gpointer data) {
  Reader* r = qv::held_object<Reader>(data);
  if (still_wanted(r)) step(r);
  return G_SOURCE_REMOVE;
}

// Reads what the socket already holds without waiting (the shell writes ahead of the page, so a
// frame is usually there in full) and waits for the rest on the main loop.
void step(Reader* r) {
  GPollableInputStream* in = G_POLLABLE_INPUT_STREAM(g_io_stream_get_input_stream(G_IO_STREAM(r->conn.get())));
  auto place = [r](char type, guint32 len, guint8*& into) {
    if (type == qv::webext::kFrameData && len <= qv::webext::kBodyFrameMax) {
      r->target = new_chunk(jsc_value_get_context(r->callback.get()), len, into);
      return static_cast<bool>(r->target);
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
      g_source_unref(qv::webext::watch_readable(r->conn.get(), on_readable, qv::held(r->shared_from_this()),
                                                qv::free_held<Reader>, r->cancel.get()));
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
    qv::Ref<JSCValue> view = std::move(r->target);
    settle(r, nullptr, view.get(), false);
  }
}

// The shell's answer to an open: a socket (its descriptor, the caller owns it) or the error text.
struct Opened {
  int fd = -1;
  std::string error;
};
Opened take_socket(GObject* source, GAsyncResult* res) {
  qv::Error error;
  auto reply = qv::Ref<WebKitUserMessage>::take(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), res, error.out()));
  if (!reply) {
    // "unhandled": the shell takes nothing from this window this way.
    bool unhandled = error.matches(WEBKIT_USER_MESSAGE_ERROR, WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE);
    return {-1, unhandled ? "unhandled" : error.message("no answer from the shell")};
  }
  GVariant* params = webkit_user_message_get_parameters(reply.get());
  if (std::strcmp(webkit_user_message_get_name(reply.get()), qv::webext::kError) == 0)
    return {-1, params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING) ? g_variant_get_string(params, nullptr) : "failed"};
  GUnixFDList* fds = webkit_user_message_get_fd_list(reply.get());
  int fd = fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
  if (fd < 0) return {-1, "no socket from the shell"};
  return {fd, ""};
}

qv::Ref<GSocketConnection> connection_of(int fd) {
  auto sock = qv::Ref<GSocket>::take(g_socket_new_from_fd(fd, nullptr));
  if (!sock) {
    close(fd);
    return {};
  }
  return qv::Ref<GSocketConnection>::take(g_socket_connection_factory_create_connection(sock.get()));
}

void on_socket(Reader* r, GObject* source, GAsyncResult* res) {
  Opened opened = take_socket(source, res);
  if (!still_wanted(r)) {
    if (opened.fd >= 0) close(opened.fd);
    return;
  }
  if (opened.fd < 0) {
    settle(r, opened.error.c_str(), nullptr, true);
    return;
  }
  r->conn = connection_of(opened.fd);
  if (!r->conn) {
    settle(r, "no socket for the body", nullptr, true);
    return;
  }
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
  std::string key = qv::CharsPtr(jsc_value_to_string(token)).get();
  guint64 page_id = static_cast<PageRef*>(data)->page_id;
  auto it = g_readers.find(key);
  if (it != g_readers.end()) {
    Reader* r = it->second.get();
    if (r->callback || r->page_id != page_id) {
      fail(callback, r->callback ? "a read is already pending" : "no such body");
      return;
    }
    r->callback = qv::Ref<JSCValue>::share(callback);
    step(r);
    return;
  }
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, page_id);
  if (!page) {
    fail(callback, "the page is gone");
    return;
  }
  auto r = std::make_shared<Reader>();
  r->page_id = page_id;
  r->token = key;
  r->callback = qv::Ref<JSCValue>::share(callback);
  g_readers[key] = r;
  auto opened = qv::on_ready([r](GObject* source, GAsyncResult* res) { on_socket(r.get(), source, res); });
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(qv::webext::kBodyOpen, g_variant_new_string(key.c_str())),
                                       r->cancel.get(), opened.callback, opened.data);
}

// A new document in the page: the old one's bodies are dropped (their requests end with the page).
void drop_readers(guint64 page_id) {
  for (auto it = g_readers.begin(); it != g_readers.end();) {
    std::shared_ptr<Reader> r = it->second;
    if (r->page_id != page_id) {
      ++it;
      continue;
    }
    it = g_readers.erase(it);
    r->callback.reset();
    g_cancellable_cancel(r->cancel.get());  // what awaits it lets go
  }
}

// ---------------------------------------------------------------- uploads
//
// A page's upload chunks and its WebSocket connections' binary messages go on one socket the shell
// hands over on the first of them, in frames (see protocol.h); the shell answers each frame in order. The bytes go to the socket straight from the
// page's array while it takes them; what it can't take yet is copied, as the page may change or
// hand off its array meanwhile.

struct Uploader {
  guint64 page_id = 0;
  qv::Ref<GCancellable> cancel = qv::Ref<GCancellable>::take(g_cancellable_new());
  qv::Ref<GSocketConnection> conn;
  qv::SourcePtr read_src;
  qv::SourcePtr write_src;
  std::string out;  // bytes the socket has not taken yet, from out_at on
  gsize out_at = 0;
  std::deque<qv::Ref<JSCValue>> waiting;  // the pages' callbacks, in the order of their frames
  qv::webext::FrameReader answers;
  std::string text;  // of the answer being read

  ~Uploader() {
    read_src.reset();
    write_src.reset();
    if (conn) g_io_stream_close(G_IO_STREAM(conn.get()), nullptr, nullptr);
  }
};

// By page. A dropped uploader lives on while the shell's socket is awaited for it.
std::map<guint64, std::shared_ptr<Uploader>> g_uploaders;

// Forgets the page's uploader; its callbacks are answered with `text`, or dropped when the page's
// document is gone (nullptr).
void drop_uploader(Uploader* u, const char* text) {
  std::deque<qv::Ref<JSCValue>> waiting;
  waiting.swap(u->waiting);
  g_cancellable_cancel(u->cancel.get());
  g_uploaders.erase(u->page_id);  // `u` may be gone now
  // After the uploader is gone: a callback may send the next chunk at once.
  std::string copy = text ? text : "";
  if (text)
    for (auto& cb : waiting) fail(cb.get(), copy.c_str());
}

void flush(Uploader* u);

gboolean on_writable(GObject*, gpointer data) {
  auto* u = static_cast<Uploader*>(data);
  g_source_unref(u->write_src.release());  // removed by returning
  flush(u);
  return G_SOURCE_REMOVE;
}

// Writes what is waiting; the socket's end fails every chunk still on its way.
void flush(Uploader* u) {
  GPollableOutputStream* os = G_POLLABLE_OUTPUT_STREAM(g_io_stream_get_output_stream(G_IO_STREAM(u->conn.get())));
  while (u->out_at < u->out.size()) {
    qv::Error err;
    gssize n = g_pollable_output_stream_write_nonblocking(os, u->out.data() + u->out_at, u->out.size() - u->out_at,
                                                          nullptr, err.out());
    if (n < 0 && err.matches(G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
      if (!u->write_src) {
        u->write_src.reset(g_pollable_output_stream_create_source(os, nullptr));
        g_source_set_callback(u->write_src.get(), G_SOURCE_FUNC(on_writable), u, nullptr);
        g_source_attach(u->write_src.get(), nullptr);
      }
      return;
    }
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
  GPollableInputStream* in = G_POLLABLE_INPUT_STREAM(g_io_stream_get_input_stream(G_IO_STREAM(u->conn.get())));
  std::vector<std::pair<qv::Ref<JSCValue>, std::string>> answered;  // (callback, error text or "")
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
    answered.emplace_back(std::move(u->waiting.front()), ok ? std::string() : (u->text.empty() ? "failed" : u->text));
    u->waiting.pop_front();
  }
  guint64 page_id = u->page_id;
  if (broken) drop_uploader(u, broken);
  for (auto& [cb, err] : answered) {
    if (err.empty()) {
      auto none = qv::Ref<JSCValue>::take(jsc_value_new_null(jsc_value_get_context(cb.get())));
      call_back(cb.get(), none.get(), none.get());
    } else {
      fail(cb.get(), err.c_str());
    }
  }
  if (broken) return G_SOURCE_REMOVE;
  // A callback may have dropped the uploader (its chunk found the socket closed); its source went too.
  auto it = g_uploaders.find(page_id);
  return it != g_uploaders.end() && it->second.get() == u ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void on_upload_socket(Uploader* u, GObject* source, GAsyncResult* res) {
  Opened opened = take_socket(source, res);
  if (g_cancellable_is_cancelled(u->cancel.get())) {
    if (opened.fd >= 0) close(opened.fd);
    return;
  }
  if (opened.fd < 0) {
    drop_uploader(u, opened.error.c_str());
    return;
  }
  u->conn = connection_of(opened.fd);
  if (!u->conn) {
    drop_uploader(u, "no socket for uploads");
    return;
  }
  u->read_src.reset(qv::webext::watch_readable(u->conn.get(), on_answer, u));
  flush(u);
}

// The bytes of a Uint8Array, or nullptr (`callback` is failed with `what`).
const guint8* bytes_of(JSCValue* bytes, JSCValue* callback, const char* what, gsize& n) {
  n = 0;
  if (!jsc_value_is_typed_array(bytes) || jsc_value_typed_array_get_type(bytes) != JSC_TYPED_ARRAY_UINT8) {
    fail(callback, what);
    return nullptr;
  }
  const auto* p = static_cast<const guint8*>(jsc_value_typed_array_get_data(bytes, &n));
  // An empty array may have no storage: any pointer will do for no bytes.
  static const guint8 none = 0;
  return p ? p : &none;
}

// Sends one frame, `pre` (its head and leading fields) then `n` bytes at `p`, on the page's socket;
// `callback` gets the shell's answer.
void send_frame(guint64 page_id, std::string pre, const guint8* p, gsize n, JSCValue* callback);

// chunk(uploadId, Uint8Array, callback): callback(null, null) once the shell has written it,
// callback(text) on failure ("unhandled": the shell takes no chunks from this window).
void js_chunk(JSCValue* id, JSCValue* bytes, JSCValue* callback, gpointer data) {
  if (!jsc_value_is_function(callback)) return;
  if (!jsc_value_is_string(id)) {
    fail(callback, "the upload id must be a string");
    return;
  }
  gsize n = 0;
  const guint8* p = bytes_of(bytes, callback, "the chunk must be a Uint8Array", n);
  if (!p) return;
  std::string upload_id = qv::CharsPtr(jsc_value_to_string(id)).get();
  if (upload_id.size() > 255 || n > qv::webext::kChunkMax) {
    fail(callback, upload_id.size() > 255 ? "unknown upload" : "the chunk is too large");
    return;
  }
  std::string pre(qv::webext::kFrameHead, '\0');
  qv::webext::frame_head(reinterpret_cast<guint8*>(pre.data()), qv::webext::kFrameChunk,
                         static_cast<guint32>(1 + upload_id.size() + n));
  pre += static_cast<char>(upload_id.size());
  pre += upload_id;
  send_frame(static_cast<PageRef*>(data)->page_id, std::move(pre), p, n, callback);
}

// message(socketId, Uint8Array, callback): a binary message for one of the page's WebSocket
// connections; callback(null, null) once the connection has taken it, callback(text) on failure.
void js_message(JSCValue* id, JSCValue* bytes, JSCValue* callback, gpointer data) {
  if (!jsc_value_is_function(callback)) return;
  double number = jsc_value_is_number(id) ? jsc_value_to_double(id) : -1;
  if (!(number >= 0 && number <= 4294967295.0) || number != static_cast<double>(static_cast<guint32>(number))) {
    fail(callback, "the connection id must be a whole number");
    return;
  }
  gsize n = 0;
  const guint8* p = bytes_of(bytes, callback, "the message must be a Uint8Array", n);
  if (!p) return;
  if (n > qv::webext::kChunkMax) {
    fail(callback, "the message is too large");
    return;
  }
  const auto socket_id = static_cast<guint32>(number);
  std::string pre(qv::webext::kFrameHead + qv::webext::kSocketIdBytes, '\0');
  qv::webext::frame_head(reinterpret_cast<guint8*>(pre.data()), qv::webext::kFrameSocketBinary,
                         static_cast<guint32>(qv::webext::kSocketIdBytes + n));
  for (std::size_t i = 0; i < qv::webext::kSocketIdBytes; ++i)
    pre[qv::webext::kFrameHead + i] = static_cast<char>(socket_id >> (8 * i));
  send_frame(static_cast<PageRef*>(data)->page_id, std::move(pre), p, n, callback);
}

void send_frame(guint64 page_id, std::string pre, const guint8* p, gsize n, JSCValue* callback) {
  Uploader* u;
  if (auto it = g_uploaders.find(page_id); it != g_uploaders.end()) {
    u = it->second.get();
  } else {
    WebKitWebPage* page = webkit_web_extension_get_page(g_extension, page_id);
    if (!page) {
      fail(callback, "the page is gone");
      return;
    }
    auto made = std::make_shared<Uploader>();
    made->page_id = page_id;
    g_uploaders[page_id] = made;
    u = made.get();
    auto opened = qv::on_ready([made](GObject* source, GAsyncResult* res) { on_upload_socket(made.get(), source, res); });
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(qv::webext::kUploadOpen, nullptr), u->cancel.get(),
                                         opened.callback, opened.data);
  }
  u->waiting.push_back(qv::Ref<JSCValue>::share(callback));
  gsize sent = 0;
  if (u->conn && u->out.empty()) {
    GOutputVector vec[2] = {{pre.data(), pre.size()}, {p, n}};
    GPollableOutputStream* os = G_POLLABLE_OUTPUT_STREAM(g_io_stream_get_output_stream(G_IO_STREAM(u->conn.get())));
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
  if (auto it = g_uploaders.find(page_id); it != g_uploaders.end()) drop_uploader(it->second.get(), nullptr);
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
  auto ctx = qv::Ref<JSCContext>::take(webkit_frame_get_js_context_for_script_world(frame, world));
  guint64 page_id = webkit_web_page_get_id(page);
  auto page_ref = [page_id] { return static_cast<gpointer>(new PageRef{page_id}); };
  auto free_page_ref = [](gpointer p) { delete static_cast<PageRef*>(p); };
  auto obj = Value::take(jsc_value_new_object(ctx.get(), nullptr, nullptr));
  auto read = Value::take(jsc_value_new_function(ctx.get(), "read", G_CALLBACK(js_read), page_ref(), free_page_ref,
                                                 G_TYPE_NONE, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE));
  auto chunk = Value::take(jsc_value_new_function(ctx.get(), "chunk", G_CALLBACK(js_chunk), page_ref(), free_page_ref,
                                                  G_TYPE_NONE, 3, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE));
  auto message = Value::take(jsc_value_new_function(ctx.get(), "message", G_CALLBACK(js_message), page_ref(),
                                                    free_page_ref, G_TYPE_NONE, 3, JSC_TYPE_VALUE, JSC_TYPE_VALUE,
                                                    JSC_TYPE_VALUE));
  // Read-only, not configurable: page scripts cannot swap the functions.
  jsc_value_object_define_property_data(obj.get(), "read", JSC_VALUE_PROPERTY_ENUMERABLE, read.get());
  jsc_value_object_define_property_data(obj.get(), "chunk", JSC_VALUE_PROPERTY_ENUMERABLE, chunk.get());
  jsc_value_object_define_property_data(obj.get(), "message", JSC_VALUE_PROPERTY_ENUMERABLE, message.get());
  auto global = Value::take(jsc_context_get_global_object(ctx.get()));
  jsc_value_object_define_property_data(global.get(), qv::webext::kGlobal, static_cast<JSCValuePropertyFlags>(0),
                                        obj.get());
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
