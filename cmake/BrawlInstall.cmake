# What `cmake --install` lays out, in two components that CPack makes into two Debian packages:
#   brawl         bin/brawl, share/brawl/assets, the desktop entry and icon, brawl(6), the docs
#   brawl-server  bin/brawl-server, brawl-server(8), the systemd unit and /etc/brawl/brawl-server.conf
# Install rules without a component of their own (the assets') belong to brawl (CMAKE_INSTALL_DEFAULT_COMPONENT_NAME).
include(GNUInstallDirs)

# The layout of a Debian package (for a /usr prefix): the game in /usr/games, as Debian keeps its games, and
# links to Debian's DejaVu fonts in place of the bundled copies.
# (BRAWL_DEBIAN_LAYOUT is declared in the top CMakeLists.txt, where it also turns on the hardening flags.)
if(BRAWL_DEBIAN_LAYOUT AND NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "BRAWL_DEBIAN_LAYOUT needs -DCMAKE_INSTALL_PREFIX=/usr")
endif()
set(BRAWL_GAME_BINDIR ${CMAKE_INSTALL_BINDIR})
if(BRAWL_DEBIAN_LAYOUT)
  set(BRAWL_GAME_BINDIR games)
endif()

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(BRAWL_DEB_VERSION "${PROJECT_VERSION}-1")
set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(_gen ${PROJECT_BINARY_DIR}/packaging)

install(TARGETS brawl RUNTIME DESTINATION ${BRAWL_GAME_BINDIR} COMPONENT brawl)
install(FILES ${_pkg}/brawl.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT brawl)
install(FILES ${PROJECT_SOURCE_DIR}/assets/Icon/brawl.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps COMPONENT brawl)
if(BRAWL_DEBIAN_LAYOUT)
  install(CODE "
    foreach(_f DejaVuSans.ttf DejaVuSans-Bold.ttf)
      set(_at \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/brawl/assets/fonts/\${_f}\")
      file(REMOVE \"\${_at}\")
      file(CREATE_LINK \"../../../fonts/truetype/dejavu/\${_f}\" \"\${_at}\" SYMBOLIC)
    endforeach()" COMPONENT brawl)
endif()

# The docs, with the copyright and the Debian changelog each package carries.
configure_file(${_pkg}/changelog ${_gen}/changelog @ONLY)
set(_changelog ${_gen}/changelog.Debian.gz)
add_custom_command(OUTPUT ${_changelog} COMMAND gzip -9n < ${_gen}/changelog > ${_changelog}
                   DEPENDS ${_gen}/changelog ${_pkg}/changelog VERBATIM)
file(GLOB _docs ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${_docs} ${_pkg}/copyright ${_changelog}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brawl COMPONENT brawl)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/examples ${PROJECT_SOURCE_DIR}/docs/screenshots
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brawl COMPONENT brawl OPTIONAL)

# Man pages from the programs' own --help (help2man): they cannot fall behind the options.
find_program(HELP2MAN help2man)
set(_man_targets brawl)
set(_man_pages "")
if(HELP2MAN)
  set(_brawl_man ${_gen}/brawl.6.gz)
  add_custom_command(OUTPUT ${_brawl_man}
    COMMAND ${CMAKE_COMMAND} -E env BRAWL_VERSION=${PROJECT_VERSION}
            ${PROJECT_SOURCE_DIR}/scripts/make_man.sh $<TARGET_FILE:brawl> 6 ${_brawl_man}
            "a real-time 3D squad-brawl game"
    DEPENDS brawl ${PROJECT_SOURCE_DIR}/scripts/make_man.sh ${_pkg}/brawl.h2m VERBATIM)
  list(APPEND _man_pages ${_brawl_man})
  install(FILES ${_brawl_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT brawl)
else()
  message(STATUS "help2man not found: no man pages (scripts/packages.txt installs it)")
endif()

if(TARGET brawl-server)
  install(TARGETS brawl-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT brawl-server)
  install(FILES ${_pkg}/copyright ${_changelog} ${PROJECT_SOURCE_DIR}/server/README.md
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brawl-server COMPONENT brawl-server)
  # The unit names the program and settings file where the configured prefix puts them.
  set(BRAWL_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
  set(BRAWL_SYSCONFDIR ${CMAKE_INSTALL_FULL_SYSCONFDIR})
  configure_file(${_pkg}/brawl-server.service.in ${_gen}/brawl-server.service @ONLY)
  # Debian 12 keeps the units of packages in /lib/systemd/system; other prefixes get their own lib/.
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(_unitdir /lib/systemd/system)
  else()
    set(_unitdir ${CMAKE_INSTALL_LIBDIR}/systemd/system)
  endif()
  install(FILES ${_gen}/brawl-server.service DESTINATION ${_unitdir} COMPONENT brawl-server)
  # The system's /etc for a /usr install (GNUInstallDirs' full path), else etc/ under the prefix given at install.
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(_confdir ${CMAKE_INSTALL_FULL_SYSCONFDIR}/brawl)
  else()
    set(_confdir ${CMAKE_INSTALL_SYSCONFDIR}/brawl)
  endif()
  install(FILES ${_pkg}/brawl-server.conf DESTINATION ${_confdir} COMPONENT brawl-server)
  if(HELP2MAN)
    set(_server_man ${_gen}/brawl-server.8.gz)
    add_custom_command(OUTPUT ${_server_man}
      COMMAND ${CMAKE_COMMAND} -E env BRAWL_VERSION=${PROJECT_VERSION}
              ${PROJECT_SOURCE_DIR}/scripts/make_man.sh $<TARGET_FILE:brawl-server> 8 ${_server_man}
              "the brawl game server, coin service and lobby rooms"
      DEPENDS brawl-server ${PROJECT_SOURCE_DIR}/scripts/make_man.sh ${_pkg}/brawl-server.h2m VERBATIM)
    list(APPEND _man_pages ${_server_man})
    install(FILES ${_server_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT brawl-server)
  endif()
endif()
add_custom_target(brawl_install_files ALL DEPENDS ${_man_pages} ${_changelog})

# The man pages and the settings file keep up with the programs' options.
if(BRAWL_TESTS AND HELP2MAN)
  set(_server_program "")
  if(TARGET brawl-server)
    set(_server_program $<TARGET_FILE:brawl-server>)
  endif()
  add_test(NAME Packaging.ManPagesAndSettingsNameEveryOption
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/check_packaging.sh $<TARGET_FILE:brawl> ${_gen}/brawl.6.gz
                   "${_server_program}" ${_gen}/brawl-server.8.gz
                   ${_pkg}/brawl-server.conf)
  set_tests_properties(Packaging.ManPagesAndSettingsNameEveryOption PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()

include(BrawlPackage)
