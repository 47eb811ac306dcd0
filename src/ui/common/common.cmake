# What both layouts read, below the phone and the desktop shell: the rules, states, marks, glyphs,
# dialogs and the rule parts of the menus, a folder per area. It builds into the shell's library
# beside both layouts; scripts/check-layers keeps it from including either of them.
file(GLOB_RECURSE _common_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/ui/common/*.cpp
     ${PROJECT_SOURCE_DIR}/src/ui/common/*.h)
target_sources(tarvex_shell PRIVATE ${_common_sources})
source_group(TREE ${PROJECT_SOURCE_DIR}/src/ui/common PREFIX common FILES ${_common_sources})
