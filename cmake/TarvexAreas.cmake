# Adds every subfolder of the calling folder that has a CMakeLists.txt, in name order: each is
# one area's suite (tests, benchmarks).
macro(tarvex_add_area_folders)
  file(GLOB _children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  foreach(_child IN LISTS _children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()

# Sources that include X11's headers compile on their own, outside the batches: X11 defines Bool,
# Status and None as macros, which break the Qt and GStreamer headers of the files after them.
function(tarvex_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
