#pragma once
// Installing a verified package. Only an AppImage can replace itself: the package is copied beside
// it (0755), flushed and renamed over it. Any other install (a distribution package, a build tree)
// is not ours to overwrite, so the package is kept in the user's download folder instead.
#include <optional>
#include <string>

namespace qv::updater {

struct InstallTarget {
  std::string appimage;      // $APPIMAGE, or empty
  std::string download_dir;  // $XDG_DOWNLOAD_DIR (or ~/Downloads)
};

// Nothing on success; else an error text: "install-failed: ..." ("disk" when writing failed).
std::optional<std::string> install_package(const std::string& package, const std::string& file_name, const InstallTarget& target);

}  // namespace qv::updater
