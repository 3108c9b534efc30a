// Text recognition benchmark driver. Each mode prints one JSON line:
//   qv_bench_ocr ours <picture>          one recognition in this process, the picture already in memory:
//                                        {wallMs, cpuMs, maxRssKb, startRssKb, lines}
//   qv_bench_ocr run <cmd> [args]        runs a command (the tesseract baseline): {wallMs, cpuMs, maxRssKb}
//   qv_bench_ocr repeat <picture> <n>    n recognitions in a row: {startRssKb, endRssKb}
//   qv_bench_ocr loop <picture>          one recognition on a worker thread while a 16 ms main-loop timer
//                                        runs: {wallMs, worstLateMs, ticks}
#include <glib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "lib/ocr_engine.h"
#include "../common/proc_stats.h"

namespace {

using Clock = std::chrono::steady_clock;

using qv::bench::ms;
using qv::bench::rss_anon_kb;
using qv::bench::rss_kb;
// Measured on the steady clock, so a change of the system time during a run cannot bend the
// figure.
double since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::vector<uint8_t> read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An error text, "no text found" included, ends the whole process with status 1, so no JSON line
// is printed for a failed recognition. The line count returned on success is therefore at least 1.
size_t recognise(const std::vector<uint8_t>& bytes) {
  auto r = qv::ocr::recognize_bytes(bytes);
  if (auto* e = std::get_if<std::string>(&r)) {
    std::fprintf(stderr, "%s\n", e->c_str());
    std::exit(1);
  }
  return std::get<qv::ocr::Outcome>(r).lines.size();
}

// Shared by the timer callback and the worker thread of the loop mode. Only `done` crosses
// threads, hence the atomic; the other fields are touched by the main thread alone.
struct Loop {
  GMainLoop* loop;
  Clock::time_point due;
  double worst = 0;
  int ticks = 0;
  std::atomic<bool> done{false};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ours <picture> | run <cmd> [args...] | repeat <picture> <n> | loop <picture>\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "ours") {
    auto bytes = read_all(argv[2]);
    // Taken after the picture is read, so its bytes count in the start figure and not as growth
    // caused by recognition.
    long start_rss = rss_kb();
    auto start = Clock::now();
    size_t lines = recognise(bytes);
    double wall = since(start);
    rusage ru{};
    // CPU time sums all threads of the process, so it can exceed the wall time when the engine
    // runs on several cores.
    getrusage(RUSAGE_SELF, &ru);
    std::printf("{\"wallMs\":%.1f,\"cpuMs\":%.1f,\"maxRssKb\":%ld,\"startRssKb\":%ld,\"lines\":%zu}\n", wall,
                ms(ru.ru_utime) + ms(ru.ru_stime), ru.ru_maxrss, start_rss, lines);
    return 0;
  }
  if (mode == "run") {
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      execvp(argv[2], argv + 2);
      // Reached only when execvp fails. _exit leaves the stdio buffers and exit handlers copied
      // from the parent alone, and the parent turns 127 into its own status 1.
      _exit(127);
    }
    int status = 0;
    rusage ru{};
    // wait4 returns the usage of this child, where RUSAGE_SELF would measure the driver.
    wait4(pid, &status, 0, &ru);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    std::printf("{\"wallMs\":%.1f,\"cpuMs\":%.1f,\"maxRssKb\":%ld}\n", since(start), ms(ru.ru_utime) + ms(ru.ru_stime), ru.ru_maxrss);
    return 0;
  }
  if (mode == "repeat" && argc >= 4) {
    auto bytes = read_all(argv[2]);
    long start_rss = rss_kb(), start_anon = rss_anon_kb();
    for (int i = 0, n = std::atoi(argv[3]); i < n; ++i) recognise(bytes);
    std::printf("{\"startRssKb\":%ld,\"endRssKb\":%ld,\"startAnonKb\":%ld,\"endAnonKb\":%ld}\n", start_rss, rss_kb(),
                start_anon, rss_anon_kb());
    return 0;
  }
  if (mode == "loop") {
    auto bytes = read_all(argv[2]);
    Loop l;
    l.loop = g_main_loop_new(nullptr, FALSE);
    l.due = Clock::now() + std::chrono::milliseconds(16);
    g_timeout_add(
        16,
        [](gpointer p) -> gboolean {
          auto* l = static_cast<Loop*>(p);
          // Lateness counts from 16 ms after the previous tick: a tick 21 ms after it is 5 ms
          // late. An early tick gives a negative value and leaves `worst` alone.
          double late = std::chrono::duration<double, std::milli>(Clock::now() - l->due).count();
          if (late > l->worst) l->worst = late;
          // Restarting from now, not from the old due time, counts one long stall once instead of
          // carrying it into later ticks.
          l->due = Clock::now() + std::chrono::milliseconds(16);
          ++l->ticks;
          if (l->done) g_main_loop_quit(l->loop);
          return G_SOURCE_CONTINUE;
        },
        &l);
    auto start = Clock::now();
    std::thread worker([&] {
      recognise(bytes);
      l.done = true;
    });
    g_main_loop_run(l.loop);
    // The worker refers to `l` and `bytes` on this stack, and destroying an unjoined thread would
    // terminate the process.
    worker.join();
    std::printf("{\"wallMs\":%.1f,\"worstLateMs\":%.1f,\"ticks\":%d}\n", since(start), l.worst, l.ticks);
    return 0;
  }
  std::fprintf(stderr, "unknown mode %s\n", argv[1]);
  return 2;
}
