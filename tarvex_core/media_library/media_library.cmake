# The emote and sticker library's sources, included by tarvex_core/CMakeLists.txt into
# tarvex_core_impl.
pkg_check_modules(TARVEX_IMAGE REQUIRED IMPORTED_TARGET libpng libwebp libwebpdemux libwebpmux)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)

target_sources(tarvex_core_impl PRIVATE
  media_library/asset_fetch.cpp
  media_library/image_codec.cpp
  media_library/image_store.cpp
  media_library/image_usage.cpp
  media_library/media_library.cpp
  media_library/media_operations.cpp
  media_library/profile_media.cpp
  media_library/profile_media_operations.cpp
  media_library/server_access.cpp
  media_library/showcase_assets.cpp
  media_library/sticker_pack.cpp
  media_library/stored_image_conversion.cpp
)
target_link_libraries(tarvex_core_impl PUBLIC PkgConfig::TARVEX_IMAGE JPEG::JPEG GIF::GIF)
