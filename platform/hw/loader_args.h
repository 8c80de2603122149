// The program's own path, as a homebrew loader passes it: a block of seven words at 0x02FFFE70
// (magic "_arg" as a little-endian word, address of the command line, its length in bytes, then
// argc, argv and two words the loader leaves alone). The command line is the arguments one after
// another, each ending in a NUL; the first is the program's path with its device, such as
// "fat:/games/tools/slotcopy.nds". With a wrong magic, a null address or a zero length there is
// none. Seen written so by DeSmuME's loader (--load-type=1).
//
// Nothing here touches the hardware: the block comes in as words and the command line through
// a function that turns its address into readable memory, so the host tests can run it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ds::hw {

struct LoaderArgs {
  std::uint32_t magic;
  std::uint32_t commandLine;
  std::uint32_t length;
  std::uint32_t argc;
  std::uint32_t argv;
  std::uint32_t reserved[2];
};

inline constexpr std::uintptr_t kLoaderArgsAddress = 0x02FFFE70;
inline constexpr std::uint32_t kLoaderArgsMagic = 0x5F617267;

// Memory the command line may lie in: main RAM with its mirrors. Anything else (a null or
// garbage address) is not read at all, let alone an I/O register.
inline constexpr std::uint32_t kMainRamStart = 0x02000000;
inline constexpr std::uint32_t kMainRamEnd = 0x03000000;

// Turns a command line's address and length (inside main RAM) into memory to read.
using ReachMemory = const char* (*)(std::uint32_t address, std::uint32_t length);

// The first argument of the block's command line, up to its NUL (or the end of the command
// line); empty when the block holds none.
std::string_view programPath(const LoaderArgs& block, ReachMemory reach);

// The program's path kept out of the loader's memory: the first argument whole, or nothing. A
// path cut short would name another directory (a parent, or the root), where the program
// would replace another save.sav, so a longer one is not kept at all. The longest worth keeping
// is a device, a directory of storage::kMaxDirectoryPath characters (program_path.h) and a file
// name of 255.
inline constexpr std::size_t kMaxProgramPath = 4 + 255 + 1 + 255;

// No initialisers: the start-up keeps it in memory it never clears (loader_line.cpp).
struct ProgramPath {
  char text[kMaxProgramPath + 1];  // NUL-terminated
  std::uint32_t length;
  std::string_view view() const { return {text, length}; }
};

// programPath(block, reach) copied into `out`; false, with `out` empty, when there is none or
// it is longer than kMaxProgramPath.
bool keepProgramPath(const LoaderArgs& block, ReachMemory reach, ProgramPath& out);

// The path the start-up kept, before anything of the program's could overwrite the loader's
// copy (loader_line.cpp).
const ProgramPath& keptProgramPath();

}  // namespace ds::hw
