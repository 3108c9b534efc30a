/*
 * Builds the text that surrounds an uploaded file in a multipart form, and turns the server's
 * reply into valid UTF-8. The MIME parser serves as a check on a type and also gives the reply
 * decoder a uniform string in which to look for the charset. A reply in another charset goes
 * through iconv first, and both routes end in the same UTF-8 repair, so bad bytes become
 * replacement characters and never an error.
 */
#include "upload/multipart.h"

#include <glib.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

namespace qv::upload {

namespace {

// Takes an unsigned char because isalnum is undefined for negative values, which bytes above 0x7F
// can be in a plain char.
bool is_tchar(unsigned char c) {
  if (std::isalnum(c)) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~': return true;
    default: return false;
  }
}

void skip_ows(std::string_view s, size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

// Returns the index just past the token and leaves the caller's index alone; a result equal to `i`
// means that there is no token.
size_t take_token(std::string_view s, size_t i) {
  size_t j = i;
  while (j < s.size() && is_tchar(static_cast<unsigned char>(s[j]))) ++j;
  return j;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Writes `normalised` only on success. Type, subtype and parameter names are lowered, values keep
// their case, and spacing becomes uniform: Text/HTML ;Charset=Latin1 gives "text/html;
// charset=Latin1".
std::optional<std::string> parse_mime_type(std::string_view text, std::string& normalised) {
  size_t i = 0;
  skip_ows(text, i);
  size_t t_end = take_token(text, i);
  if (t_end == i) return "no type in " + std::string(text.empty() ? "an empty value" : "\"" + std::string(text) + "\"");
  std::string_view type = text.substr(i, t_end - i);
  if (t_end >= text.size() || text[t_end] != '/') return "no \"/\" after the type in \"" + std::string(text) + "\"";
  size_t s_begin = t_end + 1;
  size_t s_end = take_token(text, s_begin);
  if (s_end == s_begin) return "no subtype in \"" + std::string(text) + "\"";
  std::string out = lower(type) + "/" + lower(text.substr(s_begin, s_end - s_begin));
  i = s_end;
  for (;;) {
    skip_ows(text, i);
    if (i == text.size()) break;
    if (text[i] != ';') return "unexpected character in \"" + std::string(text) + "\"";
    ++i;
    skip_ows(text, i);
    if (i == text.size()) break;  // a trailing ";" is tolerated
    size_t n_end = take_token(text, i);
    // The "=" must follow the name directly; a space before it makes the parameter malformed.
    if (n_end == i || n_end >= text.size() || text[n_end] != '=')
      return "malformed parameter in \"" + std::string(text) + "\"";
    std::string name = lower(text.substr(i, n_end - i));
    i = n_end + 1;
    std::string value;
    if (i < text.size() && text[i] == '"') {
      ++i;
      bool closed = false;
      while (i < text.size()) {
        char c = text[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash makes the next character literal, so \" does not close the string. The
        // escapes are undone here and put back below.
        if (c == '\\' && i < text.size()) c = text[i++];
        // Rejecting control characters keeps line breaks out of the result, which build_frame may
        // place in a header line.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return "control character in \"" + std::string(text) + "\"";
        value += c;
      }
      if (!closed) return "unterminated quoted string in \"" + std::string(text) + "\"";
      // Only quotes and backslashes are escaped again, so different spellings of the same value
      // come out alike: "\a" becomes "a".
      std::string quoted = "\"";
      for (char c : value) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
      }
      value = quoted + "\"";
    } else {
      size_t v_end = take_token(text, i);
      if (v_end == i) return "malformed parameter value in \"" + std::string(text) + "\"";
      value = std::string(text.substr(i, v_end - i));
      i = v_end;
    }
    out += "; " + name + "=" + value;
  }
  normalised = std::move(out);
  return std::nullopt;
}

std::string random_boundary() {
  static const char chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string b = "----QuorvaleFormBoundary";
  // The upper bound is exclusive, so 0 to 61 covers the 62 characters and not the terminating NUL.
  for (int i = 0; i < 32; ++i) b += chars[g_random_int_range(0, 62)];
  return b;
}

std::string quote_filename(std::string_view filename) {
  std::string out;
  out.reserve(filename.size());
  for (unsigned char c : filename) {
    switch (c) {
      case '"': out += "%22"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default:
        // The remaining control bytes become a percent sign and two hex digits, for example 0x09
        // gives "%09"; with the NUL that fills the four-byte buffer. Bytes from 0x80 up pass
        // unchanged, which keeps UTF-8 names intact.
        if (c < 0x20 || c == 0x7f) {
          char buf[4];
          std::snprintf(buf, sizeof buf, "%%%02X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

Frame build_frame(const std::string& boundary, std::string_view filename, std::string_view content_type,
                  std::optional<uint64_t> voice_duration_seconds) {
  Frame f;
  f.boundary = boundary;
  f.head = "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"file\"; filename=\"" +
           quote_filename(filename) + "\"\r\n" + "Content-Type: " + std::string(content_type) + "\r\n\r\n";
  // This line break belongs to the delimiter, not to the file, so it must be sent straight after
  // the last file byte. The body is head, file and tail with nothing between them.
  f.tail = "\r\n";
  if (voice_duration_seconds) {
    f.tail += "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"voice_duration_seconds\"\r\n\r\n" +
              std::to_string(*voice_duration_seconds) + "\r\n";
  }
  // The two dashes after the boundary mark the end of the whole form.
  f.tail += "--" + boundary + "--\r\n";
  return f;
}

namespace {

// UTF-8 with every invalid sequence replaced by U+FFFD (embedded NULs kept).
std::string make_valid_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  const char* p = in.data();
  const char* end = in.data() + in.size();
  while (p < end) {
    const gchar* valid_end = nullptr;
    // The return value is ignored because `valid_end` is set either way: to the end of the input
    // or to the first byte that stopped the scan.
    g_utf8_validate_len(p, static_cast<gsize>(end - p), &valid_end);
    out.append(p, static_cast<size_t>(valid_end - p));
    p = valid_end;
    if (p < end && *p == '\0') {  // valid, though GLib stops there
      out += '\0';
      ++p;
    } else if (p < end) {
      // Only one byte is skipped, so the scan resumes right after it: FF FE 41 gives two
      // replacement characters and "A".
      out += "\xEF\xBF\xBD";
      ++p;
    }
  }
  return out;
}

std::optional<std::string> convert_lossy(std::string_view in, const std::string& charset) {
  GIConv cd = g_iconv_open("UTF-8", charset.c_str());
  // An empty result means that iconv does not know the charset; the caller then treats the body as
  // UTF-8.
  if (cd == reinterpret_cast<GIConv>(-1)) return std::nullopt;
  std::string out;
  char buf[16384];
  gchar* src = const_cast<gchar*>(in.data());
  gsize src_left = in.size();
  for (;;) {
    gchar* dst = buf;
    gsize dst_left = sizeof buf;
    gsize rc = src_left ? g_iconv(cd, &src, &src_left, &dst, &dst_left) : g_iconv(cd, nullptr, nullptr, &dst, &dst_left);
    // Appended before the result is examined, because a full buffer or a bad sequence still leaves
    // converted text in front of it.
    out.append(buf, sizeof buf - dst_left);
    if (rc != static_cast<gsize>(-1)) {
      if (src_left == 0) {
        dst = buf;
        dst_left = sizeof buf;
        // Stateful encodings such as ISO-2022-JP may hold back output until this closing call.
        g_iconv(cd, nullptr, nullptr, &dst, &dst_left);  // flush shift state
        out.append(buf, sizeof buf - dst_left);
        break;
      }
      continue;
    }
    // The output buffer was full; `src` has already advanced, so the next round continues with an
    // empty buffer.
    if (errno == E2BIG) continue;
    // An invalid or truncated sequence: replace one byte and go on.
    out += "\xEF\xBF\xBD";
    ++src;
    --src_left;
    // Puts the converter back into its initial state, so that the bad byte does not affect what
    // follows.
    g_iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (src_left == 0) break;
  }
  g_iconv_close(cd);
  return out;
}

}  // namespace

std::string decode_reply_text(std::string_view body, std::string_view content_type) {
  std::string charset;
  std::string norm;
  if (!content_type.empty() && !parse_mime_type(content_type, norm)) {
    // The parser has already lowered the name and fixed the spacing, so one exact search is
    // enough; the 10 added below is the length of this text.
    size_t pos = norm.find("; charset=");
    if (pos != std::string::npos) {
      size_t b = pos + 10;
      size_t e = norm.find(';', b);
      charset = norm.substr(b, e == std::string::npos ? std::string::npos : e - b);
      if (charset.size() >= 2 && charset.front() == '"') charset = charset.substr(1, charset.size() - 2);
      for (auto& c : charset) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  if (!charset.empty() && charset != "utf-8" && charset != "utf8") {
    // The converted text passes through the repair as well, so both returns give valid UTF-8.
    if (auto converted = convert_lossy(body, charset)) return make_valid_utf8(*converted);
    // An unknown label counts as UTF-8.
  }
  return make_valid_utf8(body);
}

}  // namespace qv::upload
