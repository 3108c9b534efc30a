#include <gtest/gtest.h>
#include <gio/gio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "glib/owned.h"
#include "services/ordered_answers.h"
#include "services/window_owned.h"
#include "webext/frame_reader.h"
#include "webext/protocol.h"

namespace qv {
namespace {

// A socket message frame as the page's extension writes it.
std::vector<std::uint8_t> message_frame(std::uint32_t id, const std::vector<std::uint8_t>& message) {
  std::vector<std::uint8_t> out(webext::kFrameHead);
  webext::frame_head(out.data(), webext::kFrameSocketBinary, static_cast<std::uint32_t>(webext::kSocketIdBytes + message.size()));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
  out.insert(out.end(), message.begin(), message.end());
  return out;
}

// The shell's end of a socket pair, read as the byte route reads it; the other end is written by hand.
struct Pair {
  int page = -1;
  Ref<GSocketConnection> shell;
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    page = fds[1];
    auto sock = Ref<GSocket>::take(g_socket_new_from_fd(fds[0], nullptr));
    shell = Ref<GSocketConnection>::take(g_socket_connection_factory_create_connection(sock.get()));
  }
  ~Pair() {
    if (page >= 0) ::close(page);
  }
  GPollableInputStream* in() { return G_POLLABLE_INPUT_STREAM(g_io_stream_get_input_stream(G_IO_STREAM(shell.get()))); }
  void write(const std::uint8_t* p, std::size_t n) { ASSERT_EQ(::write(page, p, n), static_cast<ssize_t>(n)); }
};

// Frames come over a stream: a head or a message may arrive in any number of pieces, and the next
// frame may follow in the same read. Each split must give the same frames, whole.
TEST(SocketMessage, FramesSplitAcrossReadsComeOutWhole) {
  const std::vector<std::uint8_t> pcm = {0, 1, 2, 0x80, 0xff, 7, 9};
  std::vector<std::uint8_t> stream = message_frame(0x01020304, pcm);
  std::vector<std::uint8_t> second = message_frame(7, {});
  stream.insert(stream.end(), second.begin(), second.end());
  // Cut points: inside the first head, inside the id, inside the message, between frames, inside the second.
  const std::vector<std::vector<std::size_t>> splits = {{}, {1}, {3, 6}, {5, 7, 9}, {12}, {16}, {2, 14, 18}};
  for (const auto& cuts : splits) {
    Pair pair;
    webext::FrameReader reader;
    std::vector<std::uint8_t> buf;
    auto place = [&buf](char type, std::uint32_t len, std::uint8_t*& into) {
      if (type != webext::kFrameSocketBinary) return false;
      buf.assign(len, 0);
      into = buf.data();
      return true;
    };
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> got;
    std::size_t at = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(stream.size());
    for (std::size_t end : ends) {
      pair.write(stream.data() + at, end - at);
      at = end;
      for (;;) {
        webext::FrameStep step = reader.next(pair.in(), place);
        if (step == webext::FrameStep::kWait) break;
        ASSERT_EQ(step, webext::FrameStep::kWhole) << "cut at " << end;
        webext::SocketMessage m;
        ASSERT_TRUE(webext::parse_socket_message(buf.data(), reader.length(), m));
        got.emplace_back(m.id, std::vector<std::uint8_t>(m.data, m.data + m.size));
      }
    }
    ASSERT_EQ(got.size(), 2u) << "splits starting " << (cuts.empty() ? 0 : cuts[0]);
    EXPECT_EQ(got[0].first, 0x01020304u);
    EXPECT_EQ(got[0].second, pcm);
    EXPECT_EQ(got[1].first, 7u);
    EXPECT_TRUE(got[1].second.empty());
  }
}

TEST(SocketMessage, FrameShorterThanAnIdIsRefused) {
  const std::uint8_t bytes[] = {0xff, 0xff, 0xff, 0xff, 0x41};
  webext::SocketMessage m;
  for (std::size_t n = 0; n < webext::kSocketIdBytes; ++n) EXPECT_FALSE(webext::parse_socket_message(bytes, n, m)) << n;
  ASSERT_TRUE(webext::parse_socket_message(bytes, 5, m));
  EXPECT_EQ(m.id, 0xffffffffu);  // top bit set: no sign trouble
  EXPECT_EQ(m.size, 1u);
  EXPECT_EQ(m.data[0], 0x41);
}

// A page may send on the connections its own window opened only, whichever route the message takes.
TEST(SocketMessage, ConnectionOfAnotherWindowIsRefused) {
  WindowOwned<std::string> owned;
  std::uint32_t a = owned.add("main", "a");
  std::uint32_t b = owned.add("note-window-1", "b");
  EXPECT_NE(a, b);
  ASSERT_NE(owned.find(a, "main"), nullptr);
  EXPECT_EQ(*owned.find(a, "main"), "a");
  EXPECT_EQ(owned.find(a, "note-window-1"), nullptr);
  EXPECT_EQ(owned.find(b, "main"), nullptr);
  EXPECT_EQ(owned.find(99, "main"), nullptr);
  // A window's page goes: its connections go, the other window's stay.
  std::uint32_t c = owned.add("main", "c");
  EXPECT_EQ(owned.take_window("main"), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(owned.find(a, "main"), nullptr);
  EXPECT_FALSE(owned.contains(c));
  EXPECT_NE(owned.find(b, "note-window-1"), nullptr);
  // Numbers are not handed out again.
  EXPECT_GT(owned.add("main", "d"), c);
}

// Upload chunks are answered at once, socket messages once their connection took them: the page
// matches answers to frames by order only, so they leave in the frames' order.
TEST(SocketMessage, AnswersLeaveInFrameOrder) {
  OrderedAnswers answers;
  std::string written;
  auto write = [&written](const OrderedAnswers::Answer& a) {
    written += a.type;
    written += a.text;
    return true;
  };
  std::uint64_t chunk = answers.open();
  std::uint64_t message = answers.open();
  std::uint64_t late_chunk = answers.open();
  answers.settle(chunk, {'K', ""});
  answers.settle(late_chunk, {'K', "3"});
  EXPECT_TRUE(answers.drain(write));
  EXPECT_EQ(written, "K");  // the third waits for the second
  answers.settle(message, {'X', "connection not found"});
  answers.settle(message, {'K', "again"});  // a second answer to one frame is ignored
  EXPECT_TRUE(answers.drain(write));
  EXPECT_EQ(written, "KXconnection not foundK3");
  EXPECT_EQ(answers.waiting(), 0u);
  answers.settle(late_chunk, {'K', "gone"});  // an old number writes nothing
  EXPECT_TRUE(answers.drain(write));
  EXPECT_EQ(written, "KXconnection not foundK3");
  // A write that fails stops the drain.
  answers.settle(answers.open(), {'K', ""});
  answers.settle(answers.open(), {'K', ""});
  int calls = 0;
  EXPECT_FALSE(answers.drain([&calls](const OrderedAnswers::Answer&) { return ++calls > 1; }));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace qv
