# What `cmake --install` puts under the prefix, and the Debian package that
# `cpack -G DEB` makes of the same files.
#
#   bin/arq, bin/stub16                       arq finds the launcher beside itself
#   share/man/man1/arq.1, stub16.1
#   share/bash-completion/completions/arq
#   share/zsh/site-functions/_arq
include(GNUInstallDirs)

set(STUB16_PROGRAMS "")
foreach(program arq stub16)
  if(TARGET ${program})
    list(APPEND STUB16_PROGRAMS ${program})
  endif()
endforeach()
install(TARGETS ${STUB16_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${CMAKE_SOURCE_DIR}/docs/man/arq.1 ${CMAKE_SOURCE_DIR}/docs/man/stub16.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/completions/arq.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME arq)
install(FILES ${CMAKE_SOURCE_DIR}/completions/_arq DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)

# The Debian package.
set(CPACK_PACKAGE_NAME stub16)
set(CPACK_PACKAGE_VENDOR "STUB16 maintainers")
set(CPACK_PACKAGE_CONTACT "STUB16 maintainers <maintainers@stub16.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-extracting setup launcher and the arq archive tool")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "STUB16 is a self-extracting setup launcher (stub16) and the archive engine under it. The arq "
    "tool lists, tests, extracts, adds to and deletes from its archives and setup packages, builds "
    "packages and shows what a package will do before it runs.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
find_program(STUB16_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(STUB16_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Without it the package states no dependencies; the programs need only
  # the C library and, for the launcher, the C++ runtime.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
endif()
# Debian's layout: man pages gzipped, zsh completions where Debian's zsh
# looks for them.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/deb_layout.cmake)
include(CPack)
