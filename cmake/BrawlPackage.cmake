# `cpack -G DEB` in a build configured with -DCMAKE_INSTALL_PREFIX=/usr -DBRAWL_DEBIAN_LAYOUT=ON: the packages
# brawl and brawl-server, their library dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brawl)
set(CPACK_PACKAGE_VENDOR "brawl developers")
set(CPACK_PACKAGE_CONTACT "brawl developers <brawl-dev@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL brawl)
if(TARGET brawl-server)
  list(APPEND CPACK_COMPONENTS_ALL brawl-server)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(CPACK_DEBIAN_BRAWL_PACKAGE_NAME brawl)
set(CPACK_DEBIAN_BRAWL_PACKAGE_SECTION games)
set(CPACK_DEBIAN_BRAWL_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_COMPONENT_BRAWL_DESCRIPTION "real-time 3D squad-brawl game
A squad of up to six fighters attacks another player's defence, with trucks,
bombs and a deadly ground on the field, against a brawl-server. Besides the
window the program plays headless (autoplay) and runs balance studies of
seeded battles on every core or many machines (simulate).")

set(CPACK_DEBIAN_BRAWL-SERVER_PACKAGE_NAME brawl-server)
set(CPACK_DEBIAN_BRAWL-SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_BRAWL-SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_COMPONENT_BRAWL-SERVER_DESCRIPTION "game server for the brawl squad-brawl game
The HTTP game server, the coin service and the lobby's room service of brawl
in one program over SQLite or PostgreSQL, with a systemd service that runs it
as its own user on /var/lib/brawl/server.db.")
set(_extra ${PROJECT_SOURCE_DIR}/packaging/debian-brawl-server)
set(CPACK_DEBIAN_BRAWL-SERVER_PACKAGE_CONTROL_EXTRA
    ${_extra}/postinst ${_extra}/prerm ${_extra}/postrm ${_extra}/conffiles)
set(CPACK_DEBIAN_BRAWL-SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
