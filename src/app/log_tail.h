#pragma once
// `read_recent_app_log`: the last lines of the largest ".log" file in the application's log
// directory, for feedback reports.
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class Registry;

struct LogCandidate {
  std::string name;
  std::optional<std::uint64_t> size;  // nullopt: its metadata could not be read
};

// Index of the file to read: the largest ".log" file, the one listed last among equals; nullopt
// when there is none.
std::optional<std::size_t> choose_log_file(const std::vector<LogCandidate>& listing);

// The last `lines` lines of `in` without their line ends. Only that many are held at a time, so a
// large file costs its read time, not its size in memory. Lines that are not UTF-8 are left out.
std::vector<std::string> tail_lines(std::istream& in, std::uint64_t lines);

struct LogTail {
  std::vector<std::string> lines;
  std::optional<std::string> error;  // "no .log file under {dir}", "open: {}"
};
LogTail read_recent_log(const std::string& dir, std::uint64_t lines);

// A task command, so a large log is read off the main thread.
void register_log_tail_command(Registry& reg, std::function<std::string()> log_dir);

}  // namespace qv
