# `cmake --install build [--prefix P]` lays the application out as a desktop application:
#   P/bin/tarvex                                    the program (run path: ../lib/tarvex)
#   P/lib/tarvex/                                   the core, the media engine module, the shared
#                                                   libraries they and the program link, audio_sidecar
#   P/share/tarvex/assets/                          the packaged assets
#   P/share/applications/chat.tarvex.Tarvex.desktop the launcher, which also handles tarvex:// links
#   P/share/icons/hicolor/NxN/apps/chat.tarvex.Tarvex.png
#   P/share/metainfo/chat.tarvex.Tarvex.metainfo.xml
# The program finds its helper and assets through tarvex/program_files.h, which names the same
# folders; the build folder keeps everything beside the executable and keeps working as it is.

set(TARVEX_APP_ID chat.tarvex.Tarvex)
set(TARVEX_INSTALL_LIBRARY_DIR lib/tarvex)
set(TARVEX_INSTALL_DATA_DIR share/tarvex)

# The run paths the installed files get in place of the build folder's.
set_target_properties(tarvex PROPERTIES INSTALL_RPATH "$ORIGIN/../${TARVEX_INSTALL_LIBRARY_DIR}")

install(TARGETS tarvex RUNTIME DESTINATION bin)
set(_private tarvex_core tarvex_media tarvex_media_engine tarvex_media_engine_media tarvex_media_engine_module
    audio_sidecar)
set_target_properties(${_private} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${_private} LIBRARY DESTINATION ${TARVEX_INSTALL_LIBRARY_DIR}
        RUNTIME DESTINATION ${TARVEX_INSTALL_LIBRARY_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets DESTINATION ${TARVEX_INSTALL_DATA_DIR})

# The icon at the theme's usual sizes: the 64-pixel application icon and the smaller ones made
# from it once (desktop/icons).
foreach(_size 16 22 24 32 48)
  install(FILES ${PROJECT_SOURCE_DIR}/desktop/icons/${_size}x${_size}.png
          DESTINATION share/icons/hicolor/${_size}x${_size}/apps RENAME ${TARVEX_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/assets/app_icon.png DESTINATION share/icons/hicolor/64x64/apps
        RENAME ${TARVEX_APP_ID}.png)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/${TARVEX_APP_ID}.metainfo.xml DESTINATION share/metainfo)

# The launcher names the installed program by its full path, so that it starts when the prefix's
# bin folder is not on the search path; the prefix is the one given to `cmake --install`, so the
# entry is written at install time.
install(CODE "set(TARVEX_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/desktop/${TARVEX_APP_ID}.desktop.in\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/TarvexDesktopEntry.cmake)
