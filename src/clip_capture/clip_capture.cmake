# The local web-page capture: its rules without GTK (unit-tested), the command and windows in the shell.
add_library(qv_clip_core STATIC src/clip_capture/capture.cpp)
target_link_libraries(qv_clip_core PUBLIC qv_core)

set(QV_CLIP_SHELL_SOURCES src/clip_capture/clip_capture.cpp)
