# Window placement, settings files and the log reader without GTK, unit-tested on their own.
add_library(qv_windows_core STATIC
  src/windows/geometry.cpp
  src/app/log_tail.cpp)
target_link_libraries(qv_windows_core PUBLIC qv_core)
