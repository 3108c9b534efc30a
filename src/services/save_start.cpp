/*
 * Works out the folder and file name a save dialog opens with. An absolute path is tried as a
 * folder first, then split into folder and name; a relative one gives at most a name, and the
 * downloads folder steps in where no usable folder is named.
 */
#include "services/save_start.h"

#include <glib.h>

namespace qv {

SaveStart save_dialog_start(const std::optional<std::string>& default_path, const std::string& downloads_dir,
                            const std::function<bool(const std::string&)>& is_dir) {
  SaveStart start;
  const bool downloads_ok = !downloads_dir.empty() && is_dir(downloads_dir);
  if (!default_path || default_path->empty()) {
    if (downloads_ok) start.folder = downloads_dir;
    return start;
  }
  const std::string& path = *default_path;
  if (g_path_is_absolute(path.c_str())) {
    if (is_dir(path)) {
      start.folder = path;
      return start;
    }
    gchar* dir = g_path_get_dirname(path.c_str());
    gchar* name = g_path_get_basename(path.c_str());
    // With "/a/b/x.pdf", an existing "/a/b" is opened with the name "x.pdf"; if "/a/b" is no
    // folder, the name stays and downloads is used.
    if (is_dir(dir)) start.folder = dir;
    else if (downloads_ok) start.folder = downloads_dir;
    start.name = name;
    g_free(dir);
    g_free(name);
    return start;
  }
  // A relative text never names a folder of ours: only its last part is a suggestion.
  gchar* name = g_path_get_basename(path.c_str());
  std::string base = name;
  g_free(name);
  if (base != "." && base != ".." && base != G_DIR_SEPARATOR_S) start.name = base;
  if (downloads_ok) start.folder = downloads_dir;
  return start;
}

std::string downloads_folder() {
  const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (d && *d && g_file_test(d, G_FILE_TEST_IS_DIR)) return d;
  return g_get_home_dir();
}

}  // namespace qv
