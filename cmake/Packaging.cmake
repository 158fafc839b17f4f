# What `cmake --install` puts where, and the Debian package of it (cpack -G DEB).

include(GNUInstallDirs)

install(TARGETS palimar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page carries the project's version; installed compressed, as Debian wants it.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/doc/palimar.1.in ${CMAKE_BINARY_DIR}/palimar.1 @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/palimar.1.gz
  COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/palimar.1 > ${CMAKE_BINARY_DIR}/palimar.1.gz
  DEPENDS ${CMAKE_BINARY_DIR}/palimar.1
  COMMENT "Compressing the manual page")
add_custom_target(palimar_manual ALL DEPENDS ${CMAKE_BINARY_DIR}/palimar.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/palimar.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
