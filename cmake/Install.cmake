# Install rules and the Debian package: the driver, and with the viewer its
# desktop entry, icon and the MIME type of the exchange files it opens.
# `cmake --install build` puts them under CMAKE_INSTALL_PREFIX (/usr/local by
# default), `cpack -G DEB` (run in the build directory) packs them for /usr.
include(GNUInstallDirs)

install(TARGETS stepnc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The viewer is optional: a build without Qt still installs the driver.
if(TARGET stepnc-viewer)
  install(TARGETS stepnc-viewer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/stepnc-viewer.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/stepnc-viewer.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  # The same icon drawn at the theme's sizes (packaging/render-icons).
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/stepnc-viewer-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
      RENAME stepnc-viewer.png)
  endforeach()
  # The desktop's MIME database reads every file of this folder; Debian's
  # shared-mime-info rebuilds it through its trigger when a package adds one.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/stepnc-viewer-mime.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME stepnc-viewer.xml)
endif()

set(CPACK_PACKAGE_NAME stepnc)
set(CPACK_PACKAGE_VENDOR "stepnc developers")
set(CPACK_PACKAGE_CONTACT "stepnc developers <stepnc@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and checker for STEP-NC (ISO 14649) programs")
# One paragraph of lines short enough for apt's and dpkg's listings.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Reads ISO 10303-21 exchange files holding ISO 14649 NC programs against"
  "the compiled schema, checks every instance and writes each warning and"
  "error to a log beside the file. The command-line driver stepnc opens"
  "files, lists tokens, describes the schema and prints a file's project"
  "tree; the desktop viewer stepnc-viewer shows the project tree and the log"
  "side by side.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Packaged programs carry no debugging information: it would multiply the
# package's size, and the build directory keeps it.
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the libraries the programs link (dpkg-shlibdeps), so it
# names Qt's runtime packages, which bring the X11 platform plugin, rather
# than the -dev packages the build needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils")
include(CPack)
