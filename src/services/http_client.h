#pragma once
// One whole request and reply on the network thread, with the call's time-outs.
#include <libsoup/soup.h>

#include <functional>
#include <string>

#include "services/net.h"

namespace qv::net {

struct Reply {
  bool ok = false;
  std::string error;  // transport failure (ok false)
  guint status = 0;
  std::string content_type;
  std::string body;
  bool body_failed = false;  // headers arrived, the body did not
};

// Network thread only. Sends `msg` and reads the whole reply body; `done` runs on the network
// thread. Takes its own references.
void send_and_read(SoupMessage* msg, Timeouts timeouts, std::function<void(Reply)> done);

}  // namespace qv::net
