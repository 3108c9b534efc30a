/*
 * Watches each window's view for the start of a load and tells the listeners that its page has
 * gone, as it does when the window is destroyed. The set of watched labels keeps the set-up to
 * once per window.
 */
#include "services/page_life.h"

#include "webshell/webshell.h"

namespace qv {

namespace {
struct Watch {
  PageLife* life;
  std::string label;
};
}  // namespace

PageLife::PageLife(WebShell* shell) : shell_(shell) {
  if (shell_)
    shell_->on_destroy.push_back([this](AppWindow& w) {
      // Forgetting the label lets a later window with the same label be watched and set up afresh.
      watched_.erase(w.label);
      gone(w.label);
    });
}

void PageLife::watch(const std::string& label) {
  if (!shell_ || watched_.count(label)) return;
  AppWindow* w = shell_->find(label);
  if (!w || !w->view) return;
  watched_.insert(label);
  for (auto& fn : first_use_) fn(*w);
  g_signal_connect_data(w->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer p) {
                          auto* watch = static_cast<Watch*>(p);
                          if (ev == WEBKIT_LOAD_STARTED) watch->life->gone(watch->label);
                        }),
                        new Watch{this, label}, [](gpointer p, GClosure*) { delete static_cast<Watch*>(p); },
                        GConnectFlags(0));
}

void PageLife::gone(const std::string& label) {
  for (auto& fn : listeners_) fn(label);
}

}  // namespace qv
