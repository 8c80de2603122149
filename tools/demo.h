// The runner's demonstration of both DS programs on a cartridge of our own, a game that names
// 128 KiB flash as its save, whose two banks differ: slotcopy copies the save ("down down a"),
// then slotsave identifies the cartridge, backs up its save as CODE.sav and copies the game as
// CODE.gba; each file is checked byte for byte against the cartridge.
#pragma once

#include <filesystem>
#include <ostream>

namespace runner {

// The demonstration game's code, which slotsave names its files by.
inline constexpr const char* kDemoGameCode = "ZSCE";

// Runs the demonstration in a fresh directory below `parent`; returns the exit status.
int runDemo(const std::filesystem::path& parent, std::ostream& out, std::ostream& err);

// The demo cartridge's files: a small ROM with a valid header and the save library's string for
// 128 KiB flash, and a 128 KiB flash image.
void writeDemoRom(const std::filesystem::path& file);
void writeDemoFlash(const std::filesystem::path& file);

}  // namespace runner
