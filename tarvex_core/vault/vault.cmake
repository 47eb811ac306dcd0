# The vault and recovery pools, included by tarvex_core/CMakeLists.txt into tarvex_core_impl.
target_sources(tarvex_core_impl PRIVATE
  vault/erasure_code.cpp
  vault/link_shards.cpp
  vault/recovery_pools.cpp
  vault/vault_files.cpp
  vault/vault_network.cpp
  vault/vault_network_bundles.cpp
  vault/vault_network_fetch.cpp
  vault/vault_network_shards.cpp
  vault/vault_network_uploads.cpp
  vault/vault_operations.cpp
  vault/vault_store.cpp
)
# Reed-Solomon shards (ISA-L).
pkg_check_modules(ISAL REQUIRED IMPORTED_TARGET libisal)
target_link_libraries(tarvex_core_impl PUBLIC PkgConfig::ISAL)
