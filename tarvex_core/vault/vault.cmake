# The vault and recovery pools, included by tarvex_core/CMakeLists.txt into tarvex_core_impl.
target_sources(tarvex_core_impl PRIVATE
  vault/recovery_pools.cpp
  vault/vault_operations.cpp
  vault/vault_store.cpp
)
