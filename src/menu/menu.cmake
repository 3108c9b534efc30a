# The menu model, accelerators and click routing without GTK, unit-tested on their own.
add_library(qv_menu_core STATIC
  src/menu/model.cpp
  src/menu/accelerator.cpp
  src/menu/router.cpp)
target_link_libraries(qv_menu_core PUBLIC qv_core)

# The GTK side (menu bars and the tray), built into the shell.
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
set(QV_MENU_SHELL_SOURCES
  src/menu/menu_bar.cpp
  src/tray/tray.cpp
  src/tray/glyph.cpp)
# The help page: a setting of the build, by default the web app's host.
set(QV_HELP_URL "${QV_DEFAULT_API_BASE}/help/" CACHE STRING "Address the help menu opens")
