/*
 * Turns the facts about a ROM dump and a save dump into the list of problems the report shows, in
 * a fixed order. problemsOf checks the ROM first, then a declared EEPROM, which ends the list. It
 * then checks the save: a blank save ends the list too, and otherwise the size, kind and bank
 * checks can each add one entry. menuEntryFor supplies the menu text that the advice quotes.
 * makesSaveWrong picks out the codes after which the save is not usable as it is.
 */
#include "problems.h"

namespace inspect {

namespace {

// Sizes in bytes of a 64 KiB and a 128 KiB dump; the checks below compare the save's size with
// them, mostly for equality.
constexpr std::uint64_t k64K = 64 * 1024, k128K = 128 * 1024;

// Wraps a menu entry in double quotes, as the advice sentences name it.
std::string quoted(std::string_view entry) { return "\"" + std::string(entry) + "\""; }

}  // namespace

// Only three kinds have an entry. EEPROM and Unknown fall through to an empty view, which callers
// test to learn that there is no entry to name.
std::string_view menuEntryFor(SaveType type) {
  switch (type) {
    case SaveType::Sram: return "32Kbyte SRAM/FRAM";
    case SaveType::Flash64K: return "64Kbyte Flash";
    case SaveType::Flash128K: return "128Kbyte Flash";
    case SaveType::Eeprom:
    case SaveType::Unknown: break;
  }
  return {};
}

// The codes are compared as text, so a code renamed in problemsOf must be renamed here too, or its
// problem stops counting.
bool makesSaveWrong(const Problem& problem) {
  return problem.code == "save-too-small" || problem.code == "blank-save" || problem.code == "banks-equal";
}

std::vector<Problem> problemsOf(const RomFacts* rom, const SaveFacts* save) {
  std::vector<Problem> problems;
  // Without a ROM the declared kind is Unknown. The EEPROM, too-small and wrong-kind checks then
  // cannot fire, but banks-equal still can, because Unknown is not Sram.
  const SaveType declared = rom ? rom->save.type : SaveType::Unknown;

  // An empty slot and a bad header are never both reported: the else keeps only the first.
  if (rom && rom->emptySlot) {
    problems.push_back({"no-cartridge",
                        "The ROM dump reads as an empty slot: push the cartridge firmly into the GBA slot and dump "
                        "\"Custom ROM\" again.",
                        "push the cartridge firmly into the GBA slot and copy \"Custom ROM\" again."});
  } else if (rom && !rom->header.ok) {
    // An empty slot's header is open bus too; saying so twice would hide the real cause.
    problems.push_back({"bad-header",
                        "The ROM header fails its checks: clean the cartridge's contacts, reseat it and dump "
                        "\"Custom ROM\" again.",
                        "clean the cartridge's contacts, reseat it and copy \"Custom ROM\" again."});
  }
  // This is checked even when no save was given, because the advice concerns the cartridge, not a
  // file.
  if (declared == SaveType::Eeprom) {
    problems.push_back({"eeprom",
                        "The game saves to an EEPROM, which this program cannot read: any save.sav dumped from this "
                        "cartridge is not its save, so keep the save on the cartridge.",
                        "this game's save cannot be copied: keep it on the cartridge."});
    // Whatever the save file holds, that advice is the whole of it: a blank dump is what the
    // program reads from an EEPROM cartridge, and telling the user to dump it again would
    // contradict it.
    return problems;
  }
  // With no save, only the ROM problems above can be found.
  if (!save) return problems;
  // saveSize() is used rather than the file size, so bytes trailing after the save do not count
  // toward the size checks below.
  const std::uint64_t size = save->saveSize();

  // The next step depends on what is known of the ROM. With no ROM, the owner is sent for it
  // first. A ROM that names no kind means there may be nothing to copy. Otherwise the save is
  // copied again with the declared kind's entry, e.g. Flash64K gives "64Kbyte Flash".
  if (save->blank) {
    // A blank save is evidence of nothing: not of its size, its kind or its banks.
    problems.push_back({"blank-save",
                        "The save holds nothing but 0xFF or 0x00: if the game has saved before, reseat the "
                        "cartridge and dump the save again.",
                        !rom ? "if the game has saved before, copy \"Custom ROM\" to learn its save type, then copy "
                               "the save again with the entry this names."
                        : declared == SaveType::Unknown
                            ? "nothing: the game names no kind of save, so it may have none to copy."
                            : "if the game has saved before, reseat the cartridge and copy the save again with " +
                                  quoted(menuEntryFor(declared)) + "."});
    return problems;
  }
  // Any save shorter than 131072 bytes under a declared 128 KiB flash lacks a bank, e.g. a
  // 65536-byte dump. There is no return here, so a wrong-kind entry may follow it.
  if (declared == SaveType::Flash128K && size < k128K) {
    problems.push_back({"save-too-small",
                        "The game declares a 128 KiB flash but the save holds " + std::to_string(size) +
                            " bytes: dump it again with \"128Kbyte Flash\".",
                        "copy the save again with \"128Kbyte Flash\"."});
  }
  // A wrong pick that still holds the whole save: said so, as the .sav made from it is then the
  // game's save all the same.
  if (declared == SaveType::Sram && size == k128K) {
    // This entry has no next step, so the report's last line comes from a later problem or from
    // the default.
    problems.push_back({"wrong-kind",
                        "The game declares SRAM but this is a 128 KiB flash dump. Its first 32 KiB are the whole "
                        "SRAM all the same, whichever entry read it, so the .sav made from them is the game's "
                        "save; next time pick \"32Kbyte SRAM/FRAM\"."});
  } else if ((declared == SaveType::Flash64K || declared == SaveType::Flash128K) && size == k64K &&
             save->halvesEqual) {
    // For Flash128K a 64 KiB save already has save-too-small carrying the advice, so only the
    // Flash64K message calls the file the game's save.
    problems.push_back({"wrong-kind",
                        declared == SaveType::Flash128K
                            ? "The game declares flash but the save repeats every 32 KiB as an SRAM does, so the "
                              "cartridge may hold SRAM."
                            : "The game declares flash but the save repeats every 32 KiB as an SRAM does, so the "
                              "cartridge may hold SRAM. The 64 KiB are what the game itself reads from the "
                              "cartridge, so the .sav made from them is the game's save all the same."});
  }
  // Only a full 131072-byte dump has two banks to compare. A declared Sram is left out, since that
  // size under Sram is already reported as wrong-kind above.
  if (size == k128K && save->banksEqual && declared != SaveType::Sram) {
    problems.push_back(
        {"banks-equal",
         declared == SaveType::Flash128K
             ? "Both 64 KiB banks are the same, so the bank switch did not happen: reseat the cartridge and dump "
               "it again with \"128Kbyte Flash\"."
             : "Both 64 KiB banks are the same, so the bank switch did not happen: dump it again with \"64Kbyte "
               "Flash\" (or \"32Kbyte SRAM/FRAM\" for an SRAM cartridge).",
         declared == SaveType::Flash128K ? "reseat the cartridge and copy the save again with \"128Kbyte Flash\"."
         : declared == SaveType::Flash64K
             ? "copy the save again with \"64Kbyte Flash\"."
             : "copy the save again with \"64Kbyte Flash\" (or \"32Kbyte SRAM/FRAM\" for an SRAM cartridge)."});
  }
  return problems;
}

}  // namespace inspect
