# Native services for the pages (src/services, src/auth, src/upload).
# The same QV_API_BASE that picks the front end's server (scripts/build.sh), unless set here.
if(NOT "$ENV{QV_API_BASE}" STREQUAL "")
  set(QV_API_BASE_DEFAULT "$ENV{QV_API_BASE}")
else()
  set(QV_API_BASE_DEFAULT "${QV_DEFAULT_API_BASE}")
endif()
set(QV_API_BASE "${QV_API_BASE_DEFAULT}" CACHE STRING "Origin (and base path) of the server's API; uploads go only there")
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)

# Pure parts: no display, no network; unit-tested on their own.
add_library(qv_services_core STATIC
  src/services/base64.cpp
  src/services/fs_scope.cpp
  src/services/http_util.cpp
  src/services/save_start.cpp
  src/auth/token_store.cpp
  src/upload/multipart.cpp
  src/upload/upload_sessions.cpp)
target_link_libraries(qv_services_core PUBLIC qv_core)

add_library(qv_services STATIC
  src/services/app_events.cpp
  src/services/net.cpp
  src/services/byte_route.cpp
  src/services/streams.cpp
  src/services/http_client.cpp
  src/services/http_service.cpp
  src/services/page_life.cpp
  src/services/websocket_service.cpp
  src/services/fs_service.cpp
  src/services/dialog_service.cpp
  src/services/opener_service.cpp
  src/services/process_service.cpp
  src/services/notification.cpp
  src/services/services.cpp
  src/upload/upload_commands.cpp)
include(src/media/media.cmake)
target_link_libraries(qv_services PUBLIC qv_services_core qv_media PkgConfig::WEBKIT PkgConfig::LIBNOTIFY)
include(src/webext/webext.cmake)
add_dependencies(qv_services qvwebext)
target_compile_definitions(qv_services PRIVATE QV_API_BASE="${QV_API_BASE}" QV_WEBEXT_INSTALL_DIR="${QV_WEBEXT_INSTALL_DIR}")
if(QV_TEST_BUILD)
  target_compile_definitions(qv_services PRIVATE QV_TEST_BUILD=1)
endif()
