/*
 * Checks the pieces of a multipart upload as plain strings: the MIME type is parsed and
 * normalised, the file name is escaped, and a frame is built as a head and a tail that go around
 * the file's bytes. The last test covers the other direction, turning reply bytes into UTF-8 text
 * by the charset of their content type. Nothing is sent or read from disk.
 */
#include <gtest/gtest.h>

#include "upload/multipart.h"

namespace qv::upload {
namespace {

TEST(MimeType, AcceptsAndNormalises) {
  const std::pair<const char*, const char*> cases[] = {
      {"audio/webm", "audio/webm"},
      {"Image/PNG", "image/png"},
      {"audio/webm;codecs=opus", "audio/webm; codecs=opus"},
      {"text/plain ; charset=\"utf-8\"", "text/plain; charset=\"utf-8\""},
      {"application/vnd.api+json", "application/vnd.api+json"},
      {"text/plain;", "text/plain"},
  };
  for (auto [in, want] : cases) {
    std::string out;
    auto err = parse_mime_type(in, out);
    // The failure message is evaluated only when the expectation fails, which is when err holds a
    // value to dereference.
    EXPECT_FALSE(err) << in << ": " << *err;
    EXPECT_EQ(out, want) << in;
  }
}

TEST(MimeType, RefusesWhatIsNotAMimeType) {
  for (const char* bad : {"", "png", "image/", "/png", "image/png x", "image/png; q", "image/png; a=\"open",
                          "ima ge/png", "image/png\r\nX-Evil: 1", "text/plain; a=\"x\ny\""}) {
    std::string out = "unchanged";
    // The output must stay untouched on refusal, so a caller's earlier value is not half
    // overwritten.
    EXPECT_TRUE(parse_mime_type(bad, out).has_value()) << bad;
    EXPECT_EQ(out, "unchanged");
  }
}

TEST(Multipart, FrameHasTheFilePartThenTheOptionalField) {
  // A duration of 0 is still a duration and gets its field; only nullopt leaves the field out.
  Frame f = build_frame("B", "voice 1.webm", "audio/webm", 0);
  // The head ends with the blank line that closes the part headers and the tail starts with the
  // line break that ends the data, so the file's bytes go between them with nothing added.
  std::string body = f.head + "DATA" + f.tail;
  EXPECT_EQ(body,
            "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"voice 1.webm\"\r\n"
            "Content-Type: audio/webm\r\n\r\nDATA\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"voice_duration_seconds\"\r\n\r\n0\r\n"
            "--B--\r\n");
  EXPECT_EQ(f.content_type(), "multipart/form-data; boundary=B");

  Frame g = build_frame("B", "a.bin", "application/octet-stream", std::nullopt);
  EXPECT_EQ(g.tail, "\r\n--B--\r\n");  // no duration field at all
}

TEST(Multipart, FileNamesStayUtf8ButCannotBreakTheHeader) {
  EXPECT_EQ(quote_filename("笔记 1.png"), "笔记 1.png");
  // A quote would end the quoted name early and a line break would start a new header, so both are
  // percent-escaped, while spaces and UTF-8 bytes pass unchanged.
  EXPECT_EQ(quote_filename("a\"b.txt"), "a%22b.txt");
  EXPECT_EQ(quote_filename("x\r\nContent-Type: text/html"), "x%0D%0AContent-Type: text/html");
  EXPECT_EQ(quote_filename(std::string("n\0ul", 4)), "n%00ul");
}

TEST(Multipart, BoundariesAreRandomAndSafe) {
  std::string a = random_boundary(), b = random_boundary();
  EXPECT_NE(a, b);
  EXPECT_LE(a.size(), 70u);  // RFC 2046 limit
  for (char c : a) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-') << a;
}

TEST(ReplyText, DecodesByCharsetAndReplacesBadBytes) {
  EXPECT_EQ(decode_reply_text("{\"a\":1}", "application/json"), "{\"a\":1}");
  // Byte E9 is é in ISO-8859-1, which takes the two bytes C3 A9 in UTF-8. Read as UTF-8, as below,
  // a lone E9 is an incomplete sequence and becomes U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(decode_reply_text("caf\xe9", "text/plain; charset=ISO-8859-1"), "caf\xc3\xa9");
  EXPECT_EQ(decode_reply_text("caf\xe9", "text/plain"), "caf\xef\xbf\xbd");  // UTF-8 by default
  // An unknown charset falls back to UTF-8 instead of failing.
  EXPECT_EQ(decode_reply_text("caf\xe9", "text/plain; charset=no-such-charset"), "caf\xef\xbf\xbd");
  EXPECT_EQ(decode_reply_text("\xc4\xe3\xba\xc3", "text/plain; charset=gbk"), "你好");
  EXPECT_EQ(decode_reply_text(std::string("a\0b", 3), ""), std::string("a\0b", 3));
  EXPECT_EQ(decode_reply_text("ok\xff", "text/plain; charset=utf-8"), "ok\xef\xbf\xbd");
}

}  // namespace
}  // namespace qv::upload
