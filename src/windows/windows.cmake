# Window placement, settings files and the log reader without GTK, unit-tested on their own.
add_library(qv_windows_core STATIC
  src/windows/geometry.cpp
  src/app/log_tail.cpp)
target_link_libraries(qv_windows_core PUBLIC qv_core)

# The GTK side, built into the shell.
set(QV_WINDOWS_SHELL_SOURCES
  src/windows/geometry_gtk.cpp
  src/windows/quick_memo.cpp
  src/windows/note_windows.cpp
  src/services/window_service.cpp)
