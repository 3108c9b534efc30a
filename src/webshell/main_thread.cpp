/*
 * Hands work to GLib's default main context and tells whether the calling thread owns it.
 */
#include "webshell/main_thread.h"

#include <glib.h>

namespace qv::ui {

void post(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  // Called by the context's owner, this runs fn before post returns; otherwise fn is queued.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace qv::ui
