# The web-process extension of the byte route (see src/services/byte_route.h). Built into
# <build>/webext, next to the binary, which is where the shell looks first; installed under
# <libdir>/quorvale/webext. That directory must hold nothing else: WebKit loads every module in it.
include(GNUInstallDirs)
pkg_check_modules(WEBKIT_WEBEXT REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
add_library(qvwebext MODULE src/webext/fast_path_ext.cpp)
target_include_directories(qvwebext PRIVATE src)
target_link_libraries(qvwebext PRIVATE PkgConfig::WEBKIT_WEBEXT)
set_target_properties(qvwebext PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/webext"
  CXX_VISIBILITY_PRESET hidden
  PREFIX "lib")
set(QV_WEBEXT_INSTALL_DIR "${CMAKE_INSTALL_FULL_LIBDIR}/quorvale/webext")
install(TARGETS qvwebext LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}/quorvale/webext")
