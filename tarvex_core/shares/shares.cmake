# Content shares: large files by link, over direct streams between the nodes.
target_sources(tarvex_core_impl PRIVATE
  shares/share_channel.cpp
  shares/share_format.cpp
  shares/share_operations.cpp
  shares/share_service.cpp
  shares/share_service_download.cpp
  shares/share_service_serving.cpp
)
