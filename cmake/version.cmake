# cmake/version.cmake -- the project's version, from project(), as a generated header.
# Programs link tavrigen_version and include "tavrigen/version.h" to print it.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${PROJECT_BINARY_DIR}/generated/tavrigen/version.h @ONLY)
add_library(tavrigen_version INTERFACE)
target_include_directories(tavrigen_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
