# slotcopy-inspect for 64-bit Windows as part of the host build: a second configuration of the
# same sources with the MinGW-w64 toolchain (cmake/mingw-w64.cmake) in build/windows, which builds
# only the inspector. It is built whenever Debian's x86_64-w64-mingw32-g++ is installed; the
# program is build/windows/tools/slotcopy-inspect.exe. With wine64 installed too, the tests run the
# inspector's command table through it (tests/CMakeLists.txt). The sanitizer build leaves it out:
# it is no host code.
option(SLOTCOPY_WINDOWS "Build slotcopy-inspect.exe when x86_64-w64-mingw32-g++ is installed" ON)
find_program(SLOTCOPY_MINGW_CXX x86_64-w64-mingw32-g++)
# Debian's wine64 package keeps its loader out of PATH.
find_program(SLOTCOPY_WINE64 wine64 PATHS /usr/lib/wine)

set(SLOTCOPY_WINDOWS_INSPECT "")
if(SLOTCOPY_WINDOWS AND SLOTCOPY_MINGW_CXX AND NOT SLOTCOPY_SANITIZE)
  include(ExternalProject)
  set(SLOTCOPY_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
  set(windows_launcher)
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    set(windows_launcher "-DCMAKE_CXX_COMPILER_LAUNCHER:STRING=${CMAKE_CXX_COMPILER_LAUNCHER}")
  endif()
  ExternalProject_Add(windows
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${SLOTCOPY_WINDOWS_DIR}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
      -DCMAKE_BUILD_TYPE=Release
      -DSLOTCOPY_WERROR=${SLOTCOPY_WERROR}
    CMAKE_CACHE_ARGS ${windows_launcher}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target slotcopy-inspect
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
  set(SLOTCOPY_WINDOWS_INSPECT ${SLOTCOPY_WINDOWS_DIR}/tools/slotcopy-inspect.exe)
elseif(SLOTCOPY_WINDOWS AND NOT SLOTCOPY_SANITIZE)
  message(STATUS "x86_64-w64-mingw32-g++ not found: slotcopy-inspect.exe is not built (scripts/deps.sh installs it)")
endif()
