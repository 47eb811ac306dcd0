# The identity service's sources, included by tarvex_core/CMakeLists.txt into tarvex_core_impl.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

set(_tarvex_wordlist_cpp ${CMAKE_CURRENT_BINARY_DIR}/identity/bip39_english_words.cpp)
add_custom_command(
  OUTPUT ${_tarvex_wordlist_cpp}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/identity/bip39_english.txt
          -DOUTPUT=${_tarvex_wordlist_cpp} -P ${CMAKE_CURRENT_SOURCE_DIR}/identity/embed_wordlist.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/identity/bip39_english.txt
          ${CMAKE_CURRENT_SOURCE_DIR}/identity/embed_wordlist.cmake
  COMMENT "Embedding the BIP39 word list"
  VERBATIM)

target_sources(tarvex_core_impl PRIVATE
  ${_tarvex_wordlist_cpp}
  identity/atomic_file.cpp
  identity/base58.cpp
  identity/bip39.cpp
  identity/device_key.cpp
  identity/identity_key_file.cpp
  identity/identity_key_pair.cpp
  identity/identity_operations.cpp
  identity/identity_service.cpp
  identity/password_hash_cost.cpp
  identity/peer_id.cpp
  identity/safety_number.cpp
  identity/secret_bytes.cpp
  identity/security_alert_store.cpp
  identity/verified_peer_store.cpp
)
target_link_libraries(tarvex_core_impl PUBLIC PkgConfig::SODIUM)
