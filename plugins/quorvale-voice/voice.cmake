# The voice keep-alive plugin: three commands that check their arguments and answer null on the desktop.
add_library(qv_voice_plugin STATIC ${CMAKE_CURRENT_LIST_DIR}/src/lib/commands.cpp)
target_include_directories(qv_voice_plugin PUBLIC ${PROJECT_SOURCE_DIR}/plugins)
target_link_libraries(qv_voice_plugin PUBLIC qv_core)
