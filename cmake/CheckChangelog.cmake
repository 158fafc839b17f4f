# Run by cpack before it builds the package: the changelog's latest entry must be for the
# version being packaged (the project's, from CMakeLists.txt), so that a new version number
# is never packaged without its entry.
file(STRINGS "${CPACK_PALIMAR_CHANGELOG}" first_line LIMIT_COUNT 1)
if(NOT first_line MATCHES "^palimar \\(([^)]*)\\)")
  message(FATAL_ERROR "${CPACK_PALIMAR_CHANGELOG}: the first line is not an entry: ${first_line}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "${CPACK_PALIMAR_CHANGELOG}: the latest entry is for ${CMAKE_MATCH_1}; "
    "add one for ${CPACK_PACKAGE_VERSION}")
endif()
