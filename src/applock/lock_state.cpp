/*
 * Keeps one process-wide flag that the app_lock_report_state command overwrites and locked()
 * reads; it is false until the first report.
 */
#include "applock/lock_state.h"

#include <atomic>

#include "registry/registry.h"

namespace qv::applock {
namespace {
std::atomic<bool> app_locked{false};
}

bool locked() { return app_locked.load(); }

void register_state_command(Registry& reg) {
  reg.immediate("app_lock_report_state", [](Call& c) {
    app_locked.store(c.args.boolean("locked"));
    return Json(nullptr);
  });
}

}  // namespace qv::applock
