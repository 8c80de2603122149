# Code that drives the program rather than being it: the test programs and the command-line tools'
# option parsing. Its compile cost is nearly all headers (GoogleTest, CLI11, the standard library)
# and code generation for them, and none of it is what the tests measure or check, so:
# - it is compiled with light optimisation and line tables only (-Og -g1; under Debug, -O0 as
#   the build type says): a failure still points at its line, in a debugger or in a sanitizer's
#   report, at a third of the cost of -O2 -g. The program, the simulated console, the file system
#   and the tools' libraries keep the build type's level; they are what runs the 32 MiB dumps;
# - where parsing the headers is a large share (GoogleTest's in every test program), they are
#   parsed once per build into a precompiled header, which every driver over them reuses.
#
# slotcopy_driver_pch(NAME LIBRARIES libs... HEADERS headers...): a precompiled header NAME made
#   with the libraries' compile flags (they must be those of its users: GCC takes a precompiled
#   header only when the options match).
# slotcopy_driver_code(TARGET PCH name): TARGET compiled as driver code, over the header NAME.

function(slotcopy_driver_flags target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og> -g1)
endfunction()

function(slotcopy_driver_pch name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBRARIES;HEADERS")
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Compiles the precompiled header ${name} only.\n")
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  target_precompile_headers(${name} PRIVATE ${arg_HEADERS})
  slotcopy_driver_flags(${name})
  # clang stamps a precompiled header with its headers' times, which ccache cannot cache; without
  # the stamp, ccache keeps it (and every file over it) like any other compile.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${name} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()

function(slotcopy_driver_code target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PCH" "")
  slotcopy_driver_flags(${target})
  if(arg_PCH)
    target_precompile_headers(${target} REUSE_FROM ${arg_PCH})
  endif()
endfunction()
