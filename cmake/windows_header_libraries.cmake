# The Windows build's CLI11 and nlohmann/json: header-only, so the build machine's Debian packages
# serve. Only their own directories are offered to the compiler, never /usr/include itself, which
# holds the build machine's C library in place of MinGW's.
set(SLOTCOPY_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
foreach(library CLI nlohmann)
  if(NOT EXISTS /usr/include/${library})
    message(FATAL_ERROR "/usr/include/${library} is missing: scripts/deps.sh installs it")
  endif()
  file(MAKE_DIRECTORY ${SLOTCOPY_HOST_HEADERS})
  file(CREATE_LINK /usr/include/${library} ${SLOTCOPY_HOST_HEADERS}/${library} SYMBOLIC)
endforeach()
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${SLOTCOPY_HOST_HEADERS})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${SLOTCOPY_HOST_HEADERS})
