# Link previews, the emote and GIF catalogues and update downloads from the web, included by tarvex_core/CMakeLists.txt into tarvex_core_impl.
find_package(CURL REQUIRED)
find_package(LibXml2 REQUIRED)

target_sources(tarvex_core_impl PRIVATE
  web/address_filter.cpp
  web/emote_import.cpp
  web/gif_catalogue.cpp
  web/http_fetch.cpp
  web/link_preview_fetch.cpp
  web/page_metadata.cpp
)
target_link_libraries(tarvex_core_impl PUBLIC CURL::libcurl LibXml2::LibXml2)
