// --out: the files an emulator or flasher takes, cut from the dumps. Every file is written under
// a temporary name first and renamed into place only once all of them are complete, so a full
// disk or a refusal leaves nothing behind. A file that already holds the very bytes is left
// alone; one that holds others is replaced only when asked, and an input never.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dump_facts.h"
#include "problems.h"

namespace inspect {

struct OutputFile {
  std::filesystem::path path;
  Bytes source;         // the dump it is cut from
  std::uint64_t bytes;  // past the source's end: 0xFF, as an erased chip reads
};

struct OutputPlan {
  std::vector<OutputFile> files;
  std::vector<std::filesystem::path> unchanged;  // already held what the plan had for them
  std::vector<std::string> skipped;              // why a file was not made, one sentence each
};

struct Dump {
  std::filesystem::path path;
  Bytes bytes;
};

// Names: the game code when the ROM's header gives a usable one, otherwise the ROM file's stem;
// without a ROM (or when only the save is written from an empty slot's dump), the save file's stem.
// A save followed by a trailer is written, without it, only when `cutTrailer` asks.
OutputPlan planOutputs(const std::filesystem::path& dir, const std::optional<Dump>& rom, const RomFacts* romFacts,
                       const std::optional<Dump>& save, const SaveFacts* saveFacts, bool cutTrailer);

// Leaves the .sav out of the plan, saying why, when a problem makes it wrong (makesSaveWrong).
void withholdWrongSave(OutputPlan& plan, const std::vector<Problem>& problems);

// Moves the files that already hold their planned bytes to `unchanged`. Throws InputError, naming
// the file, when DIR is not a directory, a file holds other bytes and `replace` is false, or a
// file would replace one of the inputs with other bytes (never allowed: the dump is the user's
// only copy).
void checkOutputs(OutputPlan& plan, bool replace, const std::vector<std::filesystem::path>& inputs);

// Creates DIR if needed and writes the plan; throws InputError on a write failure, leaving none
// of the files written.
void writeOutputs(const OutputPlan& plan, bool replace);

}  // namespace inspect
