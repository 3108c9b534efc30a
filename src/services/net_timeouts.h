#pragma once

namespace qv::net {

// Time-outs of one call. 0 turns a time-out off (streams run without the idle one).
struct Timeouts {
  unsigned connect_ms = 30'000;
  unsigned idle_ms = 90'000;
};

}  // namespace qv::net
