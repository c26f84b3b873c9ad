# The Debian package: the program folder under /opt/velmora, a launcher, the icon in the
# hicolor theme (SVG + PNG sizes rendered from it), AppStream metadata and a command in
# /usr/bin. `cmake --build build --target package` writes build/velmora_<version>_<arch>.deb
# and its debug symbols, build/velmora-dbgsym_<version>_<arch>.ddeb.

set(VELMORA_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
# AppStream wants a reverse-DNS component id; the launcher keeps its short name.
set(VELMORA_APPSTREAM_ID org.velmora.velmora)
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

# Who makes the package: the one place it is set (package control file, copyright,
# changelog). A distributor sets their own with -DVELMORA_MAINTAINER=...
set(VELMORA_MAINTAINER "Velmora developers <maintainers@velmora.org>" CACHE STRING
    "Maintainer of the Debian package: name <address>")
# The release's date: AppStream metadata, the Debian changelog and the manual page.
set(VELMORA_RELEASE_DATE 2026-12-14)
execute_process(COMMAND date -u -R -d "${VELMORA_RELEASE_DATE} 12:00" OUTPUT_VARIABLE VELMORA_CHANGELOG_DATE
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(VELMORA_MAN_DATE ${VELMORA_RELEASE_DATE})

configure_file(${CMAKE_SOURCE_DIR}/packaging/velmora.metainfo.xml ${VELMORA_PACKAGING_DIR}/${VELMORA_APPSTREAM_ID}.metainfo.xml @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright ${VELMORA_PACKAGING_DIR}/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog ${VELMORA_PACKAGING_DIR}/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/velmora.1 ${VELMORA_PACKAGING_DIR}/velmora.1 @ONLY)
# Debian keeps the changelog and manual pages compressed, without a time stamp (-n).
foreach(doc changelog velmora.1)
  add_custom_command(OUTPUT ${VELMORA_PACKAGING_DIR}/${doc}.gz
    COMMAND gzip -9nkf ${VELMORA_PACKAGING_DIR}/${doc}
    DEPENDS ${VELMORA_PACKAGING_DIR}/${doc} VERBATIM)
endforeach()
add_custom_target(velmora_package_docs ALL
  DEPENDS ${VELMORA_PACKAGING_DIR}/changelog.gz ${VELMORA_PACKAGING_DIR}/velmora.1.gz)
# /usr/bin/velmora: the program finds its folder through /proc/self/exe, so a link works.
file(CREATE_LINK /opt/velmora/Velmora ${VELMORA_PACKAGING_DIR}/velmora SYMBOLIC)

# Run-time files a developer's runs left in build/app/ stay out of the package, and so
# does its app.config (scripts/run.sh gives its copy a local grant stand-in): the
# package ships config/app.config as it stands.
install(DIRECTORY ${VELMORA_APP_DIR}/ DESTINATION opt/velmora USE_SOURCE_PERMISSIONS
  PATTERN user.config.ini EXCLUDE
  PATTERN dumps EXCLUDE
  PATTERN app.config EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/config/app.config DESTINATION opt/velmora)
install(FILES ${VELMORA_PACKAGING_DIR}/copyright ${VELMORA_PACKAGING_DIR}/changelog.gz
  DESTINATION usr/share/doc/velmora)
install(FILES ${VELMORA_PACKAGING_DIR}/velmora.1.gz DESTINATION usr/share/man/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/velmora.desktop DESTINATION usr/share/applications)
install(FILES ${VELMORA_PACKAGING_DIR}/${VELMORA_APPSTREAM_ID}.metainfo.xml DESTINATION usr/share/metainfo)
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
set(CPACK_PACKAGE_CONTACT "${VELMORA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop workbench for accountants")
set(CPACK_PACKAGE_DESCRIPTION
  "Velmora shows an accounting web service's pages in a desktop window and
answers their native requests, so that an accountant can move ledgers
(account sets) out of local bookkeeping programs: it reads MySQL/MariaDB,
SQL Server and ODBC databases, Access files of Kingdee Mini account sets
and Excel workbooks, keeps an in-page SQLite database, writes the standard
data package (JSON files and a zip) and uploads it.
.
The bundled bench app walks through a whole migration from a sample
template. Its upload step needs the web service's grant endpoint, set as
bench.grantUrl in ~/.config/Velmora/app.config (see velmora(1)).")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# dpkg-shlibdeps finds every library the binaries link, with its version. Listed by
# hand is only what the program opens at run time, which it cannot see: the ODBC driver
# manager's configuration files and the SVG loader for the icon.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "unixodbc-common, librsvg2-common")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "odbc-mariadb, tdsodbc, libsqliteodbc, fonts-wqy-microhei")
# The package ships stripped binaries; their debug information goes to
# velmora-dbgsym_<version>_<arch>.ddeb beside it (files under /usr/lib/debug/.build-id/,
# where gdb looks). The build folder's own binaries keep their symbols.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
include(CPack)
