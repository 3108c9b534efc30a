#pragma once
// Small files only this user may read (tokens, credentials): written next to their final name and
// renamed over it, so a reader sees the old or the new content, never a partial or a looser one.
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Creates `dir` (0700, tightened when it already exists), removes a leftover `staging` file, writes
// `bytes` into a new 0600 staging file, flushes it and renames it over `name`. Answers an error text
// made of a fixed prefix and the system's text ("create_dir_all: ", "remove stale staging: ",
// "create staging: ", "write staging: ", "sync staging: ", "chmod staging: ", or `rename_prefix`), or nothing.
std::optional<std::string> write_private_file(const std::string& dir, const std::string& name, const std::string& staging,
                                              std::string_view bytes, const std::string& rename_prefix);

// The whole content of `path`; nothing when it does not exist (`error` stays empty) or cannot be read
// (`error` is `prefix` and the system's text). A link at `path` is not followed.
std::optional<std::string> read_private_file(const std::string& path, const std::string& prefix, std::optional<std::string>& error);

}  // namespace qv
