# The servers service's sources, included by tarvex_core/CMakeLists.txt into tarvex_core_impl.
target_sources(tarvex_core_impl PRIVATE
  servers/channel_access.cpp
  servers/fold_order.cpp
  servers/member_reports.cpp
  servers/public_channels.cpp
  servers/server_assets.cpp
  servers/server_events.cpp
  servers/server_log.cpp
  servers/server_op.cpp
  servers/server_operations.cpp
  servers/server_service.cpp
  servers/server_state.cpp
  servers/sync_pages.cpp
  servers/channel_layout.cpp
)
