/*
 * Creates the state the native services share and registers their commands on one registry.
 * Uploads, HTTP and WebSocket get the same page watcher, so one window's page going away reaches
 * their listeners through it, while the file and dialog commands share one set of picked paths.
 */
#include "services/services.h"

#include <cstdlib>

#include "auth/token_store.h"
#include "config/paths.h"
#include "media/media_commands.h"
#include "registry/registry.h"
#include "services/app_events.h"
#include "services/byte_route.h"
#include "services/dialog_service.h"
#include "services/fs_service.h"
#include "services/http_service.h"
#include "services/opener_service.h"
#include "services/page_life.h"
#include "services/process_service.h"
#include "services/websocket_service.h"
#include "upload/upload_sessions.h"
#include "webshell/webshell.h"

namespace qv {

std::string api_base() {
#ifdef QV_TEST_BUILD
  if (const char* v = std::getenv("QV_TEST_API_BASE"); v && *v) return v;
#endif
  return QV_API_BASE;
}

void register_native_services(Registry& reg, WebShell* shell, ServiceHooks hooks) {
  // Process-wide state, alive until exit.
  static auto* life = new PageLife(shell);
  // These statics are set up on the first call only, and the captureless lambdas below can use
  // them because they are not locals of one call.
  static auto* uploads = new UploadSessions([] { return paths::cache_dir(); });
  static auto* picked = new fsscope::PickedPaths();

  register_token_commands(reg, [] { return paths::data_dir(); });
  // Runs later, at a window's first use of a service, and only if the route loaded; without a
  // shell there is no window to install it in.
  if (shell && load_byte_route(shell->context()))
    life->on_first_use([shell](AppWindow& w) { install_byte_route(shell, w, *uploads); });
  register_upload_commands(reg, *uploads, api_base, [](const std::string& window) { life->watch(window); });
  register_process_commands(reg, hooks.request_exit, hooks.request_restart);
  register_http_commands(reg, *life);
  register_websocket_commands(reg, shell, *life);
  register_opener_commands(reg);
  register_fs_commands(reg, *picked, [] { return paths::data_dir(); });
  register_media_commands(reg, [] { return paths::data_dir(); });
  register_dialog_commands(reg, shell, *picked);
  if (shell) register_app_commands(reg, *shell);
#ifdef QV_TEST_BUILD
  reg.immediate("qv_test_upload_frames", [](Call&) { return Json(byte_route_last_upload_frames()); });
#endif
}

}  // namespace qv
