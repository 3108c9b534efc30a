#include <gtest/gtest.h>

#include <cstdint>

#include "webext/protocol.h"

namespace qv::webext {
namespace {

// The shell writes frame heads and its web-process extension reads them: both ends must agree on
// every length a body frame or an error text can have.
TEST(BodyFrame, HeadCarriesTypeAndLengthLittleEndian) {
  struct Case {
    char type;
    std::uint32_t length;
    std::uint8_t bytes[kFrameHead];
  };
  const Case cases[] = {
      {kFrameEnd, 0, {'E', 0, 0, 0, 0}},
      {kFrameData, 1, {'D', 1, 0, 0, 0}},
      {kFrameData, 0x1000000, {'D', 0, 0, 0, 1}},
      {kFrameData, 0x80402010, {'D', 0x10, 0x20, 0x40, 0x80}},  // top bit set: no sign trouble
      {kFrameError, 0xffffffff, {'X', 0xff, 0xff, 0xff, 0xff}},
  };
  for (const Case& c : cases) {
    std::uint8_t head[kFrameHead] = {};
    frame_head(head, c.type, c.length);
    for (std::size_t i = 0; i < kFrameHead; ++i) EXPECT_EQ(head[i], c.bytes[i]) << c.length << " byte " << i;
    EXPECT_EQ(frame_length(c.bytes), c.length);
  }
}

}  // namespace
}  // namespace qv::webext
