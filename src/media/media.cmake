# Native media work for the players (the waveform of stored recordings, decoded with GStreamer).
pkg_check_modules(GSTREAMER REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-app-1.0 gstreamer-audio-1.0)
add_library(qv_media STATIC
  src/media/waveform.cpp
  src/media/waveform_gst.cpp
  src/media/media_commands.cpp)
target_link_libraries(qv_media PUBLIC qv_services_core PkgConfig::GSTREAMER)
