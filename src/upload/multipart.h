#pragma once
// Framing of the one multipart/form-data request an upload session sends: the "file" part
// (streamed from the staging file between `head` and `tail`) and the optional duration field.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::upload {

// Parses a MIME type ("type/subtype" with optional ";name=value" parameters, RFC 9110 tokens and
// quoted strings). Returns the reason when `text` is not one; `normalised` gets the value to send.
std::optional<std::string> parse_mime_type(std::string_view text, std::string& normalised);

// A boundary of 32 random alphanumerics after a fixed prefix; never found in a part header.
std::string random_boundary();

// The Content-Disposition file name, kept as UTF-8 (RFC 7578 4.2) with the characters that would
// break the quoted string or the header line percent-encoded, as browsers do.
std::string quote_filename(std::string_view filename);

struct Frame {
  std::string head;  // boundary line and headers of the file part
  std::string tail;  // end of the file part, the optional field and the closing boundary
  std::string content_type() const { return "multipart/form-data; boundary=" + boundary; }
  std::string boundary;
};

Frame build_frame(const std::string& boundary, std::string_view filename, std::string_view content_type,
                  std::optional<uint64_t> voice_duration_seconds);

// The reply body as text: decoded by the charset of `content_type` (UTF-8 when absent or
// unknown); undecodable bytes are replaced.
std::string decode_reply_text(std::string_view body, std::string_view content_type);

}  // namespace qv::upload
