#pragma once
// Figures the native benchmark drivers read about their own process.
#include <sys/time.h>

#include <fstream>
#include <string>

namespace qv::bench {

// Resident set of this process in kB (0 when unreadable).
inline long rss_kb() {
  std::ifstream f("/proc/self/status");
  std::string key;
  while (f >> key) {
    if (key == "VmRSS:") {
      long v = 0;
      f >> v;
      return v;
    }
    std::getline(f, key);
  }
  return 0;
}

inline double ms(const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; }

}  // namespace qv::bench
