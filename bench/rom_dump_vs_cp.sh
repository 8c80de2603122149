#!/bin/sh
# The simulated 32 MiB ROM dump as a whole process (slotcopy-sim, from start to the file copied
# back into the storage directory) against cp of the same 32 MiB file: best of RUNS runs each,
# interleaved, in the same session. Prints both times and their ratio. When bench/dump_floor is
# built beside the runner (build/bench), it is timed too: the same reads and writes with no console,
# what the host alone needs for the dump.
#
#   bench/rom_dump_vs_cp.sh [path/to/slotcopy-sim] [RUNS]
set -eu

sim=${1:-build/tools/slotcopy-sim}
runs=${2:-10}
[ -x "$sim" ] || { echo "no runner at '$sim': build first (scripts/run or cmake --build build)" >&2; exit 2; }
sim=$(cd "$(dirname "$sim")" && pwd)/$(basename "$sim")
floor=$(dirname "$sim")/../bench/dump_floor
[ -x "$floor" ] || floor=

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 33554432 /dev/urandom > rom.gba
mkdir card

now() { date +%s%N; }
best_sim=
best_cp=
best_floor=
i=0
while [ "$i" -lt "$runs" ]; do
  rm -f card/save.sav copy.bin
  start=$(now)
  "$sim" --rom rom.gba --storage card --keys "down down down a" > report.txt
  took=$(( $(now) - start ))
  cmp -s rom.gba card/save.sav || { echo "the dump differs from the ROM" >&2; cat report.txt >&2; exit 1; }
  [ -z "$best_sim" ] || [ "$took" -lt "$best_sim" ] && best_sim=$took

  start=$(now)
  cp rom.gba copy.bin
  took=$(( $(now) - start ))
  [ -z "$best_cp" ] || [ "$took" -lt "$best_cp" ] && best_cp=$took

  if [ -n "$floor" ]; then
    rm -f floor.bin
    start=$(now)
    "$floor" rom.gba floor.bin
    took=$(( $(now) - start ))
    [ -z "$best_floor" ] || [ "$took" -lt "$best_floor" ] && best_floor=$took
  fi
  i=$((i + 1))
done

awk -v s="$best_sim" -v c="$best_cp" -v f="$best_floor" -v n="$runs" 'BEGIN {
  printf "slotcopy-sim, 32 MiB ROM dump: %.1f ms (best of %d)\n", s / 1e6, n
  printf "cp, 32 MiB file:               %.1f ms (best of %d)\n", c / 1e6, n
  printf "ratio:                         %.2f\n", s / c
  if (f != "") {
    printf "dump_floor, no console:        %.1f ms (best of %d)\n", f / 1e6, n
    printf "its ratio to cp:               %.2f\n", f / c
  }
}'
