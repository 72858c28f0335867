# Installation and Debian packages: the program (with its desktop entry,
# icons, AppStream metainfo, man page and documentation) and the simulator
# as a package of its own.
#   cmake --install build [--prefix DIR]    install everything
#   (cd build && cpack -G DEB)              vtlk40_*.deb and vtlk40-sim_*.deb

include(GNUInstallDirs)

# Distributors set these to their own address and id. The project has no
# public address yet: without one the packages name no home page and the
# metainfo shows no screenshot, rather than pointing at a made-up address.
set(VTLK40_HOMEPAGE "" CACHE STRING "Project home page (none: no Homepage field)")
# Build folders configured before keep the old placeholder in their cache.
foreach(var VTLK40_HOMEPAGE VTLK40_SCREENSHOT_URL)
  if(DEFINED CACHE{${var}} AND "$CACHE{${var}}" MATCHES "://example\\.org/")
    set(${var} "" CACHE STRING "" FORCE)
  endif()
endforeach()
if(VTLK40_HOMEPAGE)
  set(VTLK40_SCREENSHOT_DEFAULT "${VTLK40_HOMEPAGE}/screenshot.png")
else()
  set(VTLK40_SCREENSHOT_DEFAULT "")
endif()
set(VTLK40_SCREENSHOT_URL "${VTLK40_SCREENSHOT_DEFAULT}"
  CACHE STRING "Address of the screenshot in the AppStream metainfo (docs/screenshot.png)")
set(VTLK40_APPSTREAM_ID "org.example.vtlk40" CACHE STRING "AppStream component id")
set(VTLK40_MAINTAINER "VTLK40 <vtlk40@vtlk40.invalid>"
  CACHE STRING "Maintainer of the Debian packages: name <address>")
set(VTLK40_DEBIAN_REVISION "1" CACHE STRING "Debian revision of the packages' version")
set(VTLK40_METAINFO_URL "")
if(VTLK40_HOMEPAGE)
  set(VTLK40_METAINFO_URL "\n  <url type=\"homepage\">${VTLK40_HOMEPAGE}</url>")
