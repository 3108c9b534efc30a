# The app lock's credential file, sharing and printing, and the updater.
add_library(qv_applock_core STATIC
  src/applock/credential_file.cpp
  src/applock/lock_state.cpp)
target_link_libraries(qv_applock_core PUBLIC qv_core)

set(QV_APPLOCK_SHELL_SOURCES
  src/share/share.cpp)
