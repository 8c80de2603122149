/*
 * Builds and carries out the --out plan. planOutputs picks names and sizes from the judged facts,
 * withholdWrongSave may drop the .sav, checkOutputs sorts files into unchanged, refused or to be
 * written, and writeOutputs writes them. Each OutputFile is its source's first bytes up to its
 * size, padded with 0xFF past the source's end; holdsExactly and writeOutputs both follow that
 * rule. The calls run in this order because writeOutputs trusts the plan that checkOutputs left.
 */
#include "emulator_files.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "mapped_file.h"
#include "partial_file.h"

namespace inspect {

namespace fs = std::filesystem;

namespace {

// Only four uppercase letters or digits are used as a file name; anything else, such as a code
// with '?' in it, falls back to the file's stem.
bool usableGameCode(const std::string& code) {
  return code.size() == 4 &&
         std::all_of(code.begin(), code.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// Whether `path` holds exactly the bytes planned for `file`.
bool holdsExactly(const fs::path& path, const OutputFile& file) {
  // Compares the file on disk with the output that writeOutputs would produce, without building
  // that output in memory.
  try {
    const MappedFile existing(path);
    const Bytes bytes = existing.bytes();
    if (bytes.size() != file.bytes) return false;
    // For example, a 64 KiB source planned at 131072 bytes: the first 65536 must match the source
    // and the other 65536 must all be 0xFF.
    const std::uint64_t fromSource = std::min<std::uint64_t>(file.bytes, file.source.size());
    if (fromSource > 0 && std::memcmp(bytes.data(), file.source.data(), fromSource) != 0) return false;
    return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(fromSource), bytes.end(),
                       [](std::uint8_t b) { return b == 0xFF; });
  } catch (const InputError&) {
    return false;  // unreadable: not known to be the same
  }
}

}  // namespace

OutputPlan planOutputs(const fs::path& dir, const std::optional<Dump>& rom, const RomFacts* romFacts,
                       const std::optional<Dump>& save, const SaveFacts* saveFacts, bool cutTrailer) {
  OutputPlan plan;
  // An empty slot's dump gives no .gba, and the name then comes from the save's stem instead.
  const bool romWritten = rom && romFacts && !romFacts->emptySlot;
  std::string name;
  if (romWritten) {
    name = usableGameCode(romFacts->header.gameCode) ? romFacts->header.gameCode : utf8(rom->path.stem());
  } else if (save) {
    name = utf8(save->path.stem());
  }

  if (rom && romFacts) {
    if (romWritten) {
      // The .gba takes only romSize bytes of the window, cutting off everything after the real
      // ROM.
      plan.files.push_back({dir / pathFromUtf8(name + ".gba"), rom->bytes, romFacts->romSize});
    } else {
      plan.skipped.push_back("No .gba written: the ROM dump is of an empty slot.");
    }
  }
  if (save && saveFacts) {
    // A trailer blocks the .sav only when an emulator size exists; with --cut-trailer the file is
    // planned at emulatorSize.
    if (saveFacts->emulatorSize && saveFacts->trailer > 0 && !cutTrailer) {
      plan.skipped.push_back("No .sav written: the file is a save of " + std::to_string(saveFacts->saveSize()) +
                             " bytes with " + std::to_string(saveFacts->trailer) +
                             " more after it; give --cut-trailer to write the save without them.");
    } else if (saveFacts->emulatorSize) {
      plan.files.push_back({dir / pathFromUtf8(name + ".sav"), save->bytes, *saveFacts->emulatorSize});
    } else {
      plan.skipped.push_back("No .sav written: the game saves to an EEPROM and this file is not that save.");
    }
  }
  return plan;
}

void withholdWrongSave(OutputPlan& plan, const std::vector<Problem>& problems) {
  // Only the first problem that makesSaveWrong is named in the message, and the first planned file
  // ending in .sav is the one removed.
  const auto wrong = std::find_if(problems.begin(), problems.end(), makesSaveWrong);
  if (wrong == problems.end()) return;
  const auto save = std::find_if(plan.files.begin(), plan.files.end(),
                                 [](const OutputFile& file) { return file.path.extension() == ".sav"; });
  if (save == plan.files.end()) return;
  plan.files.erase(save);
  plan.skipped.push_back("No .sav written: an emulator would load it as the game's save, which it is not (" +
                         wrong->code + "); copy the save again, or give --write-suspect-save to write it anyway.");
}

// Files keep their plan order; each is moved to unchanged or kept for writing, or the check throws
// OutputRefused before anything is written.
void checkOutputs(OutputPlan& plan, bool replace, const std::vector<fs::path>& inputs) {
  std::vector<OutputFile> toWrite;
  for (const OutputFile& file : plan.files) {
    std::error_code ec;
    const fs::path dir = file.path.parent_path();
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) {
      throw OutputRefused(quotedPath(dir) + " is not a directory", "name a folder, or a new name, as --out.");
    }
    const fs::file_status status = fs::status(file.path, ec);
    if (!fs::exists(status)) {
      toWrite.push_back(file);
      continue;
    }
    if (fs::is_directory(status)) {
      throw OutputRefused(quotedPath(file.path) + " is a directory", "name another --out folder.");
    }
    // The same bytes again: nothing to write and nothing to lose, whatever the file is.
    if (holdsExactly(file.path, file)) {
      plan.unchanged.push_back(file.path);
      continue;
    }
    for (const fs::path& input : inputs) {
      if (fs::equivalent(input, file.path, ec)) {
        throw OutputRefused(quotedPath(file.path) + " is an input; give another --out folder so that the dump is kept",
                            "name another --out folder: a dump given is never replaced.");
      }
    }
    if (!replace) {
      throw OutputRefused(quotedPath(file.path) + " exists and holds other bytes; give --replace to replace it",
                          "give --replace to replace the files in the --out folder, or name another folder.");
    }
    toWrite.push_back(file);
  }
  plan.files = std::move(toWrite);
}

void writeOutputs(const OutputPlan& plan, bool replace) {
  if (plan.files.empty()) return;
  std::error_code ec;
  // Every planned file shares the one directory given to planOutputs, so the first file's parent
  // serves for all of them.
  const fs::path dir = plan.files.front().path.parent_path();
  if (!dir.empty() && !fs::is_directory(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) throw InputError("cannot create " + quotedPath(dir) + ": " + ec.message());
  }

  constexpr std::size_t kChunk = 1 << 20;
  std::vector<std::unique_ptr<PartialFile>> partial;
  for (const OutputFile& file : plan.files) {
    partial.push_back(std::make_unique<PartialFile>(file.path));
    const std::uint64_t fromSource = std::min<std::uint64_t>(file.bytes, file.source.size());
    for (std::uint64_t at = 0; at < fromSource; at += kChunk) {
      partial.back()->write(file.source.data() + at,
                            static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, fromSource - at)));
    }
    if (file.bytes > fromSource) {
      // For example, a 64 KiB dump of a game declaring 128 KiB flash gets 65536 bytes of 0xFF
      // after it.
      const std::vector<std::uint8_t> erased(static_cast<std::size_t>(file.bytes - fromSource), 0xFF);
      partial.back()->write(erased.data(), erased.size());
    }
    // Each file is synced and closed before the next one starts; a throw anywhere here leaves the
    // PartialFile destructors to delete every temporary.
    partial.back()->finish();
  }
  // Renames happen only once all files are complete, and each refuses an existing target unless
  // replace is set.
  for (auto& file : partial) file->rename(replace);
}

}  // namespace inspect
