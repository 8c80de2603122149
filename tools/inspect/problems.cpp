#include "problems.h"

namespace inspect {

namespace {

constexpr std::uint64_t k64K = 64 * 1024, k128K = 128 * 1024;

}  // namespace

std::vector<Problem> problemsOf(const RomFacts* rom, const SaveFacts* save) {
  std::vector<Problem> problems;
  const SaveType declared = rom ? rom->save.type : SaveType::Unknown;

  if (rom && rom->emptySlot) {
    problems.push_back({"no-cartridge",
                        "The ROM dump reads as an empty slot: push the cartridge firmly into the GBA slot and dump "
                        "\"Custom ROM\" again."});
  } else if (rom && !rom->header.ok) {
    // An empty slot's header is open bus too; saying so twice would hide the real cause.
    problems.push_back({"bad-header",
                        "The ROM header fails its checks: clean the cartridge's contacts, reseat it and dump "
                        "\"Custom ROM\" again."});
  }
  if (declared == SaveType::Eeprom) {
    problems.push_back({"eeprom",
                        "The game saves to an EEPROM, which this program cannot read: any save.sav dumped from this "
                        "cartridge is not its save, so keep the save on the cartridge."});
    // Whatever the save file holds, that advice is the whole of it: a blank dump is what the
    // program reads from an EEPROM cartridge, and telling the user to dump it again would
    // contradict it.
    return problems;
  }
  if (!save) return problems;

  if (save->blank) {
    // A blank save is evidence of nothing: not of its size, its kind or its banks.
    problems.push_back({"blank-save",
                        "The save holds nothing but 0xFF or 0x00: if the game has saved before, reseat the "
                        "cartridge and dump the save again."});
    return problems;
  }
  if (declared == SaveType::Flash128K && save->size < k128K) {
    problems.push_back({"save-too-small", "The game declares a 128 KiB flash but the save holds " +
                                              std::to_string(save->size) +
                                              " bytes: dump it again with \"128Kbyte Flash\"."});
  }
  if (declared == SaveType::Sram && save->size == k128K) {
    problems.push_back({"wrong-kind",
                        "The game declares SRAM but this is a 128 KiB flash dump: dump it again with \"32Kbyte "
                        "SRAM/FRAM\"."});
  } else if ((declared == SaveType::Flash64K || declared == SaveType::Flash128K) && save->size == k64K &&
             save->halvesEqual) {
    problems.push_back(
        {"wrong-kind", std::string("The game declares flash but the save repeats every 32 KiB as an SRAM does: dump "
                                   "it again with \"") +
                           (declared == SaveType::Flash64K ? "64Kbyte Flash" : "128Kbyte Flash") +
                           "\" and, if the halves still match, treat it as a 32 KiB SRAM save."});
  }
  if (save->size == k128K && save->banksEqual && declared != SaveType::Sram) {
    problems.push_back(
        {"banks-equal",
         declared == SaveType::Flash128K
             ? "Both 64 KiB banks are the same, so the bank switch did not happen: reseat the cartridge and dump "
               "it again with \"128Kbyte Flash\"."
             : "Both 64 KiB banks are the same, so the bank switch did not happen: dump it again with \"64Kbyte "
               "Flash\" (or \"32Kbyte SRAM/FRAM\" for an SRAM cartridge)."});
  }
  return problems;
}

}  // namespace inspect
