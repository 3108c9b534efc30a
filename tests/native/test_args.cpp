// Argument extraction: every failure is the exact invalid-args text the pages match.
#include <gtest/gtest.h>

#include "registry/args.h"

using qv::Args;
using qv::CommandError;
using qv::Json;

namespace {

// Reads typed values out of command arguments by key and pins the whole error text when a read
// fails. Each failing read is passed in as a function, so the CommandError is thrown inside
// error_of and comes back as a string to compare; a read that wrongly succeeds shows up as "<no
// error>", and an exception of another type passes through and fails the test. The later tests
// cover quoting of labels and a JSON parser that also reports repeated keys.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(Args, ConversionErrorsUseTheContractTexts) {
  struct Case {
    const char* what;
    Json args;
    std::function<void(const Args&)> read;
    std::string expected;
  };
  const std::string lines = "invalid args `lines` for command `read_recent_app_log`: ";
  // "invalid type" reports the wrong kind of JSON value, "invalid value" a number of the right
  // kind outside the range: -1 for u64, 5000000000 above the u32 limit of 4294967295, 256 above
  // the byte limit of 255. For a byte list the text names the offending element, not the list.
  const std::vector<Case> cases = {
      {"missing key", Json::object(), [](const Args& a) { a.u64("lines"); },
       lines + "command read_recent_app_log missing required key lines"},
      {"negative unsigned", {{"lines", -1}}, [](const Args& a) { a.u64("lines"); },
       lines + "invalid value: integer `-1`, expected u64"},
      {"fraction for unsigned", {{"lines", 1.5}}, [](const Args& a) { a.u64("lines"); },
       lines + "invalid type: floating point `1.5`, expected u64"},
      {"string for unsigned", {{"lines", "3"}}, [](const Args& a) { a.u64("lines"); },
       lines + "invalid type: string \"3\", expected u64"},
      {"null for unsigned", {{"lines", nullptr}}, [](const Args& a) { a.u64("lines"); },
       lines + "invalid type: null, expected u64"},
      {"string for boolean", {{"lines", "yes"}}, [](const Args& a) { a.boolean("lines"); },
       lines + "invalid type: string \"yes\", expected a boolean"},
      {"number for text", {{"lines", 5}}, [](const Args& a) { a.text("lines"); },
       lines + "invalid type: integer `5`, expected a string"},
      {"map for text", {{"lines", Json::object()}}, [](const Args& a) { a.text("lines"); },
       lines + "invalid type: map, expected a string"},
      {"u32 overflow", {{"lines", 5000000000LL}}, [](const Args& a) { a.u32("lines"); },
       lines + "invalid value: integer `5000000000`, expected u32"},
      {"byte out of range", {{"lines", {1, 256}}}, [](const Args& a) { a.bytes("lines"); },
       lines + "invalid value: integer `256`, expected u8"},
      {"text for bytes", {{"lines", "abc"}}, [](const Args& a) { a.bytes("lines"); },
       lines + "invalid type: string \"abc\", expected a sequence"},
      {"escaped string", {{"lines", "a\"b\n"}}, [](const Args& a) { a.number("lines"); },
       lines + "invalid type: string \"a\\\"b\\n\", expected f64"},
  };
  for (const auto& c : cases) {
    // Built outside error_of, so the text compared can come only from the read.
    Args args("read_recent_app_log", c.args);
    EXPECT_EQ(error_of([&] { c.read(args); }), c.expected) << c.what;
  }
}

TEST(Args, ReadsValidValuesAndIgnoresExtraKeys) {
  Args a("cmd", {{"t", "x"}, {"b", true}, {"n", 2.5}, {"u", 7}, {"bytes", {0, 255}}, {"extra", 1}});
  EXPECT_EQ(a.text("t"), "x");
  EXPECT_TRUE(a.boolean("b"));
  EXPECT_DOUBLE_EQ(a.number("n"), 2.5);
  EXPECT_DOUBLE_EQ(a.number("u"), 7.0);  // integers are numbers too
  EXPECT_EQ(a.u64("u"), 7u);
  EXPECT_EQ(a.bytes("bytes"), (std::vector<uint8_t>{0, 255}));
  // For an optional read, a missing key and an explicit null both mean no value; the required u64
  // read above rejects null with an error.
  EXPECT_EQ(a.opt_i64("missing"), std::nullopt);
  EXPECT_EQ(Args("cmd", {{"v", nullptr}}).opt_i64("v"), std::nullopt);
  // Zero is a value like any other and must not be taken for an absent one.
  EXPECT_EQ(Args("cmd", {{"v", 0}}).u64("v"), 0u);
}

