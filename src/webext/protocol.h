#pragma once
// Messages between the shell and its web-process extension (WebKitUserMessage names). Response
// bodies, upload chunks and binary WebSocket messages travel on sockets the shell hands over: no
// text encoding on the way, no message round trip per chunk.
#include <cstddef>
#include <cstdint>

namespace qv::webext {

// Page -> shell, parameters "s" (the body token fetch_send answered). Reply: kSocket with one
// file descriptor in its list, the socket the body arrives on in frames (see open_body_socket),
// or kError.
inline constexpr const char* kBodyOpen = "qv-body-open";
// Page -> shell, no parameters. Reply: kSocket with the page's upload socket, or kError. On it the
// page sends kFrameChunk and kFrameSocketBinary frames and the shell answers each, in order, with
// kFrameOk or kFrameError.
inline constexpr const char* kUploadOpen = "qv-upload-open";

inline constexpr const char* kSocket = "qv-socket";
inline constexpr const char* kError = "qv-error";  // parameters "s": the text for the page

// Frame types on the sockets: a type byte, a 32-bit little-endian length, the bytes.
inline constexpr char kFrameData = 'D';
inline constexpr char kFrameEnd = 'E';
inline constexpr char kFrameError = 'X';  // the bytes are the error text
// Upload socket: the bytes are the id's length (one byte), the upload id, then the chunk.
inline constexpr char kFrameChunk = 'C';
// Upload socket: a binary message for one of the page's WebSocket connections: the connection's id
// (32-bit little-endian), then the message. Answered once the connection has taken it.
inline constexpr char kFrameSocketBinary = 'W';
inline constexpr std::size_t kSocketIdBytes = 4;
inline constexpr char kFrameOk = 'K';
// Largest data frame of a body.
inline constexpr std::size_t kBodyFrameMax = 1024 * 1024;
// Largest chunk in one frame; the page cuts larger chunks into pieces of at most this size.
inline constexpr std::size_t kChunkMax = 8 * 1024 * 1024;
inline constexpr std::size_t kFrameHead = 5;

inline void frame_head(std::uint8_t* head, char type, std::uint32_t length) {
  head[0] = static_cast<std::uint8_t>(type);
  for (int i = 0; i < 4; ++i) head[1 + i] = static_cast<std::uint8_t>(length >> (8 * i));
}

inline std::uint32_t frame_length(const std::uint8_t* head) {
  return head[1] | head[2] << 8 | head[3] << 16 | static_cast<std::uint32_t>(head[4]) << 24;
}

// A socket message frame's connection id and message; false when the frame is too short to hold an id.
struct SocketMessage {
  std::uint32_t id = 0;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};
inline bool parse_socket_message(const std::uint8_t* frame, std::size_t length, SocketMessage& out) {
  if (length < kSocketIdBytes) return false;
  out.id = frame[0] | frame[1] << 8 | frame[2] << 16 | static_cast<std::uint32_t>(frame[3]) << 24;
  out.data = frame + kSocketIdBytes;
  out.size = length - kSocketIdBytes;
  return true;
}

// Name of the object the extension puts on the page's window (top frame of app pages only).
inline constexpr const char* kGlobal = "__QV_FAST__";

// File name of the extension in its directory.
inline constexpr const char* kLibraryName = "libqvwebext.so";

}  // namespace qv::webext
