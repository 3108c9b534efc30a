/*
 * Converts bytes to padded base64 text and back. The decoding table is built from the encoding
 * alphabet at compile time, so the two directions cannot drift apart. Decoding takes two passes,
 * the first checking every symbol and the padding, the second writing; the second does no checks
 * of its own and relies on the first.
 */
#include "services/base64.h"

#include <array>
#include <cstdio>

namespace qv::b64 {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts the alphabet: 'A' gives 0, '/' gives 63, and bytes outside it, '=' included, give -1.
constexpr std::array<int8_t, 256> make_table() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kTable = make_table();

// Quotes visible ASCII and writes other bytes as hex, so a space shows as 0x20.
std::string describe(unsigned char c) {
  if (c >= 0x21 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02x", c);
  return buf;
}

template <typename Out>
std::optional<std::string> decode_impl(std::string_view in, Out& out) {
  const size_t n = in.size();
  if (n % 4 != 0) return "invalid length " + std::to_string(n) + " (not a multiple of 4)";
  size_t pad = 0;
  if (n >= 4) {
    // At most two '=' count as padding; a further one falls in the body and is refused there:
    // "A===" fails at offset 1.
    if (in[n - 1] == '=') pad = in[n - 2] == '=' ? 2 : 1;
  }
  const size_t body = n - pad;  // symbols that carry bits
  // Validate before touching `out`, so a failure appends nothing.
  for (size_t i = 0; i < body; ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (kTable[c] < 0) {
      if (c == '=') return "invalid padding at offset " + std::to_string(i);
      return "invalid symbol " + describe(c) + " at offset " + std::to_string(i);
    }
  }
  // Three symbols carry 18 bits for two bytes, leaving 2 spare; two carry 12 bits for one byte,
  // leaving 4. "QQ==" passes, but "QR==" is refused because R is 17 and its low four bits are not
  // zero.
  if (pad == 1 && (kTable[static_cast<unsigned char>(in[n - 2])] & 0x03) != 0)
    return "invalid last symbol at offset " + std::to_string(n - 2) + " (non-zero trailing bits)";
  if (pad == 2 && (kTable[static_cast<unsigned char>(in[n - 3])] & 0x0f) != 0)
    return "invalid last symbol at offset " + std::to_string(n - 3) + " (non-zero trailing bits)";

  const size_t start = out.size();
  // Eight symbols ending in one '=' add 8 / 4 * 3 - 1 = 5 bytes. The write pointer is taken after
  // the resize, which may move the storage.
  out.resize(start + n / 4 * 3 - pad);
  auto* dst = reinterpret_cast<uint8_t*>(out.data()) + start;
  size_t i = 0;
  // A padded last group is kept out of the loop, since '=' has no value in the table.
  const size_t full = pad ? n - 4 : n;
  for (; i < full; i += 4) {
    uint32_t v = (uint32_t(kTable[uint8_t(in[i])]) << 18) | (uint32_t(kTable[uint8_t(in[i + 1])]) << 12) |
                 (uint32_t(kTable[uint8_t(in[i + 2])]) << 6) | uint32_t(kTable[uint8_t(in[i + 3])]);
    *dst++ = uint8_t(v >> 16);
    *dst++ = uint8_t(v >> 8);
    *dst++ = uint8_t(v);
  }
  if (pad) {
    uint32_t v = (uint32_t(kTable[uint8_t(in[i])]) << 18) | (uint32_t(kTable[uint8_t(in[i + 1])]) << 12);
    if (pad == 1) v |= uint32_t(kTable[uint8_t(in[i + 2])]) << 6;
    *dst++ = uint8_t(v >> 16);
    if (pad == 1) *dst++ = uint8_t(v >> 8);
  }
  return std::nullopt;
}
}  // namespace

std::string encode(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters, and 0 bytes need none.
  out.resize((size + 2) / 3 * 4);
  char* o = out.data();
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  // The shift leaves the spare low bits zero, as the decoder demands: the single byte 0x41 becomes
  // "QQ==".
  if (size - i == 1) {
    uint32_t v = uint32_t(p[i]) << 16;
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = '=';
    *o++ = '=';
  } else if (size - i == 2) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = '=';
  }
  return out;
}

std::optional<std::string> decode_into(std::string_view text, std::vector<uint8_t>& out) { return decode_impl(text, out); }
std::optional<std::string> decode_into(std::string_view text, std::string& out) { return decode_impl(text, out); }

}  // namespace qv::b64
