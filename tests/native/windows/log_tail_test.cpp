// The recent-log reader: which file it picks and which lines it answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/log_tail.h"

using namespace qv;

namespace {

// The choice is returned as an index into the listing, and is empty when no entry qualifies.
TEST(LogTailChoice, LargestLogFileLastListedAmongEquals) {
  using L = std::vector<LogCandidate>;
  struct Case {
    const char* name;
    L listing;
    std::optional<size_t> want;
  };
  // The extension must be exactly .log in lower case and at the end of the name. That is why x.log
  // with 1 byte wins at index 1 over much larger neighbours.
  const Case cases[] = {
      {"largest wins", L{{"a.log", 10}, {"b.log", 500}}, 1},
      {"largest wins when listed first", L{{"b.log", 500}, {"a.log", 10}}, 0},
      {"equal sizes: the later one", L{{"a.log", 50}, {"b.log", 50}}, 1},
      {"other extensions do not count", L{{"notes.txt", 90000}, {"x.log", 1}, {"y.LOG", 5000}, {"z.log.1", 5000}}, 1},
      {"unreadable metadata is skipped", L{{"a.log", std::nullopt}, {"b.log", 3}}, 1},
      {"an empty .log file is still chosen", L{{"empty.log", 0}}, 0},
      {"a name that is only the extension is hidden, not .log", L{{".log", 10}}, std::nullopt},
      {"nothing", L{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_log_file(c.listing), c.want) << c.name;
}

TEST(LogTailLines, LastLinesInFileOrder) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string text;
    uint64_t lines;
    V want;
  };
  // A final newline ends the last line and doesn't start an empty one, and a carriage return
  // before it is dropped. The invalid UTF-8 case asks for three lines and gets two, because the
  // bad line is omitted without a replacement.
  const Case cases[] = {
      {"the tail", "one\ntwo\nthree\n", 2, V{"two", "three"}},
      {"more wanted than there are", "one\ntwo\n", 10, V{"one", "two"}},
      {"zero lines", "one\ntwo\n", 0, V{}},
      {"no final newline", "one\ntwo", 1, V{"two"}},
      {"Windows line ends", "one\r\ntwo\r\n", 5, V{"one", "two"}},
      {"empty lines are lines", "a\n\nb\n", 3, V{"a", "", "b"}},
      {"invalid UTF-8 lines are left out", "ok\n\xff\xfe bad\n\xe6\x97\xa5\xe5\xbf\x97\n", 3, V{"ok", "\xe6\x97\xa5\xe5\xbf\x97"}},
      {"empty file", "", 400, V{}},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    EXPECT_EQ(tail_lines(in, c.lines), c.want) << c.name;
  }
}

TEST(LogTailRead, ReadsTheChosenFileOrNamesTheDirectory) {
  char tmpl[] = "/tmp/qv-logs-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  auto r = read_recent_log(dir, 10);
  EXPECT_EQ(r.error, "no .log file under " + dir);
  // A directory that doesn't exist gives the same message as one without logs.
  r = read_recent_log(dir + "/missing", 10);
  EXPECT_EQ(r.error, "no .log file under " + dir + "/missing");

  // The temporary stream creates the file and closes it at the end of the statement. An empty log
  // is a success with no lines, not an error.
  std::ofstream(dir + "/empty.log");
  r = read_recent_log(dir, 10);
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_TRUE(r.lines.empty());

  // At 5001 bytes this is the largest file, but its extension rules it out. Among the logs,
  // app.log with 19 bytes then beats empty.log with none.
  std::ofstream(dir + "/notes.txt") << std::string(5000, 'x') << "\n";
  std::ofstream(dir + "/app.log") << "first\nsecond\nthird\n";
  r = read_recent_log(dir, 2);
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"second", "third"}));

  // The size can still be read without permissions on the file itself, so app.log is chosen again
  // and the failure comes from opening it.
  std::filesystem::permissions(dir + "/app.log", std::filesystem::perms::none);
  if (!std::ifstream(dir + "/app.log")) {  // running as root reads it anyway
    r = read_recent_log(dir, 2);
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->starts_with("open: ")) << *r.error;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
