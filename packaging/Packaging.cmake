# The Debian package: the program folder under /opt/velmora, a launcher, the icon in the
# hicolor theme (SVG + PNG sizes rendered from it), AppStream metadata and a command in
# /usr/bin. `cmake --build build --target package` writes build/velmora_<version>_<arch>.deb
# and its debug symbols, build/velmora-dbgsym_<version>_<arch>.ddeb.

set(VELMORA_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
set(VELMORA_ICON_SIZES 16 24 32 48 64 128 256)
file(MAKE_DIRECTORY ${VELMORA_PACKAGING_DIR})

# PNG sizes of the icon; the 128 px one is also the window icon in the program folder.
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  set(icon_pngs)
  foreach(size ${VELMORA_ICON_SIZES})
    set(png ${VELMORA_PACKAGING_DIR}/icons/${size}x${size}/velmora.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMORA_PACKAGING_DIR}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CMAKE_SOURCE_DIR}/packaging/velmora.svg
      DEPENDS ${CMAKE_SOURCE_DIR}/packaging/velmora.svg
      COMMENT "Rendering the ${size} px icon" VERBATIM)
    list(APPEND icon_pngs ${png})
  endforeach()
  add_custom_command(OUTPUT ${VELMORA_APP_DIR}/velmora.png
    COMMAND ${CMAKE_COMMAND} -E copy ${VELMORA_PACKAGING_DIR}/icons/128x128/velmora.png ${VELMORA_APP_DIR}/velmora.png
    DEPENDS ${VELMORA_PACKAGING_DIR}/icons/128x128/velmora.png VERBATIM)
  add_custom_target(velmora_icons ALL DEPENDS ${icon_pngs} ${VELMORA_APP_DIR}/velmora.png)
else()
  message(WARNING "rsvg-convert not found (Debian package librsvg2-bin): the package gets the SVG icon only")
endif()

configure_file(${CMAKE_SOURCE_DIR}/packaging/velmora.metainfo.xml ${VELMORA_PACKAGING_DIR}/velmora.metainfo.xml @ONLY)
# /usr/bin/velmora: the program finds its folder through /proc/self/exe, so a link works.
file(CREATE_LINK /opt/velmora/Velmora ${VELMORA_PACKAGING_DIR}/velmora SYMBOLIC)

# Run-time files a developer's runs left in build/app/ stay out of the package.
install(DIRECTORY ${VELMORA_APP_DIR}/ DESTINATION opt/velmora USE_SOURCE_PERMISSIONS
  PATTERN user.config.ini EXCLUDE
  PATTERN dumps EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/velmora.desktop DESTINATION usr/share/applications)
install(FILES ${VELMORA_PACKAGING_DIR}/velmora.metainfo.xml DESTINATION usr/share/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/velmora.svg DESTINATION usr/share/icons/hicolor/scalable/apps)
if(RSVG_CONVERT)
  foreach(size ${VELMORA_ICON_SIZES})
    install(FILES ${VELMORA_PACKAGING_DIR}/icons/${size}x${size}/velmora.png
      DESTINATION usr/share/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()
install(FILES ${VELMORA_PACKAGING_DIR}/velmora DESTINATION usr/bin)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "Velmora developers")
set(CPACK_PACKAGE_CONTACT "Velmora developers <velmora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop workbench for accountants")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the program links, plus what it opens at run time (the ODBC driver
# manager's configuration, the SVG loader for the icon); the drivers are optional.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libwebkit2gtk-4.1-0, libjavascriptcoregtk-4.1-0, libgtk-3-0, libzip4, libcurl4, libsqlite3-0, libodbc2, unixodbc-common, libmariadb3, libmdb3, librsvg2-common")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "odbc-mariadb, tdsodbc, libsqliteodbc, fonts-wqy-microhei")
# dpkg-shlibdeps adds the exact versions of every library the binaries need.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package ships stripped binaries; their debug information goes to
# velmora-dbgsym_<version>_<arch>.ddeb beside it (files under /usr/lib/debug/.build-id/,
# where gdb looks). The build folder's own binaries keep their symbols.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
include(CPack)
