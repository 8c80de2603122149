// The loader's command line, kept by the start-up before anything of the program's runs.
//
// Loaders put the command line wherever suits them, and many put it right after the ARM9
// binary: in what is this program's .bss, heap or stack. The start-up clears .bss long before
// the card is mounted, and once that has happened the line is cut short at whatever byte the
// clear reached, with a path to another directory left standing. So start.S calls
// keep_loader_line first, on the supervisor stack in DTCM (not main RAM), and the copy lives in
// DTCM too, which no clear touches and no loader's line can lie in: copy and line never
// overlap, however small .bss is and wherever the line was put.
#include "ds/mmio.h"
#include "loader_args.h"

namespace ds::hw {

namespace {

[[gnu::section(".dtcm_noinit")]] ProgramPath kept;

// The command line is ordinary memory of the loader's; loader_args.cpp has checked that it
// lies in main RAM.
const char* mainRam(std::uint32_t address, std::uint32_t) { return reinterpret_cast<const char*>(address); }

}  // namespace

const ProgramPath& keptProgramPath() { return kept; }

}  // namespace ds::hw

extern "C" void keep_loader_line() {
  using namespace ds::hw;
  std::uint32_t words[7];
  static_assert(sizeof words == sizeof(LoaderArgs));
  for (std::size_t i = 0; i < 7; ++i) words[i] = ds::mmio::read32(kLoaderArgsAddress + 4 * i);
  LoaderArgs block;
  __builtin_memcpy(&block, words, sizeof block);
  keepProgramPath(block, mainRam, kept);
}
