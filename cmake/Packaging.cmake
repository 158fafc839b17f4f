# What `cmake --install` puts where, and the Debian package of it (cpack -G DEB).

include(GNUInstallDirs)

install(TARGETS palimar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The interactive machine's module, where the binary looks for it (PALIMAR_MODULE_FOLDER).
install(TARGETS palimar_interactive_module LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/palimar)

# The manual page carries the project's version; installed compressed, as Debian wants it.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/doc/palimar.1.in ${CMAKE_BINARY_DIR}/palimar.1 @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/palimar.1.gz
  COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/palimar.1 > ${CMAKE_BINARY_DIR}/palimar.1.gz
  DEPENDS ${CMAKE_BINARY_DIR}/palimar.1
  COMMENT "Compressing the manual page")
add_custom_target(palimar_manual ALL DEPENDS ${CMAKE_BINARY_DIR}/palimar.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/palimar.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The samples, ready to view; the completion of the options (adapter names from --help).
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/samples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/palimar/samples
  FILES_MATCHING PATTERN "*.gif")
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/palimar.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME palimar)

# A page of each sample (palimar --report=html), as an example, in the package's doc folder.
# The pages are written from the samples folder so that each names its file without a path.
file(GLOB sample_gifs RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/samples CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/samples/*.gif)
set(sample_pages "")
foreach(gif ${sample_gifs})
  string(REGEX REPLACE "\\.gif$" ".html" page ${gif})
  list(APPEND sample_pages ${CMAKE_BINARY_DIR}/sample-pages/${page})
endforeach()
list(TRANSFORM sample_gifs PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/samples/ OUTPUT_VARIABLE sample_gif_paths)
add_custom_command(OUTPUT ${sample_pages}
  COMMAND palimar --report=html -o ${CMAKE_BINARY_DIR}/sample-pages ${sample_gifs}
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/samples
  DEPENDS palimar ${sample_gif_paths}
  COMMENT "Writing the samples' pages")
add_custom_target(palimar_sample_pages ALL DEPENDS ${sample_pages})
install(FILES ${sample_pages} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/palimar/examples)

# The copyright (machine-readable) and the changelog, compressed, in the package's doc folder.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog")
add_custom_target(palimar_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/palimar)

# The Debian package: palimar_VERSION_ARCH.deb, its dependencies found by dpkg-shlibdeps from
# the binary. scripts/package.sh builds it from a Release build without the tests.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME palimar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Palimar developers <developers@palimar.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "GIF viewer and inspector on an emulated VGA/VESA PC")
set(CPACK_PACKAGE_DESCRIPTION "\
Palimar reports the structure of GIF87a and GIF89a files block by block
(header, logical screen descriptor, colour tables, extensions, image
descriptors) on the screen and in an append-only log, rejects malformed
files with precise messages, and shows their images in a 256-colour mode
of an emulated SVGA adapter with VBE 1.2: interlacing, transparency,
delays, disposal and animation loops included. It recreates a DOS program
of the VGA/VESA era; graphics appear in a window or in the terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PALIMAR_CHANGELOG ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/CheckChangelog.cmake)
include(CPack)
