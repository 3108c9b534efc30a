# The reminders plugin: the scheduler and the commands (no GTK), and the shell's binding in init.cpp.
set(QV_REMINDERS_DIR ${CMAKE_CURRENT_LIST_DIR}/src)
add_library(qv_reminders_core STATIC
  ${QV_REMINDERS_DIR}/desktop/scheduler.cpp
  ${QV_REMINDERS_DIR}/lib/commands.cpp)
target_include_directories(qv_reminders_core PUBLIC ${PROJECT_SOURCE_DIR}/plugins)
target_link_libraries(qv_reminders_core PUBLIC qv_core Threads::Threads)
set(QV_REMINDERS_SHELL_SOURCES ${QV_REMINDERS_DIR}/lib/init.cpp)
