# What `cmake --install` puts where, and the packages CPack makes of it:
# .tar.gz and .deb on Linux, .zip for Windows (from the cross build).
include(GNUInstallDirs)

# The program has only its two arguments and no options, so its version
# (MKCOMPONENT_VERSION, from the project's) is carried by the packages and
# the man page, and by a string in the binary.
configure_file(doc/mkcomponent.1.in ${PROJECT_BINARY_DIR}/mkcomponent.1 @ONLY)

install(TARGETS mkcomponent RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  install(FILES ${PROJECT_BINARY_DIR}/mkcomponent.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The pages the README links to, beside it as in the sources.
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

set(CPACK_PACKAGE_NAME mkcomponent)
set(CPACK_PACKAGE_VENDOR "the mkcomponent developers")
set(CPACK_PACKAGE_CONTACT "the mkcomponent developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "mkcomponent writes a React component's directory (the component, its SCSS module, \
its index and a Storybook story), runs the project's format:file and lint:file scripts \
through pnpm over it, and adds it to the components' index.ts.")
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
