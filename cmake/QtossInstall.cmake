# What `cmake --install` puts where, and the Debian package `cpack -G DEB`
# makes of the same. Included last, so that every program target exists.
include(GNUInstallDirs)

foreach(program qtoss qbase qtosscfg)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The manual pages carry the version; a page is installed once it is written.
foreach(page qtoss qbase qtosscfg)
  set(source ${PROJECT_SOURCE_DIR}/doc/${page}.1)
  if(EXISTS ${source})
    configure_file(${source} ${PROJECT_BINARY_DIR}/doc/${page}.1 @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/doc/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

install(FILES
  ${PROJECT_SOURCE_DIR}/doc/examples/QTOSS.CFG
  ${PROJECT_SOURCE_DIR}/doc/examples/HUB.CFG
  ${PROJECT_SOURCE_DIR}/doc/examples/HUB.CNF
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME qtoss)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "QWK mail tosser for BBS systems")
set(CPACK_PACKAGE_DESCRIPTION
    "qtoss tosses a QWK hub's packets into local message bases (JAM) and packs
the messages written on the BBS into a reply packet; qbase lists, shows,
posts into and checks the bases. ZIP packets need no archiver.")
set(CPACK_PACKAGE_CONTACT "qtoss maintainers <maintainers@qtoss.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# dpkg-shlibdeps names the packages of every library the programs link
# (libarchive13, libstdc++6, libc6 ...).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "arj, unrar-free")
include(CPack)
