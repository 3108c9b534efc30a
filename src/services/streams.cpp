/*
 * Implements a GInputStream that serves its pieces in order, with a cursor made of a piece index
 * and a byte offset. Blocking and non-blocking reads share concat_read, which moves the cursor on
 * when a piece is used up. The stream owns its state and the piece streams: closing closes them,
 * finalizing drops the references.
 */
#include "services/streams.h"

#include <algorithm>
#include <cstring>

namespace qv::streams {

// ---------------------------------------------------------------- concatenation

struct ConcatState {
  std::vector<Piece> pieces;
  size_t index = 0;
  size_t offset = 0;  // into pieces[index].bytes
};

typedef struct {
  GInputStream parent;
  // A pointer, because GObject allocates the instance as raw memory and runs no C++ constructors
  // or destructors; init creates the state and finalize deletes it.
  ConcatState* state;
} QvConcatStream;
typedef struct {
  GInputStreamClass parent_class;
} QvConcatStreamClass;

static void qv_concat_pollable_init(GPollableInputStreamInterface* iface);

// Pollable so that asynchronous reads (libsoup sends the request body with them) run on the
// reader's own loop instead of hopping to a worker thread per block: the pieces are in memory or
// a local file, which never block for long.
G_DEFINE_TYPE_WITH_CODE(QvConcatStream, qv_concat_stream, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, qv_concat_pollable_init))

static gssize concat_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  auto* st = reinterpret_cast<QvConcatStream*>(stream)->state;
  // One call takes data from one piece at most, so short reads are normal. For "ab" followed by a
  // three-byte file, reads of 10 typically give 2, then 3, then 0 for the end. Empty pieces are
  // skipped inside the loop, since returning 0 for them would end the body early.
  while (st->index < st->pieces.size()) {
    Piece& p = st->pieces[st->index];
    if (p.stream) {
      gssize n = g_input_stream_read(p.stream, buffer, count, cancellable, error);
      if (n != 0) return n;  // data or an error
    } else if (st->offset < p.bytes.size()) {
      gsize n = std::min(count, p.bytes.size() - st->offset);
      memcpy(buffer, p.bytes.data() + st->offset, n);
      st->offset += n;
      return static_cast<gssize>(n);
    }
    ++st->index;
    st->offset = 0;
  }
  return 0;
}

static gboolean concat_close(GInputStream* stream, GCancellable* cancellable, GError** error) {
  auto* st = reinterpret_cast<QvConcatStream*>(stream)->state;
  // A piece that fails to close does not keep the later ones from being closed.
  for (auto& p : st->pieces)
    if (p.stream) g_input_stream_close(p.stream, cancellable, nullptr);
  (void)error;
  return TRUE;
}

static void concat_finalize(GObject* obj) {
  auto* self = reinterpret_cast<QvConcatStream*>(obj);
  for (auto& p : self->state->pieces)
    if (p.stream) g_object_unref(p.stream);
  delete self->state;
  G_OBJECT_CLASS(qv_concat_stream_parent_class)->finalize(obj);
}

static void qv_concat_stream_class_init(QvConcatStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = concat_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = concat_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = concat_close;
}

static void qv_concat_stream_init(QvConcatStream* self) { self->state = new ConcatState(); }

static gboolean concat_is_readable(GPollableInputStream*) { return TRUE; }

static GSource* concat_create_source(GPollableInputStream* stream, GCancellable* cancellable) {
  // A zero timeout is due at once, in step with is_readable, which answers TRUE every time. The
  // pollable source holds its own reference to it, so ours is dropped.
  GSource* base = g_timeout_source_new(0);
  GSource* src = g_pollable_source_new_full(stream, base, cancellable);
  g_source_unref(base);
  return src;
}

static gssize concat_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
  return concat_read(G_INPUT_STREAM(stream), buffer, count, nullptr, error);
}

static void qv_concat_pollable_init(GPollableInputStreamInterface* iface) {
  iface->is_readable = concat_is_readable;
  iface->create_source = concat_create_source;
  iface->read_nonblocking = concat_read_nonblocking;
}

GInputStream* concat_new(std::vector<Piece> pieces) {
  auto* s = static_cast<QvConcatStream*>(g_object_new(qv_concat_stream_get_type(), nullptr));
  s->state->pieces = std::move(pieces);
  return G_INPUT_STREAM(s);
}

}  // namespace qv::streams
