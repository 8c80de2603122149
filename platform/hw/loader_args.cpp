/*
 * Reads the program's path from a loader's argument block: programPath checks the block, reaches
 * the command line through the given function and takes its first argument, and keepProgramPath
 * copies that into a fixed buffer.
 */
#include "loader_args.h"

#include <cstring>

namespace ds::hw {

std::string_view programPath(const LoaderArgs& block, ReachMemory reach) {
  if (block.magic != kLoaderArgsMagic || block.commandLine == 0 || block.length == 0) return {};
  // Comparing the length with the room left cannot overflow: commandLine 0x02FFFFF0 with length
  // 0x20 leaves 0x10 bytes, so the block is refused.
  if (block.commandLine < kMainRamStart || block.commandLine >= kMainRamEnd ||
      block.length > kMainRamEnd - block.commandLine) {
    return {};
  }
  const char* text = reach(block.commandLine, block.length);
  if (text == nullptr) return {};
  const void* nul = std::memchr(text, '\0', block.length);
  // With no NUL within the length, the whole command line is the path.
  const std::size_t length = nul != nullptr ? static_cast<const char*>(nul) - text : block.length;
  return {text, length};
}

bool keepProgramPath(const LoaderArgs& block, ReachMemory reach, ProgramPath& out) {
  out.length = 0;
  out.text[0] = '\0';
  const std::string_view path = programPath(block, reach);
  if (path.empty() || path.size() > kMaxProgramPath) return false;
  std::memcpy(out.text, path.data(), path.size());
  out.text[path.size()] = '\0';
  out.length = static_cast<std::uint32_t>(path.size());
  return true;
}

}  // namespace ds::hw