TEST(Args, OptionalKeysStillCheckTheirType) {
  // Being optional excuses absence, not a wrong type: a string here is an error and does not
  // quietly become nullopt.
  Args a("attachment_upload_finish", {{"voiceDurationSeconds", "long"}});
  EXPECT_EQ(error_of([&] { a.opt_i64("voiceDurationSeconds"); }),
            "invalid args `voiceDurationSeconds` for command `attachment_upload_finish`: invalid type: string "
            "\"long\", expected i64");
}

TEST(Args, BytesPayloadNamesTheFirstKeyRead) {
  // The arguments are empty either way; the flag alone replaces the "missing required key" text
  // with the one about the bytes payload.
  Args a("app_lock_save", Json::object(), /*bytes_payload=*/true);
  EXPECT_EQ(error_of([&] { a.bytes("bytes"); }),
            "invalid args `bytes` for command `app_lock_save`: command app_lock_save expected a value for key bytes "
            "but the IPC call used a bytes payload");
}

TEST(Args, NonObjectArgumentsCountAsEmpty) {
  // The array does hold a boolean, but it has no keys, so the error is about the missing key and
  // not about the type of the arguments.
  Args a("set_screen_awake", Json::array({true}));
  EXPECT_EQ(error_of([&] { a.boolean("awake"); }),
            "invalid args `awake` for command `set_screen_awake`: command set_screen_awake missing required key awake");
}

TEST(Args, DebugQuotedLabels) {
  EXPECT_EQ(qv::debug_quoted("x"), "\"x\"");
  // The quote, the backslash and the tab each turn into a two-character escape inside the added
  // quotes.
  EXPECT_EQ(qv::debug_quoted("a\"b\\c\td"), "\"a\\\"b\\\\c\\td\"");
}

TEST(JsonText, KeysGivenTwiceAreNotedWhereAPlainParseDropsThem) {
  struct Case {
    std::string text;
    std::string value;                    // as the page's own parse reads it
    std::vector<std::string> duplicates;  // JSON pointers of the repeated keys
  };
  // The last value given for a key wins, as with "a" ending up as 3. Repeats count within one
  // object: both elements of "x" have a "k", but only the second has it twice, hence the index in
  // "/x/1/k". In a JSON pointer a slash inside a key is written ~1 and a tilde ~0, so "a/b" is
  // listed as "/a~1b".
  const std::vector<Case> cases = {
      {R"({"a":1,"b":2})", R"({"a":1,"b":2})", {}},
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})", {"/a"}},
      {R"({"x":[{"k":1},{"k":1,"k":{"k":2}}]})", R"({"x":[{"k":1},{"k":{"k":2}}]})", {"/x/1/k"}},
      {R"({"a/b":0,"a/b":1,"t~":[],"t~":[2]})", R"({"a/b":1,"t~":[2]})", {"/a~1b", "/t~0"}},
      {R"([1.5,"s",null,true,{}])", R"([1.5,"s",null,true,{}])", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts with a leftover entry, so a parser that appended to the list without clearing it
    // would fail even the rows without duplicates.
    std::vector<std::string> dups{"stale"};
    Json v = qv::parse_json_noting_duplicates(c.text, &dups);
    EXPECT_EQ(qv::to_text(v), c.value);
    EXPECT_EQ(dups, c.duplicates);
  }
  // Malformed or empty text gives a discarded value instead of an exception, and a null list is
  // accepted when the caller does not want the duplicates.
  EXPECT_TRUE(qv::parse_json_noting_duplicates(R"({"a":1,)", nullptr).is_discarded());
  EXPECT_TRUE(qv::parse_json_noting_duplicates("", nullptr).is_discarded());
}

}  // namespace
