# Runs at install time, when the prefix is known (`cmake --install --prefix`, CPack's /usr): the
# menu entry starts the launcher by its installed path, since ~/.local/bin is not on the PATH
# of every desktop session. Expects KIV_DESKTOP_TEMPLATE and KIV_DESKTOP_STAGING.
set(KIV_LAUNCHER "${CMAKE_INSTALL_PREFIX}/bin/kivvoice")
# One staging folder per prefix, so that installs into different prefixes never share a file.
string(MD5 prefix_key "${CMAKE_INSTALL_PREFIX}")
set(staged "${KIV_DESKTOP_STAGING}/${prefix_key}/com.kivvoice.app.desktop")
configure_file("${KIV_DESKTOP_TEMPLATE}" "${staged}" @ONLY)
file(INSTALL "${staged}" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications")
