#pragma once
#include <functional>

namespace qv::ui {
// Runs `fn` on the main thread (the GTK loop). Safe from any thread.
void post(std::function<void()> fn);
// True on the thread that runs the GTK loop.
bool on_main_thread();
}  // namespace qv::ui
