#pragma once
// Where the save dialog opens: a bare file name (what pages pass) starts in the user's downloads
// folder; a full path keeps its own folder; a folder opens as is.
#include <functional>
#include <optional>
#include <string>

namespace qv {

struct SaveStart {
  std::string folder;  // "" leaves the toolkit's choice
  std::string name;    // "" suggests no name
};

SaveStart save_dialog_start(const std::optional<std::string>& default_path, const std::string& downloads_dir,
                            const std::function<bool(const std::string&)>& is_dir);

// The user's downloads folder, else the home folder.
std::string downloads_folder();

}  // namespace qv
