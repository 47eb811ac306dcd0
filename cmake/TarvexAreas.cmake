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

# The libraries of screens (the shell's chrome and dialogs, the settings windows, server
# administration, the archive screens, the call, conference and voice stages, the routes) compile
# with -O1 in the optimised builds: their code runs when the user opens or changes something, and
# its time goes to Qt's own libraries, while -O2 made their batches a third longer to compile. What
# runs for every message, frame or keystroke (the holders and services, the bridge, the chat views,
# panes, text, pickers and composer, the widget kit, the media engine and the core) keeps -O2, and
# the benchmarks measure it.
function(tarvex_screen_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
endfunction()

# Runs the moc only for targets that need it: one of whose sources, or the header beside a source,
# declares a meta-object. Most test programs and tools declare none, and their moc step and its
# empty unit cost some two CPU-minutes of a cold build. Called once, for the whole tree.
function(tarvex_moc_only_where_needed dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(automoc ${target} AUTOMOC)
    get_target_property(type ${target} TYPE)
    if(NOT automoc OR type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(needed OFF)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
      cmake_path(REPLACE_EXTENSION source LAST_ONLY .h OUTPUT_VARIABLE header)
      foreach(file IN ITEMS ${source} ${header})
        if(EXISTS ${file})
          file(STRINGS ${file} declares REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
          if(declares)
            set(needed ON)
            break()
          endif()
        endif()
      endforeach()
      if(needed)
        break()
      endif()
    endforeach()
    if(NOT needed)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    tarvex_moc_only_where_needed(${subdirectory})
  endforeach()
endfunction()
