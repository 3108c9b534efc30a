#pragma once
// Taking page arguments out of an invocation's arguments object. Every failure throws a
// CommandError carrying the exact invalid-args text the page matches.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "registry/json.h"

namespace qv {

// The error value a command answers with: a text for almost every command, an object for a few.
class CommandError : public std::exception {
 public:
  explicit CommandError(std::string text) : value_(std::move(text)), text_(value_.get<std::string>()) {}
  explicit CommandError(const char* text) : CommandError(std::string(text)) {}
  explicit CommandError(Json value) : value_(std::move(value)), text_(value_.is_string() ? value_.get<std::string>() : to_text(value_)) {}
  const Json& value() const { return value_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  Json value_;
  std::string text_;
};

class Args {
 public:
  // `args` is the invocation's arguments object (anything else counts as an empty object);
  // `bytes_payload` is set when the page sent a raw byte body instead.
  // `duplicate_keys`: JSON pointers, within `args`, of keys the page's text gave more than once.
  Args(std::string command, Json args, bool bytes_payload = false, std::vector<std::string> duplicate_keys = {});

  std::string text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  double number(std::string_view key) const;
  uint64_t u64(std::string_view key) const;
  uint32_t u32(std::string_view key) const;
  int64_t i64(std::string_view key) const;
  std::vector<uint8_t> bytes(std::string_view key) const;
  Json object(std::string_view key) const;  // a JSON object, decoded further by its owner
  Json array(std::string_view key) const;   // a JSON array
  Json value(std::string_view key) const;   // any JSON value, null included, but present

  // Absent or null -> nullopt; present with a wrong type -> error.
  std::optional<std::string> opt_text(std::string_view key) const;
  std::optional<int64_t> opt_i64(std::string_view key) const;
  std::optional<double> opt_number(std::string_view key) const;
  std::optional<bool> opt_boolean(std::string_view key) const;

  const std::string& command() const { return command_; }
  const Json& raw() const { return args_; }
  const std::vector<std::string>& duplicate_keys() const { return duplicate_keys_; }

  // "invalid args `key` for command `cmd`: detail"
  [[noreturn]] void fail(std::string_view key, const std::string& detail) const;

 private:
  const Json& require(std::string_view key) const;
  const Json* find(std::string_view key) const;
  std::string command_;
  Json args_;
  bool bytes_payload_;
  std::vector<std::string> duplicate_keys_;
};

// serde-style description of a JSON value for type-mismatch texts ("floating point `1.5`").
std::string describe_unexpected(const Json& v);

}  // namespace qv
