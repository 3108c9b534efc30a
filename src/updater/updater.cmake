# The updater: where the manifest is and which key signs the packages are build settings.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
string(JSON QV_DEFAULT_UPDATER_PUBLIC_KEY GET "${QV_BUILD_SETTINGS}" updaterPublicKey)
set(QV_UPDATER_ENDPOINT "${QV_API_BASE}/updates/latest.json" CACHE STRING "Address of the update manifest")
set(QV_UPDATER_PUBLIC_KEY "${QV_DEFAULT_UPDATER_PUBLIC_KEY}" CACHE STRING
    "minisign public key of the update packages (Base64 of the key file); release builds set their own")

# Signatures, the manifest and the install, without GTK: unit-tested on their own.
add_library(qv_updater_core STATIC
  src/updater/minisign.cpp
  src/updater/manifest.cpp
  src/updater/install.cpp)
target_link_libraries(qv_updater_core PUBLIC qv_services_core PkgConfig::SODIUM)

set(QV_UPDATER_SHELL_SOURCES src/updater/updater.cpp)
