// Waveform benchmark driver. Two modes, both printing one JSON line {wallMs, cpuMs, maxRssKb, startRssKb}:
//   qv_bench_waveform ours <file>        decodes with the shell's waveform code in this process
//   qv_bench_waveform run <cmd> [args]   runs a command (the gst-launch baseline) and reports its usage
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "media/waveform.h"
#include "registry/args.h"
#include "../common/proc_stats.h"

namespace {

using qv::bench::ms;
using qv::bench::rss_kb;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ours <file> | run <cmd> [args...]\n", argv[0]);
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  if (std::strcmp(argv[1], "ours") == 0) {
    long start_rss = rss_kb();
    size_t windows = 0;
    try {
      windows = qv::media::decode_waveform(argv[2]).maxima.size();
    } catch (const qv::CommandError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
    double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("{\"wallMs\":%.1f,\"cpuMs\":%.1f,\"maxRssKb\":%ld,\"startRssKb\":%ld,\"windows\":%zu}\n", wall,
                ms(ru.ru_utime) + ms(ru.ru_stime), ru.ru_maxrss, start_rss, windows);
    return 0;
  }
  if (std::strcmp(argv[1], "run") == 0) {
    pid_t pid = fork();
    if (pid == 0) {
      int devnull = ::open("/dev/null", 1);
      if (devnull >= 0) dup2(devnull, 1);
      execvp(argv[2], argv + 2);
      _exit(127);
    }
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) < 0) return 1;
    double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "%s failed\n", argv[2]);
      return 1;
    }
    std::printf("{\"wallMs\":%.1f,\"cpuMs\":%.1f,\"maxRssKb\":%ld,\"startRssKb\":0}\n", wall, ms(ru.ru_utime) + ms(ru.ru_stime),
                ru.ru_maxrss);
    return 0;
  }
  return 2;
}