endif()
set(VTLK40_METAINFO_SCREENSHOTS "")
if(VTLK40_SCREENSHOT_URL)
  set(VTLK40_METAINFO_SCREENSHOTS "\n  <screenshots>
    <screenshot type=\"default\">
      <caption>The front panel reading back an instrument</caption>
      <image>${VTLK40_SCREENSHOT_URL}</image>
    </screenshot>
  </screenshots>")
endif()

set(VTLK40_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/vtlk40)
set(VTLK40_SIM_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/vtlk40-sim)

# Release builds install stripped programs (as `cmake --install --strip`).
if(CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
  install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)" ALL_COMPONENTS)
endif()

install(TARGETS vtlk40 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vtlk40)
install(TARGETS vtlk40-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT simulator)

install(FILES assets/vtlk40.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
  COMPONENT vtlk40)
# The bitmap icon's folder is named after its pixel size, read from the PNG header.
file(READ ${CMAKE_SOURCE_DIR}/assets/vtlk40.png VTLK40_ICON_HEADER LIMIT 24 HEX)
string(SUBSTRING "${VTLK40_ICON_HEADER}" 32 8 VTLK40_ICON_HEX)
math(EXPR VTLK40_ICON_SIZE "0x${VTLK40_ICON_HEX}")
install(FILES assets/vtlk40.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${VTLK40_ICON_SIZE}x${VTLK40_ICON_SIZE}/apps
  COMPONENT vtlk40)
install(FILES assets/vtlk40.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  COMPONENT vtlk40)

configure_file(packaging/vtlk40.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/packaging/${VTLK40_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${VTLK40_APPSTREAM_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT vtlk40)

# Man pages, compressed as Debian ships them.
find_program(VTLK40_GZIP gzip REQUIRED)
set(VTLK40_MAN_PAGES)
foreach(page vtlk40 vtlk40-sim)
  configure_file(docs/man/${page}.1.in ${CMAKE_BINARY_DIR}/packaging/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${page}.1.gz
    COMMAND ${VTLK40_GZIP} -9nf -k ${CMAKE_BINARY_DIR}/packaging/${page}.1
    DEPENDS ${CMAKE_BINARY_DIR}/packaging/${page}.1
    COMMENT "Compressing the man page ${page}.1")
  list(APPEND VTLK40_MAN_PAGES ${CMAKE_BINARY_DIR}/packaging/${page}.1.gz)
endforeach()
add_custom_target(vtlk40_man_pages ALL DEPENDS ${VTLK40_MAN_PAGES})
install(FILES ${CMAKE_BINARY_DIR}/packaging/vtlk40.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT vtlk40)
install(FILES ${CMAKE_BINARY_DIR}/packaging/vtlk40-sim.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT simulator)

# Debian's documentation: a changelog in each package and the README
# compressed, as policy asks of larger files there.
string(TIMESTAMP VTLK40_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(VTLK40_DEB_VERSION "${PROJECT_VERSION}-${VTLK40_DEBIAN_REVISION}")
configure_file(packaging/changelog.Debian.in ${CMAKE_BINARY_DIR}/packaging/changelog.Debian @ONLY)
configure_file(README.md ${CMAKE_BINARY_DIR}/packaging/README.md COPYONLY)
set(VTLK40_DOC_FILES)
foreach(doc changelog.Debian README.md)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${doc}.gz
    COMMAND ${VTLK40_GZIP} -9nf -k ${CMAKE_BINARY_DIR}/packaging/${doc}
    DEPENDS ${CMAKE_BINARY_DIR}/packaging/${doc}
    COMMENT "Compressing ${doc}")
  list(APPEND VTLK40_DOC_FILES ${CMAKE_BINARY_DIR}/packaging/${doc}.gz)
endforeach()
add_custom_target(vtlk40_docs ALL DEPENDS ${VTLK40_DOC_FILES})

install(FILES LICENSE DESTINATION ${VTLK40_DOCDIR} RENAME copyright COMPONENT vtlk40)
install(FILES ${CMAKE_BINARY_DIR}/packaging/README.md.gz packaging/60-vtlk40.rules
  ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz DESTINATION ${VTLK40_DOCDIR} COMPONENT vtlk40)
install(FILES LICENSE DESTINATION ${VTLK40_SIM_DOCDIR} RENAME copyright COMPONENT simulator)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz DESTINATION ${VTLK40_SIM_DOCDIR}
  COMPONENT simulator)
# Each package tells lintian why its first changelog entry closes no bug.
install(FILES packaging/lintian/vtlk40 DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  COMPONENT vtlk40)
install(FILES packaging/lintian/vtlk40-sim DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  COMPONENT simulator)

set(CPACK_PACKAGE_NAME vtlk40)
set(CPACK_PACKAGE_VENDOR "The VTLK40 authors")
set(CPACK_PACKAGE_CONTACT "${VTLK40_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VTLK40_DEBIAN_REVISION})
# Each package gives its own synopsis (its description's first line).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY IGNORE)
if(VTLK40_HOMEPAGE)
  set(CPACK_PACKAGE_HOMEPAGE_URL ${VTLK40_HOMEPAGE})
endif()
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Packages are for distribution: stripped whatever the build type.
set(CPACK_STRIP_FILES TRUE)
set(CPACK_COMPONENTS_ALL vtlk40 simulator)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# Native on Wayland with Qt's plugin; X11 needs nothing more.
set(CPACK_DEBIAN_VTLK40_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_VTLK40_PACKAGE_NAME vtlk40)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME vtlk40-sim)
# First line the synopsis, then the long description.
set(CPACK_DEBIAN_VTLK40_DESCRIPTION "Front panel for the K40 pulse and delay generator
Drives the K40 digital pulse and delay generator over a serial line: finds
the instrument, reads back every setting, sends the edits made and polls
the run state.")
set(CPACK_DEBIAN_SIMULATOR_DESCRIPTION "Simulator of the K40 pulse and delay generator
Plays the K40 instrument on a pseudo-terminal, for trying the front panel
and for scripts when no instrument is attached.")
include(CPack)

# One test builds both packages from this build and checks what a user of
# them gets; run after the build, it is the only one that packages.
if(VTLK40_TESTS)
  add_test(NAME package COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/test_package.sh
    ${CMAKE_BINARY_DIR})
  set_tests_properties(package PROPERTIES LABELS package TIMEOUT 600 RUN_SERIAL TRUE)
endif()
