#pragma once
// Reads the frames of the byte route's sockets (see protocol.h) without blocking; both ends use it.
#include <gio/gio.h>

#include <cstddef>
#include <cstdint>

#include "webext/protocol.h"

namespace qv::webext {

enum class FrameStep {
  kWhole,    // a frame is whole: type() and length() tell which
  kWait,     // the socket holds nothing more for now
  kClosed,   // the socket ended or failed
  kRefused,  // place() refused the frame
};

class FrameReader {
 public:
  // Reads on from where the last call stopped: a frame's bytes can come over several calls. At
  // each frame's head, `place(type, length, into)` says where its bytes go (a frame without bytes
  // needs no place) or refuses the frame by answering false.
  template <typename Place>
  FrameStep next(GPollableInputStream* in, Place&& place) {
    for (;;) {
      const bool in_head = have_head_ < kFrameHead;
      const std::size_t want = in_head ? kFrameHead - have_head_ : length() - have_;
      if (want == 0) {
        have_head_ = 0;  // the next call starts the next frame
        return FrameStep::kWhole;
      }
      GError* err = nullptr;
      gssize n = g_pollable_input_stream_read_nonblocking(in, in_head ? head_ + have_head_ : into_ + have_, want, nullptr,
                                                          &err);
      if (n < 0 && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
        g_error_free(err);
        return FrameStep::kWait;
      }
      g_clear_error(&err);
      if (n <= 0) return FrameStep::kClosed;
      if (!in_head) {
        have_ += static_cast<std::size_t>(n);
        continue;
      }
      have_head_ += static_cast<std::size_t>(n);
      if (have_head_ < kFrameHead) continue;
      have_ = 0;
      into_ = nullptr;
      if (!place(type(), length(), into_) || (length() > 0 && !into_)) return FrameStep::kRefused;
    }
  }

  // The frame being read, or the one just read whole.
  char type() const { return static_cast<char>(head_[0]); }
  std::uint32_t length() const { return frame_length(head_); }

 private:
  std::uint8_t head_[kFrameHead] = {};
  std::size_t have_head_ = 0;
  std::uint8_t* into_ = nullptr;
  std::size_t have_ = 0;
};

// Calls `on(stream, data)` on the main loop whenever the connection has bytes to read (until it
// answers G_SOURCE_REMOVE or `cancel` fires); `free_data` frees `data` when the source goes. The
// caller owns the returned source.
inline GSource* watch_readable(GSocketConnection* conn, gboolean (*on)(GObject*, gpointer), gpointer data,
                               GDestroyNotify free_data = nullptr, GCancellable* cancel = nullptr) {
  GSource* src = g_pollable_input_stream_create_source(
      G_POLLABLE_INPUT_STREAM(g_io_stream_get_input_stream(G_IO_STREAM(conn))), cancel);
  g_source_set_callback(src, G_SOURCE_FUNC(on), data, free_data);
  g_source_attach(src, nullptr);
  return src;
}

}  // namespace qv::webext
