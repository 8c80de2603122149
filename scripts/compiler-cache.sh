# Sourced by scripts/test and scripts/fuzz: sets `launcher` to the CMake options that run every
# compile through cmake/compile-cpu, which keeps account of its CPU time in the file named by
# SLOTCOPY_COMPILE_CPU_LOG when that is set, and through ccache when it is installed
# (scripts/deps.sh installs it) and its cache takes a file.
# ccache keeps what the compilers made, keyed by their input, for the next run: of this checkout
# or of any other clone (paths are taken relative to the clone, and the debug information's
# directory is left out of the key), so a run recompiles only what changed since. Precompiled
# headers (cmake/driver_code.cmake) are cached too, which ccache does only when told not to mind
# the macros they define and __TIME__ inside them, and, for clang's, the headers' file times.
compile_launcher="$PWD/cmake/compile-cpu"
if command -v ccache >/dev/null; then
  probe=$(mktemp -d)
  echo 'int slotcopy_cache_probe;' >"$probe/probe.cpp"
  if (cd "$probe" && CCACHE_BASEDIR="$probe" ccache c++ -c probe.cpp -o probe.o) >/dev/null 2>&1; then
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
    export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
    compile_launcher+=";ccache"
  fi
  rm -rf "$probe"
fi
# The compilers' large mappings on transparent huge pages (scripts/huge-pages.c), where cc can
# build the library; cmake/compile-cpu preloads it into each compile.
preload_dir=$PWD/build-tools
if mkdir -p "$preload_dir" &&
  cc -O2 -Wall -Werror -shared -fPIC -o "$preload_dir/huge-pages.so.$$" scripts/huge-pages.c -ldl 2>/dev/null; then
  mv -f "$preload_dir/huge-pages.so.$$" "$preload_dir/huge-pages.so"
  export SLOTCOPY_COMPILER_PRELOAD="$preload_dir/huge-pages.so"
fi
unset preload_dir
launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="$compile_launcher" -DCMAKE_C_COMPILER_LAUNCHER="$compile_launcher")
unset compile_launcher
