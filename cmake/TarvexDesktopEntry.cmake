# Run by `cmake --install`: writes the launcher from its template (TARVEX_DESKTOP_TEMPLATE, set by
# the install rules) for the prefix being installed into.
set(_program "${CMAKE_INSTALL_PREFIX}/bin/tarvex")
set(_exec "${_program}")
# Quoted only where a character needs it: simple programs that read launchers (xdg-open without a
# desktop session) take the first word of Exec as the program and do not undo quoting. Inside the
# quotes " ` $ and \ take a backslash, a percent sign is doubled, and the file format's string
# escaping doubles every backslash once more.
if(_program MATCHES "[^A-Za-z0-9/._+-]")
  string(REPLACE "\\" "\\\\" _exec "${_exec}")
  string(REPLACE "\"" "\\\"" _exec "${_exec}")
  string(REPLACE "`" "\\`" _exec "${_exec}")
  string(REPLACE "$" "\\$" _exec "${_exec}")
  string(REPLACE "%" "%%" _exec "${_exec}")
  string(REPLACE "\\" "\\\\" _exec "${_exec}")
  set(_exec "\"${_exec}\"")
endif()
set(TARVEX_DESKTOP_EXEC "${_exec}")
string(REPLACE "\\" "\\\\" TARVEX_DESKTOP_TRYEXEC "${_program}")
set(_entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/chat.tarvex.Tarvex.desktop")
message(STATUS "Installing: ${_entry}")
configure_file("${TARVEX_DESKTOP_TEMPLATE}" "${_entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_entry}")
