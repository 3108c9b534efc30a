#pragma once
// Messages between the shell and its web-process extension (WebKitUserMessage names). Upload
// chunks travel as GVariant byte arrays, response bodies on a socket of their own: no text
// encoding on the way, and no round trip per chunk of a body.
#include <cstddef>
#include <cstdint>

namespace qv::webext {

// Page -> shell, parameters "s" (the body token fetch_send answered). Reply: kSocket with one
// file descriptor in its list, the socket the body arrives on in frames (see open_body_socket),
// or kError.
inline constexpr const char* kBodyOpen = "qv-body-open";
// Page -> shell, parameters "(say)" (upload id, bytes). Reply: kOk or kError.
inline constexpr const char* kUploadChunk = "qv-upload-chunk";

inline constexpr const char* kSocket = "qv-socket";
inline constexpr const char* kOk = "qv-ok";
inline constexpr const char* kError = "qv-error";  // parameters "s": the text for the page

// Frame types on a body socket: a type byte, a 32-bit little-endian length, the bytes.
inline constexpr char kFrameData = 'D';
inline constexpr char kFrameEnd = 'E';
inline constexpr char kFrameError = 'X';  // the bytes are the error text
inline constexpr std::size_t kFrameHead = 5;

inline void frame_head(std::uint8_t* head, char type, std::uint32_t length) {
  head[0] = static_cast<std::uint8_t>(type);
  for (int i = 0; i < 4; ++i) head[1 + i] = static_cast<std::uint8_t>(length >> (8 * i));
}

inline std::uint32_t frame_length(const std::uint8_t* head) {
  return head[1] | head[2] << 8 | head[3] << 16 | static_cast<std::uint32_t>(head[4]) << 24;
}

// Name of the object the extension puts on the page's window (top frame of app pages only).
inline constexpr const char* kGlobal = "__QV_FAST__";

// File name of the extension in its directory.
inline constexpr const char* kLibraryName = "libqvwebext.so";

}  // namespace qv::webext
