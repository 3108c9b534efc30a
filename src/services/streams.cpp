#include "services/streams.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace qv::streams {

// ---------------------------------------------------------------- concatenation

struct ConcatState {
  std::vector<Piece> pieces;
  size_t index = 0;
  size_t offset = 0;  // into pieces[index].bytes
};

typedef struct {
  GInputStream parent;
  ConcatState* state;
} QvConcatStream;
typedef struct {
  GInputStreamClass parent_class;
} QvConcatStreamClass;

G_DEFINE_TYPE(QvConcatStream, qv_concat_stream, G_TYPE_INPUT_STREAM)

static gssize concat_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  auto* st = reinterpret_cast<QvConcatStream*>(stream)->state;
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

GInputStream* concat_new(std::vector<Piece> pieces) {
  auto* s = static_cast<QvConcatStream*>(g_object_new(qv_concat_stream_get_type(), nullptr));
  s->state->pieces = std::move(pieces);
  return G_INPUT_STREAM(s);
}

// ---------------------------------------------------------------- queue

struct Queue::Impl {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> chunks;
  size_t front_offset = 0;
  size_t queued = 0;
  size_t limit = 0;
  bool finished = false;
  std::string error;
  bool failed = false;
  bool closed = false;  // reader side
  std::function<void()> on_space;
  std::function<void()> on_closed;
  std::atomic<int> refs{2};
};

struct QueueAccess {
  static Queue::Impl* impl(Queue* q) { return q->impl_; }
};

typedef struct {
  GInputStream parent;
  Queue* queue;
} QvQueueStream;
typedef struct {
  GInputStreamClass parent_class;
} QvQueueStreamClass;

G_DEFINE_TYPE(QvQueueStream, qv_queue_stream, G_TYPE_INPUT_STREAM)

static void queue_reader_gone(Queue* q) {
  Queue::Impl* d = QueueAccess::impl(q);
  std::function<void()> cb;
  {
    std::lock_guard l(d->mu);
    if (d->closed) return;
    d->closed = true;
    d->chunks.clear();
    d->queued = 0;
    cb = std::move(d->on_closed);
  }
  d->cv.notify_all();
  if (cb) cb();
}

static gssize queue_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  Queue* q = reinterpret_cast<QvQueueStream*>(stream)->queue;
  Queue::Impl* d = QueueAccess::impl(q);
  gulong handler = 0;
  if (cancellable)
    handler = g_cancellable_connect(
        cancellable, G_CALLBACK(+[](GCancellable*, gpointer p) {
          auto* impl = static_cast<Queue::Impl*>(p);
          { std::lock_guard l(impl->mu); }
          impl->cv.notify_all();
        }),
        d, nullptr);
  gssize result = 0;
  bool notify_space = false;
  {
    std::unique_lock l(d->mu);
    d->cv.wait(l, [&] {
      return !d->chunks.empty() || d->finished || d->failed || (cancellable && g_cancellable_is_cancelled(cancellable));
    });
    if (!d->chunks.empty()) {
      std::string& front = d->chunks.front();
      gsize n = std::min(count, front.size() - d->front_offset);
      memcpy(buffer, front.data() + d->front_offset, n);
      d->front_offset += n;
      if (d->front_offset == front.size()) {
        d->chunks.pop_front();
        d->front_offset = 0;
      }
      bool was_full = d->queued >= d->limit;
      d->queued -= n;
      notify_space = was_full && d->queued < d->limit;
      result = static_cast<gssize>(n);
    } else if (d->failed) {
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, d->error.c_str());
      result = -1;
    } else if (d->finished) {
      result = 0;
    } else {
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CANCELLED, "Operation was cancelled");
      result = -1;
    }
  }
  if (handler) g_cancellable_disconnect(cancellable, handler);
  if (notify_space && d->on_space) d->on_space();
  return result;
}

static gboolean queue_close(GInputStream* stream, GCancellable*, GError**) {
  queue_reader_gone(reinterpret_cast<QvQueueStream*>(stream)->queue);
  return TRUE;
}

static void queue_finalize(GObject* obj) {
  auto* self = reinterpret_cast<QvQueueStream*>(obj);
  queue_reader_gone(self->queue);
  self->queue->unref();
  G_OBJECT_CLASS(qv_queue_stream_parent_class)->finalize(obj);
}

static void qv_queue_stream_class_init(QvQueueStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = queue_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = queue_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = queue_close;
}

static void qv_queue_stream_init(QvQueueStream* self) { self->queue = nullptr; }

std::pair<Queue*, GInputStream*> Queue::create(size_t limit, std::function<void()> on_space,
                                               std::function<void()> on_closed) {
  auto* q = new Queue();
  q->impl_ = new Impl();
  q->impl_->limit = limit;
  q->impl_->on_space = std::move(on_space);
  q->impl_->on_closed = std::move(on_closed);
  auto* s = static_cast<QvQueueStream*>(g_object_new(qv_queue_stream_get_type(), nullptr));
  s->queue = q;
  return {q, G_INPUT_STREAM(s)};
}

bool Queue::push(const void* data, size_t size) {
  {
    std::lock_guard l(impl_->mu);
    if (impl_->closed) return false;
    if (size) {
      impl_->chunks.emplace_back(static_cast<const char*>(data), size);
      impl_->queued += size;
    }
  }
  impl_->cv.notify_all();
  std::lock_guard l(impl_->mu);
  return impl_->queued < impl_->limit && !impl_->closed;
}

void Queue::finish() {
  {
    std::lock_guard l(impl_->mu);
    impl_->finished = true;
  }
  impl_->cv.notify_all();
}

void Queue::fail(std::string message) {
  {
    std::lock_guard l(impl_->mu);
    impl_->failed = true;
    impl_->error = std::move(message);
    impl_->chunks.clear();  // a failed body must not look like a shorter complete one
    impl_->queued = 0;
  }
  impl_->cv.notify_all();
}

bool Queue::reader_gone() const {
  std::lock_guard l(impl_->mu);
  return impl_->closed;
}

void Queue::unref() {
  if (impl_->refs.fetch_sub(1) == 1) {
    delete impl_;
    delete this;
  }
}

}  // namespace qv::streams
