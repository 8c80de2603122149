# Sourced by the scripts that build (scripts/test, scripts/run, scripts/fuzz, scripts/release):
# sets `launcher` to the CMake options that run every compile through ccache, when it is
# installed (scripts/deps.sh installs it) and its cache takes a file; otherwise to nothing.
# ccache keeps what the compilers made, keyed by their input, for the next run: of this checkout
# or of any other clone (paths are taken relative to the clone, and the debug information's
# directory is left out of the key), so a run recompiles only what changed since. Precompiled
# headers (cmake/driver_code.cmake) are cached too, which ccache does only when told not to mind
# the macros they define and __TIME__ inside them, and, for clang's, the headers' file times.
# These settings live in the launcher the build directory runs, scripts/compiler-launcher, so
# that a build started from a shell of one's own (cmake --build build --target ...) shares the
# cache as the scripts' builds do.
# CCACHE_DISABLE=1 turns it off for a run, as for any use of ccache. Without ccache the options
# clear a launcher an earlier configuration left in the build directory.
launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER= -DCMAKE_C_COMPILER_LAUNCHER=)
if command -v ccache >/dev/null; then
  probe=$(mktemp -d)
  echo 'int slotcopy_cache_probe;' >"$probe/probe.cpp"
  if (cd "$probe" && CCACHE_BASEDIR="$probe" ccache c++ -c probe.cpp -o probe.o) >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="$PWD/scripts/compiler-launcher"
      -DCMAKE_C_COMPILER_LAUNCHER="$PWD/scripts/compiler-launcher")
  fi
  rm -rf "$probe"
fi
