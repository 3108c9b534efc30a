#pragma once
namespace qv {
// Builds the application and runs its event loop; returns the process exit code.
int run(int argc, char** argv);

// For the tray, the menus, the hotkeys and deep links; main thread only, once `run` has built the
// application (before that they do nothing).
// Every way out of the application: the pages flush unsaved text first (the quit handshake).
void request_app_exit(int code);
// Places, shows and focuses the quick-memo window.
void show_quick_memo_window();
// Visible quick-memo window: hidden; otherwise shown.
void toggle_quick_memo_window();
// The quick-memo window while someone is signed in, else the main window.
void open_quick_memo_or_main();
}  // namespace qv
