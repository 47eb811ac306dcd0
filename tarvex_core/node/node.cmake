# The peer-to-peer node: a DHT node (OpenDHT) that carries sealed envelopes between peers.
pkg_check_modules(OPENDHT REQUIRED IMPORTED_TARGET opendht)
target_sources(tarvex_core_impl PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/envelope.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node_state_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/peer_node.cpp
  ${CMAKE_CURRENT_LIST_DIR}/peer_node_send.cpp
  ${CMAKE_CURRENT_LIST_DIR}/peer_node_receive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/peer_node_links.cpp
  ${CMAKE_CURRENT_LIST_DIR}/peer_node_topics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/peer_node_presence.cpp
  ${CMAKE_CURRENT_LIST_DIR}/peer_node_devices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/peer_node_relay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node_links.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node_operations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_links.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conference_operations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transport_operations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/room_operations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voice_access.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signal_access.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voice_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voice_topology.cpp
  ${CMAKE_CURRENT_LIST_DIR}/forwarder_rooms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/temporary_nicknames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fetch_node.cpp
  ${CMAKE_CURRENT_LIST_DIR}/peer_node_sessions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/access_code_guesses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/incoming_friend_requests.cpp
)
target_link_libraries(tarvex_core_impl PUBLIC PkgConfig::OPENDHT)
