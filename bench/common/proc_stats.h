#pragma once
// Figures the native benchmark drivers read about their own process.
#include <sys/time.h>

#include <fstream>
#include <string>

namespace qv::bench {

// A figure of /proc/self/status in kB (0 when unreadable).
inline long status_kb(const std::string& wanted) {
  std::ifstream f("/proc/self/status");
  std::string key;
  while (f >> key) {
    if (key == wanted) {
      long v = 0;
      f >> v;
      return v;
    }
    std::getline(f, key);
  }
  return 0;
}

// Resident set of this process.
inline long rss_kb() { return status_kb("VmRSS:"); }

// The part of it that is the process's own (heap and other anonymous memory), not pages of mapped files
// such as library code, which the system shares and can drop.
inline long rss_anon_kb() { return status_kb("RssAnon:"); }

inline double ms(const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; }

}  // namespace qv::bench
