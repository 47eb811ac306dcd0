# File transfers between peers, included by tarvex_core/CMakeLists.txt into tarvex_core_impl.
target_sources(tarvex_core_impl PRIVATE
  files/file_chunks.cpp
  files/file_operations.cpp
  files/file_transfer.cpp
  files/history_files.cpp
)
