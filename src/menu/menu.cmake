# The menu model, accelerators, click routing and the global hotkeys' rules without GTK, unit-tested on their own.
add_library(qv_menu_core STATIC
  src/menu/model.cpp
  src/menu/accelerator.cpp
  src/menu/router.cpp
  src/menu/context_menu_model.cpp
  src/hotkeys/hotkeys.cpp)
target_link_libraries(qv_menu_core PUBLIC qv_core qv_services_core)

# The GTK side (menu bars, the tray, the hotkeys' grab), built into the shell.
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(KEYBINDER REQUIRED IMPORTED_TARGET keybinder-3.0)
set(QV_MENU_SHELL_SOURCES
  src/menu/menu_bar.cpp
  src/menu/context_menu.cpp
  src/tray/tray.cpp
  src/tray/glyph.cpp
  src/hotkeys/keybinder_backend.cpp)
# The help page: a setting of the build, by default the web app's host.
set(QV_HELP_URL "${QV_DEFAULT_API_BASE}/help/" CACHE STRING "Address the help menu opens")
