#pragma once
// Input streams that join the network thread to their readers.
#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

namespace qv::streams {

// One part of a concatenated stream: literal bytes, or a stream read to its end.
struct Piece {
  std::string bytes;
  GInputStream* stream = nullptr;  // owned (a reference is taken over)
};

// Reads the pieces one after the other (a multipart body: head, file, tail).
GInputStream* concat_new(std::vector<Piece> pieces);

// A bounded queue of bytes that one side fills and a reader drains as a GInputStream. Reads block
// (on GIO's worker threads) until data, the end or an error arrives.
class Queue {
 public:
  // `on_space`: called (any thread) after a read brings the queue below its limit again;
  // `on_closed`: called once when the reader closes the stream or drops it.
  static std::pair<Queue*, GInputStream*> create(size_t limit, std::function<void()> on_space,
                                                 std::function<void()> on_closed);

  // Producer side, any thread. `push` answers false when the queue is at its limit (the
  // producer then waits for on_space) or the reader is gone.
  bool push(const void* data, size_t size);
  void finish();
  void fail(std::string message);
  bool reader_gone() const;

  // Internal: one reference held by the stream, one by the producer.
  void unref();

  struct Impl;

 private:
  Impl* impl_;
  friend struct QueueAccess;
};

}  // namespace qv::streams
