# Install-time step: writes the desktop entry for the prefix being installed to, so that its Exec
# names the installed program wherever it lands, and installs it.
# Set before this script runs: LANFAN_APP_ID, LANFAN_DESKTOP_TEMPLATE, LANFAN_DESKTOP_STAGE,
# LANFAN_INSTALL_BINDIR, LANFAN_INSTALL_DATADIR.

function(lanfan_install_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

lanfan_install_dir(bindir "${LANFAN_INSTALL_BINDIR}")
lanfan_install_dir(datadir "${LANFAN_INSTALL_DATADIR}")
set(exec "${bindir}/lanfan-steward")

# The Exec key's quoting: a path with any character outside this set goes in double quotes, with
# '"', '`', '$' and '\' escaped by a backslash; then the general string escape doubles every
# backslash, and '%' (a field code) is written twice.
if(exec MATCHES "[^A-Za-z0-9/._+-]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
  string(REPLACE "\\" "\\\\" exec "${exec}")
endif()
string(REPLACE "%" "%%" exec "${exec}")

set(LANFAN_EXEC "${exec}")
configure_file("${LANFAN_DESKTOP_TEMPLATE}" "${LANFAN_DESKTOP_STAGE}/${LANFAN_APP_ID}.desktop" @ONLY)
file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE
     FILES "${LANFAN_DESKTOP_STAGE}/${LANFAN_APP_ID}.desktop")
