#pragma once
// "plugin:updater|check", "download", "install" and "download_and_install": the update manifest
// from a build setting, packages checked against the configured minisign key before they are kept,
// and the install (see install.h). Download progress reaches the calling window as the event
// "updater://download" {rid, event: "Started" | "Progress" | "Finished", data}.
#include <functional>
#include <string>

#include "updater/install.h"

namespace qv {

class Registry;
class WebShell;

namespace updater {

struct Settings {
  std::string endpoint;     // the manifest's address
  std::string public_key;   // minisign public key (file text or its Base64)
  std::string current_version;
  std::string cache_dir;    // where packages are downloaded to
  std::function<InstallTarget()> target;
};

void register_commands(Registry& reg, WebShell& shell, Settings settings);

}  // namespace updater
}  // namespace qv
