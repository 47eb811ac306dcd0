# Update downloads and their installation, included by tarvex_core/CMakeLists.txt into
# tarvex_core_impl.
find_package(ZLIB REQUIRED)

# The Ed25519 public key (64 hexadecimal characters) that release packages are signed with. A
# build without one refuses to install any downloaded update.
set(TARVEX_UPDATE_PUBLIC_KEY "" CACHE STRING "Hex Ed25519 key that verifies update packages")

target_sources(tarvex_core_impl PRIVATE
  updates/update_operations.cpp
  updates/update_package.cpp
  updates/zip_archive.cpp
)
set_source_files_properties(updates/update_package.cpp PROPERTIES
  COMPILE_DEFINITIONS "TARVEX_UPDATE_PUBLIC_KEY=\"${TARVEX_UPDATE_PUBLIC_KEY}\"")
target_link_libraries(tarvex_core_impl PUBLIC ZLIB::ZLIB)
