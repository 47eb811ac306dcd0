# The archive service's sources, included by tarvex_core/CMakeLists.txt into tarvex_core_impl.
target_sources(tarvex_core_impl PRIVATE
  archive/archive_operations.cpp
  archive/server_shards.cpp
  archive/signed_archive.cpp
)
