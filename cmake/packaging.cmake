# What `cmake --install` puts where, and the packages CPack makes of it:
# .tar.gz and .deb on Linux, .zip for Windows (from the cross build).
include(GNUInstallDirs)

# The program has only its two arguments and no options, so its version
# (MKCOMPONENT_VERSION, from the project's) is carried by the packages and
# the man page, and by a string in the binary.
configure_file(doc/mkcomponent.1.in ${PROJECT_BINARY_DIR}/mkcomponent.1 @ONLY)

# Debian asks for a name and a mail address; a release sets its own.
set(MKCOMPONENT_PACKAGE_CONTACT "mkcomponent developers <mkcomponent@example.org>"
    CACHE STRING "The packages' maintainer, as Name <address>")

install(TARGETS mkcomponent RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  # Debian's layout, which the .deb must follow and the tarball shares: the
  # man page gzipped, and beside the README a copyright file in Debian's
  # machine-readable form and a changelog, both made from what the sources
  # hold. -n leaves out the name and time, so a build makes the same bytes.
  find_program(MKCOMPONENT_GZIP gzip REQUIRED)
  include(cmake/debian_files.cmake)
  mkc_write_debian_files(${PROJECT_BINARY_DIR}/debian)
  set(gzipped ${PROJECT_BINARY_DIR}/mkcomponent.1.gz ${PROJECT_BINARY_DIR}/debian/changelog.gz)
  add_custom_command(
    OUTPUT ${gzipped}
    COMMAND ${MKCOMPONENT_GZIP} -9n -c ${PROJECT_BINARY_DIR}/mkcomponent.1 > ${PROJECT_BINARY_DIR}/mkcomponent.1.gz
    COMMAND ${MKCOMPONENT_GZIP} -9n -c ${PROJECT_BINARY_DIR}/debian/changelog
            > ${PROJECT_BINARY_DIR}/debian/changelog.gz
    DEPENDS ${PROJECT_BINARY_DIR}/mkcomponent.1 ${PROJECT_BINARY_DIR}/debian/changelog
    COMMENT "Compressing the man page and the changelog")
  add_custom_target(compressed_documents ALL DEPENDS ${gzipped})
  install(FILES ${PROJECT_BINARY_DIR}/mkcomponent.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # A fully static program is deliberate (it loads no shared C++ runtime),
  # which lintian would otherwise report.
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND MKCOMPONENT_STATIC AND MKCOMPONENT_CAN_LINK_FULLY_STATIC)
    install(FILES ${PROJECT_BINARY_DIR}/debian/lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME mkcomponent
            CONFIGURATIONS Release MinSizeRel RelWithDebInfo)
  endif()
endif()
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The pages the README links to, beside it as in the sources.
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

set(CPACK_PACKAGE_NAME mkcomponent)
set(CPACK_PACKAGE_VENDOR "the mkcomponent developers")
set(CPACK_PACKAGE_CONTACT "${MKCOMPONENT_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines under 80 columns, as Debian's control file wants them.
set(CPACK_PACKAGE_DESCRIPTION
    "mkcomponent writes a React component's directory (the component, its SCSS
module, its index and a Storybook story), runs the project's format:file and
lint:file scripts through pnpm over it, and adds it to the components'
index.ts.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ DEB)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# A fully static program needs no shared library; otherwise let
# dpkg-shlibdeps (package dpkg-dev) name the ones it does need.
if(NOT (MKCOMPONENT_STATIC AND MKCOMPONENT_CAN_LINK_FULLY_STATIC))
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
