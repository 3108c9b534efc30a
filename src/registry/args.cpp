/*
 * Gives command handlers typed access to the JSON arguments of one call. The getters look a key up
 * through find or require, check the JSON type and range, and report a mismatch through fail,
 * which throws a CommandError naming the key and the command. The opt_ getters add a test for
 * absent or null and then hand over to the required getter of the same type. The two free
 * functions at the top word the offending value for these messages and for the menu decoder.
 */
#include "registry/args.h"

#include <cmath>
#include <limits>

namespace qv {

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  // Bytes are taken as unsigned so that those of UTF-8 sequences, 0x80 and up, are copied
  // unchanged; as negative chars they would pass the c < 0x20 test and be escaped.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string describe_unexpected(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: {
      std::string d = v.dump();
      // Keeps a float recognisable as one when its dump has neither point nor exponent. The digit
      // test leaves NaN and infinity alone, which the library dumps as null.
      if (d.find_first_of(".eE") == std::string::npos && d.find_first_of("0123456789") != std::string::npos) d += ".0";
      return "floating point `" + d + "`";
    }
    case Json::value_t::string: return "string " + debug_quoted(v.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unknown value";
  }
}

namespace {
std::string invalid_type(const Json& v, const char* expected) {
  return "invalid type: " + describe_unexpected(v) + ", expected " + expected;
}
// For the right kind of value outside the range, such as 300 for a u8; invalid_type is for the
// wrong kind, such as a string there.
std::string invalid_value(const Json& v, const char* expected) {
  return "invalid value: " + describe_unexpected(v) + ", expected " + expected;
}
}  // namespace

Args::Args(std::string command, Json args, bool bytes_payload, std::vector<std::string> duplicate_keys)
    : command_(std::move(command)), args_(std::move(args)), bytes_payload_(bytes_payload),
      duplicate_keys_(std::move(duplicate_keys)) {}

void Args::fail(std::string_view key, const std::string& detail) const {
  throw CommandError("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + detail);
}

const Json* Args::find(std::string_view key) const {
  // Comes before the lookup, so with a bytes payload even the opt_ getters throw rather than
  // report the key as absent.
  if (bytes_payload_) fail(key, "command " + command_ + " expected a value for key " + std::string(key) +
                                    " but the IPC call used a bytes payload");
  // Arguments that aren't an object count as having no keys. The returned pointer refers into
  // args_ and is valid only as long as that is.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

// A key present with null passes here, so the caller's type check reports it as an invalid type
// and not as missing.
const Json& Args::require(std::string_view key) const {
  const Json* v = find(key);
  if (!v) fail(key, "command " + command_ + " missing required key " + std::string(key));
  return *v;
}

std::string Args::text(std::string_view key) const {
  const Json& v = require(key);
  if (!v.is_string()) fail(key, invalid_type(v, "a string"));
  return v.get<std::string>();
}

bool Args::boolean(std::string_view key) const {
  const Json& v = require(key);
  if (!v.is_boolean()) fail(key, invalid_type(v, "a boolean"));
  return v.get<bool>();
}

double Args::number(std::string_view key) const {
  const Json& v = require(key);
  // Integers are accepted too and converted; beyond 2^53 they may be rounded.
  if (!v.is_number()) fail(key, invalid_type(v, "f64"));
  return v.get<double>();
}

uint64_t Args::u64(std::string_view key) const {
  const Json& v = require(key);
  // The unsigned test comes first because is_number_integer is true for both kinds. The signed
  // branch serves non-negative values stored as signed integers.
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) {
    if (v.get<int64_t>() < 0) fail(key, invalid_value(v, "u64"));
    return static_cast<uint64_t>(v.get<int64_t>());
  }
  // There is no return after this, so fail must never come back.
  fail(key, invalid_type(v, "u64"));
}

uint32_t Args::u32(std::string_view key) const {
  const Json& v = require(key);
  if (v.is_number_integer() || v.is_number_unsigned()) {
    bool neg = v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() < 0;
    // 4294967295 is the largest value accepted. A float such as 3.0 doesn't reach this line and is
    // an invalid type, even though it is whole.
    if (neg || v.get<uint64_t>() > std::numeric_limits<uint32_t>::max()) fail(key, invalid_value(v, "u32"));
    return static_cast<uint32_t>(v.get<uint64_t>());
  }
  fail(key, invalid_type(v, "u32"));
}

int64_t Args::i64(std::string_view key) const {
  const Json& v = require(key);
  if (v.is_number_unsigned()) {
    // Checked before the cast, which would turn 9223372036854775808 into a negative number.
    if (v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) fail(key, invalid_value(v, "i64"));
    return static_cast<int64_t>(v.get<uint64_t>());
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  fail(key, invalid_type(v, "i64"));
}

std::vector<uint8_t> Args::bytes(std::string_view key) const {
  const Json& v = require(key);
  if (!v.is_array()) fail(key, invalid_type(v, "a sequence"));
  std::vector<uint8_t> out;
  out.reserve(v.size());
  // Stops at the first bad element, and the message names the array's key, not the index. In [1,
  // 256] the 256 is an invalid value, as -1 would be, while 1.5 is an invalid type.
  for (const auto& e : v) {
    if (e.is_number_unsigned() || (e.is_number_integer() && e.get<int64_t>() >= 0)) {
      if (e.get<uint64_t>() > 255) fail(key, invalid_value(e, "u8"));
      out.push_back(static_cast<uint8_t>(e.get<uint64_t>()));
    } else if (e.is_number_integer()) {
      fail(key, invalid_value(e, "u8"));
    } else {
      fail(key, invalid_type(e, "u8"));
    }
  }
  return out;
}

Json Args::object(std::string_view key) const {
  const Json& v = require(key);
  if (!v.is_object()) fail(key, invalid_type(v, "a map"));
  return v;
}

Json Args::array(std::string_view key) const {
  const Json& v = require(key);
  if (!v.is_array()) fail(key, invalid_type(v, "a sequence"));
  return v;
}

// No type check: null is returned like any other value, and only a missing key fails.
Json Args::value(std::string_view key) const { return require(key); }

// Absent and null both give nothing, but a value of the wrong type still throws, through text. The
// other opt_ getters follow the same rule.
std::optional<std::string> Args::opt_text(std::string_view key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  return text(key);
}

std::optional<int64_t> Args::opt_i64(std::string_view key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  return i64(key);
}

std::optional<double> Args::opt_number(std::string_view key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  return number(key);
}

std::optional<bool> Args::opt_boolean(std::string_view key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  return boolean(key);
}

}  // namespace qv
