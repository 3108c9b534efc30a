/*
 * Picks one log file from a directory and returns its last lines as a JSON array. The command
 * calls `read_recent_log`, which lists the directory, has `choose_log_file` pick an index and
 * streams that file through `tail_lines`. Failures travel back in `LogTail::error` and turn into a
 * `CommandError` only in the command.
 */
#include "app/log_tail.h"

#include <glib.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "registry/registry.h"

namespace qv {

std::optional<std::size_t> choose_log_file(const std::vector<LogCandidate>& listing) {
  std::optional<std::size_t> chosen;
  std::uint64_t largest = 0;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    const auto& c = listing[i];
    std::string_view name = c.name;
    auto dot = name.rfind('.');
    // The extension as a path has it: "x.log" yes, ".log" (a hidden name) and "x.log.1" no.
    if (dot == std::string_view::npos || dot == 0 || name.substr(dot + 1) != "log") continue;
    if (!c.size) continue;
    // `>=` lets the later file win a tie and an empty file be chosen: sizes 5, 9, 9 give index 2,
    // a lone file of size 0 gives index 0.
    if (*c.size >= largest) {
      largest = *c.size;
      chosen = i;
    }
  }
  return chosen;
}

std::vector<std::string> tail_lines(std::istream& in, std::uint64_t lines) {
  std::deque<std::string> ring;
  if (lines == 0) return {};
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Skipped before the ring, so an invalid line does not use up one of the `lines` places.
    if (!g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr)) continue;
    ring.push_back(std::move(line));
    // With `lines` = 2, reading a, b, c drops a and leaves b, c in file order.
    if (ring.size() > lines) ring.pop_front();
    line.clear();
  }
  return {std::make_move_iterator(ring.begin()), std::make_move_iterator(ring.end())};
}

LogTail read_recent_log(const std::string& dir, std::uint64_t lines) {
  namespace fs = std::filesystem;
  std::vector<LogCandidate> listing;
  // Filled in step with `listing`, so the chosen index fits both.
  std::vector<fs::path> paths;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code size_ec;
    auto size = it->file_size(size_ec);
    listing.push_back({it->path().filename().string(), size_ec ? std::nullopt : std::optional<std::uint64_t>(size)});
    paths.push_back(it->path());
  }
  auto chosen = choose_log_file(listing);
  if (!chosen) return {{}, "no .log file under " + dir};
  std::ifstream in(paths[*chosen], std::ios::binary);
  if (!in) return {{}, "open: " + std::string(g_strerror(errno))};
  return {tail_lines(in, lines), std::nullopt};
}

void register_log_tail_command(Registry& reg, std::function<std::string()> log_dir) {
  reg.task("read_recent_app_log", [log_dir](Call& c) {
    auto lines = c.args.u64("lines");
    LogTail tail = read_recent_log(log_dir(), lines);
    if (tail.error) throw CommandError(*tail.error);
    Json out = Json::array();
    for (auto& l : tail.lines) out.push_back(std::move(l));
    return out;
  });
}

}  // namespace qv
