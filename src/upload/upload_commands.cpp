// attachment_upload_* commands: begin, chunk and abort answer at once; finish posts the staged
// file on the network thread and answers when the reply has been read.
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "registry/registry.h"
#include "services/http_client.h"
#include "services/http_util.h"
#include "services/net.h"
#include "services/streams.h"
#include "upload/multipart.h"
#include "upload/upload_sessions.h"

namespace qv {

namespace {

// Headers the multipart body itself defines; a caller's copy would corrupt the request.
bool reserved_header(const std::string& name) {
  // The comparison ignores ASCII case, so "Content-Type" and "content-type" are both caught.
  for (const char* h : {"content-length", "content-type", "transfer-encoding", "host", "connection"})
    if (g_ascii_strcasecmp(name.c_str(), h) == 0) return true;
  return false;
}

struct Finish {
  std::string path;
  std::string url;
  std::string filename;
  std::string content_type;
  std::optional<uint64_t> voice;
  HeaderList headers;
};

}  // namespace

void register_upload_commands(Registry& reg, UploadSessions& sessions, std::function<std::string()> api_base,
                              std::function<void(const std::string&)> on_begin) {
  // Runs before the commands below are registered, so no upload begun through them can lose its
  // staging file to the sweep.
  sessions.sweep();

  reg.immediate("attachment_upload_begin", [&sessions, on_begin](Call& c) {
    std::string id = sessions.begin();
    // Reached only when begin() has not thrown, so a failed start causes no set-up for the window.
    if (on_begin) on_begin(c.window());
    return Json(id);
  });

  reg.immediate("attachment_upload_chunk", [&sessions](Call& c) {
    auto id = c.args.text("uploadId");
    auto data = c.args.text("data");
    sessions.chunk(id, data);
    return Json(nullptr);
  });

  reg.immediate("attachment_upload_abort", [&sessions](Call& c) {
    auto id = c.args.text("uploadId");
    sessions.abort(id);
    return Json(nullptr);
  });

  // Arguments are read and checked before the session is taken: a bad one throws while the session
  // and its file still stand, so the page can call finish again or abort.
  reg.immediate("attachment_upload_finish", [&sessions, api_base](Call& c) {
    Finish f;
    auto id = c.args.text("uploadId");
    f.url = c.args.text("url");
    f.filename = c.args.text("filename");
    f.content_type = c.args.text("contentType");
    // A non-negative integer or null; absent counts as null.
    const Json& raw = c.args.raw();
    if (raw.is_object() && raw.contains("voiceDurationSeconds") && !raw.at("voiceDurationSeconds").is_null())
      f.voice = c.args.u64("voiceDurationSeconds");
    // Checking the value types here lets the later loop read each value as a string reference
    // without a type error.
    Json headers = c.args.object("headers");
    for (auto it = headers.begin(); it != headers.end(); ++it)
      if (!it.value().is_string())
        c.args.fail("headers", "invalid type: " + describe_unexpected(it.value()) + ", expected a string");

    f.path = sessions.take(id);
    // From here on the session is consumed: every exit removes the staging file.
    auto fail = [&](const std::string& text) {
      ::unlink(f.path.c_str());
      // The throw leaves the handler, and the code after each fail() call relies on it not
      // returning.
      throw CommandError(text);
    };
    if (!f.url.starts_with("http://") && !f.url.starts_with("https://")) fail("upload url must be http(s)");
    std::string base = api_base ? api_base() : std::string();
    if (!is_allowed_upload_url(f.url, base)) fail("upload url must be the API server's upload address");
    int fd = ::open(f.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // The message is built before fail() runs, so errno is still the one from open and not from
    // the unlink inside fail().
    if (fd < 0) fail("open upload file: " + std::string(std::strerror(errno)));
    struct stat st;
    bool sized = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // -1 stands for an unknown length, used when fstat fails or the path is not a regular file.
    goffset size = sized ? static_cast<goffset>(st.st_size) : -1;
    // TRUE hands the descriptor to the stream, so the error exits below unref the stream and must
    // not close fd themselves.
    GInputStream* file = g_unix_input_stream_new(fd, TRUE);
    std::string mime;
    if (auto err = upload::parse_mime_type(f.content_type, mime)) {
      g_object_unref(file);
      fail("bad content type: " + *err);
    }
    for (auto it = headers.begin(); it != headers.end(); ++it) {
      const std::string& name = it.key();
      const std::string& value = it.value().get_ref<const std::string&>();
      if (!is_http_token(name) || !is_header_value(value)) {
        g_object_unref(file);
        fail("upload request failed: invalid header " + debug_quoted(name));
      }
      if (reserved_header(name)) {
        g_object_unref(file);
        fail("upload request failed: the header " + debug_quoted(name) + " is set by the shell");
      }
      f.headers.emplace_back(name, value);
    }

    upload::Frame frame = upload::build_frame(upload::random_boundary(), f.filename, mime, f.voice);
    // The declared length covers the whole multipart body: a head of 300 bytes, a file of 1000 and
    // a tail of 50 give 1350.
    goffset length = sized ? static_cast<goffset>(frame.head.size() + frame.tail.size()) + size : -1;
    std::vector<streams::Piece> pieces;
    pieces.push_back({frame.head, nullptr});
    pieces.push_back({{}, file});
    pieces.push_back({frame.tail, nullptr});
    GInputStream* body = streams::concat_new(std::move(pieces));

    // From here the answer goes through the responder, so failures reject it instead of calling
    // fail(), and each path through the posted work must settle it once.
    Responder r = c.defer();
    // The handler has returned by the time this may run, so what it needs is captured by value.
    // The raw body pointer carries one reference, which both paths below release.
    net::post([r, body, length, frame, url = f.url, headers = std::move(f.headers), path = f.path] {
      SoupMessage* msg = soup_message_new("POST", url.c_str());
      if (!msg) {
        g_object_unref(body);
        ::unlink(path.c_str());
        r.reject(Json("upload request failed: invalid url"));
        return;
      }
      // The message takes its own reference to the body, which is why ours is dropped right after.
      // The content type comes from the same frame as the head and tail, so the boundary matches.
      soup_message_set_request_body(msg, frame.content_type().c_str(), body, length);
      g_object_unref(body);
      SoupMessageHeaders* rh = soup_message_get_request_headers(msg);
      for (auto& [k, v] : headers) soup_message_headers_append(rh, k.c_str(), v.c_str());
      net::send_and_read(msg, net::Timeouts{}, [r, path](net::Reply reply) {
        ::unlink(path.c_str());
        // Tells a request that failed outright from one whose response body could not be read; the
        // page gets a different text for each.
        if (!reply.ok && !reply.body_failed) {
          r.reject(Json("upload request failed: " + reply.error));
          return;
        }
        if (reply.body_failed) {
          r.reject(Json("read upload response: " + reply.error));
          return;
        }
        Json out = Json::object();
        // The status is passed on as it came; this code does not turn an HTTP error status into a
        // rejection.
        out["status"] = reply.status;
        out["body"] = upload::decode_reply_text(reply.body, reply.content_type);
        r.resolve(std::move(out));
      });
      g_object_unref(msg);
    });
    return Json(nullptr);
  });
}

}  // namespace qv
