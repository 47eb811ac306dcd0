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
  web/curl_on_demand.cpp
)
# The web client library is opened on the first request (web/curl_on_demand.cpp): only its headers
# are used at build time. That file is compiled on its own, outside the core's batches.
set_source_files_properties(web/curl_on_demand.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_include_directories(tarvex_core_impl PRIVATE $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(tarvex_core_impl PUBLIC LibXml2::LibXml2 ${CMAKE_DL_LIBS})
