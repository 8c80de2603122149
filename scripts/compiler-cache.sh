# Sourced by scripts/test and scripts/fuzz: sets `launcher` to the CMake options that compile
# through ccache, when it is installed (scripts/deps.sh installs it) and its cache takes a file.
# ccache keeps what the compilers made, keyed by their input, for the next run: of this checkout
# or of any other clone (paths are taken relative to the clone, and the debug information's
# directory is left out of the key), so a run recompiles only what changed since.
launcher=()
if command -v ccache >/dev/null; then
  probe=$(mktemp -d)
  echo 'int slotcopy_cache_probe;' >"$probe/probe.cpp"
  if (cd "$probe" && CCACHE_BASEDIR="$probe" ccache c++ -c probe.cpp -o probe.o) >/dev/null 2>&1; then
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  rm -rf "$probe"
fi
