# Routing of the app's own links without GTK, unit-tested on its own.
add_library(qv_deeplink_core STATIC src/deeplink/route.cpp)
target_link_libraries(qv_deeplink_core PUBLIC qv_windows_core)
