# The text recognition plugin: Tesseract over Leptonica, decoded from memory.
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
add_library(qv_ocr STATIC
  plugins/quorvale-ocr/src/lib/ocr_engine.cpp
  plugins/quorvale-ocr/src/desktop/ocr_plugin.cpp)
target_include_directories(qv_ocr PUBLIC plugins/quorvale-ocr/src)
target_link_libraries(qv_ocr PUBLIC qv_services_core PkgConfig::TESSERACT)
