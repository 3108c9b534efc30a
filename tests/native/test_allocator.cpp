// The allocator's fixed thresholds: memory a worker thread frees after a multi-megabyte answer goes back
// to the system, instead of staying in the thread's arena.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/allocator.h"

namespace {

// The process's resident anonymous memory, in KiB.
long rss_anon_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("RssAnon:", 0) == 0) return std::strtol(line.c_str() + 8, nullptr, 10);
  return -1;
}

volatile unsigned char g_sink;

// Allocates blocks of the given sizes at once, writes every page, frees them all.
void churn(const std::vector<size_t>& sizes) {
  std::vector<std::unique_ptr<unsigned char[]>> blocks;
  for (size_t size : sizes) {
    blocks.emplace_back(new unsigned char[size]);
    for (size_t i = 0; i < size; i += 4096) blocks.back()[i] = static_cast<unsigned char>(i);
    g_sink = blocks.back()[size - 1];
  }
}

TEST(Allocator, WorkerThreadGivesFreedMemoryBack) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "the thresholds are glibc's";
#else
  constexpr size_t MiB = 1024 * 1024;
  struct Case {
    const char* name;
    std::vector<size_t> sizes;
  };
  const std::vector<Case> cases = {
      {"page-sized copies", {4 * MiB, 4 * MiB, 3 * MiB}},
      {"blocks under the map threshold", std::vector<size_t>(48, 256 * 1024)},
      {"a growing text", {1 * MiB, 2 * MiB, 4 * MiB, 6 * MiB}},
  };
  qv::tune_allocator();
  // Measured once: a later thread may be given the arena of an earlier one, with what that one kept.
  const long before = rss_anon_kib();
  ASSERT_GT(before, 0);
  for (const auto& c : cases) {
    // A fresh thread, as the worker pool's: its blocks come from an arena of its own. An 8 MiB block
    // freed first is what raised glibc's thresholds when they were left dynamic.
    std::thread([&] {
      churn({8 * MiB});
      churn(c.sizes);
    }).join();
    const long kept = rss_anon_kib() - before;
    EXPECT_LT(kept, 3 * 1024) << c.name << ": " << kept << " KiB stayed resident";
  }
#endif
}

}  // namespace
