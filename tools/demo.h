// The runner's demonstration: a cartridge of our own with a 128 KiB flash save whose two banks
// differ, the program run on it with "down down a", and a check that save.sav holds the flash
// byte for byte.
#pragma once

#include <filesystem>
#include <ostream>

namespace runner {

// Runs the demonstration in a fresh directory below `parent`; returns the exit status.
int runDemo(const std::filesystem::path& parent, std::ostream& out, std::ostream& err);

// The demo cartridge's files: a small ROM with a valid header and a 128 KiB flash image.
void writeDemoRom(const std::filesystem::path& file);
void writeDemoFlash(const std::filesystem::path& file);

}  // namespace runner
