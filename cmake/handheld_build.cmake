# The handheld image as part of the host build: a second configuration of the same sources with
# the ARM toolchain in build/handheld, given the host's ndsimage tool. It is built whenever
# Debian's arm-none-eabi-g++ is installed; its images are build/handheld/*.nds.
option(SLOTCOPY_HANDHELD "Build the handheld image when arm-none-eabi-g++ is installed" ON)
find_program(SLOTCOPY_ARM_CXX arm-none-eabi-g++)

if(SLOTCOPY_HANDHELD AND SLOTCOPY_ARM_CXX)
  include(ExternalProject)
  set(SLOTCOPY_HANDHELD_DIR ${CMAKE_BINARY_DIR}/handheld)
  # The host build's compiler launcher (ccache, or none), passed on every time so that a launcher
  # taken away is taken away here too.
  ExternalProject_Add(handheld
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${SLOTCOPY_HANDHELD_DIR}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/arm-none-eabi.cmake
      -DCMAKE_BUILD_TYPE=MinSizeRel
      -DSLOTCOPY_NDSIMAGE=$<TARGET_FILE:ndsimage>
      -DSLOTCOPY_WERROR=${SLOTCOPY_WERROR}
    CMAKE_CACHE_ARGS "-DCMAKE_CXX_COMPILER_LAUNCHER:STRING=${CMAKE_CXX_COMPILER_LAUNCHER}"
    DEPENDS ndsimage
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
elseif(SLOTCOPY_HANDHELD)
  message(STATUS "arm-none-eabi-g++ not found: the handheld image is not built (scripts/deps.sh installs it)")
endif()
