# The application's root, above both layouts: it builds the window, the desktop shell and, below
# 600 logical pixels, the phone shell, registers every screen and binds deep links to the window.
file(GLOB _root_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/root/*.cpp ${PROJECT_SOURCE_DIR}/src/root/*.h)
target_sources(tarvex_shell PRIVATE ${_root_sources})
source_group(root FILES ${_root_sources})
