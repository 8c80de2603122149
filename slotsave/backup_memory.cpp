#include "backup_memory.h"

#include "ds/memory.h"

namespace {

constexpr std::size_t kCommandAt = 0x5555;
constexpr std::size_t kUnlockAt = 0x2AAA;
constexpr std::size_t kBankNumberAt = 0x0000;
constexpr std::uint8_t kUnlock1 = 0xAA;
constexpr std::uint8_t kUnlock2 = 0x55;
constexpr std::uint8_t kIdentify = 0x90;
constexpr std::uint8_t kErase = 0x80;
constexpr std::uint8_t kEraseSector = 0x30;
constexpr std::uint8_t kProgram = 0xA0;
constexpr std::uint8_t kSelectBank = 0xB0;
constexpr std::uint8_t kReadData = 0xF0;

constexpr std::size_t kSramBytes = 32 * 1024;
constexpr std::size_t kBankBytes = 64 * 1024;

// Time-outs for byte program / sector erase / page write, in ms; the 128 KiB chips are not
// tabulated and take Macronix's.
constexpr FlashModel kModels[] = {
    {0xBF, 0xD4, "SST 64KB flash", 1, false, 10, 40, 0, false},
    {0x32, 0x1B, "Panasonic 64KB flash", 1, false, 10, 500, 0, false},
    {0xC2, 0x1C, "Macronix 64KB flash", 1, false, 10, 2000, 0, true},
    {0x1F, 0x3D, "Atmel 64KB flash", 1, true, 0, 0, 40, false},
    {0x62, 0x13, "Sanyo 128KB flash", 2, false, 10, 2000, 0, false},
    {0xC2, 0x09, "Macronix 128KB flash", 2, false, 10, 2000, 0, true},
};

}  // namespace

const FlashModel* findFlashModel(std::uint8_t maker, std::uint8_t device) {
  for (const FlashModel& model : kModels) {
    if (model.maker == maker && model.device == device) return &model;
  }
  return nullptr;
}

void flashCommand(std::uint8_t command) {
  ds::GBA_SRAM[kCommandAt] = kUnlock1;
  ds::GBA_SRAM[kUnlockAt] = kUnlock2;
  ds::GBA_SRAM[kCommandAt] = command;
}

void selectFlashBank(std::uint8_t bank) {
  flashCommand(kSelectBank);
  ds::GBA_SRAM[kBankNumberAt] = bank;
}

void eraseFlashSector(std::size_t offset) {
  flashCommand(kErase);
  ds::GBA_SRAM[kCommandAt] = kUnlock1;
  ds::GBA_SRAM[kUnlockAt] = kUnlock2;
  ds::GBA_SRAM[offset] = kEraseSector;
}

void programFlashByte(std::size_t offset, std::uint8_t value) {
  flashCommand(kProgram);
  ds::GBA_SRAM[offset] = value;
}

void terminateFlash() { ds::GBA_SRAM[kCommandAt] = kReadData; }

FoundMemory probeSram() {
  // One byte, turned over and put back. On a 32 KiB chip the window shows it twice, so the
  // copy 32 KiB up changes with it.
  const std::uint8_t kept = ds::GBA_SRAM[0];
  const std::uint8_t keptMirror = ds::GBA_SRAM[kSramBytes];
  const auto probe = static_cast<std::uint8_t>(~kept);
  ds::GBA_SRAM[0] = probe;
  const bool tookIt = ds::GBA_SRAM[0] == probe;
  const bool mirrored = keptMirror == kept && ds::GBA_SRAM[kSramBytes] == probe;
  ds::GBA_SRAM[0] = kept;
  if (!tookIt) return {FoundMemory::Verdict::NotSram};
  return {FoundMemory::Verdict::Sram, mirrored ? kSramBytes : 2 * kSramBytes};
}

FoundMemory identifyFlash() {
  // On SRAM or FRAM the command writes land in the save: keep what they overwrite.
  const std::uint8_t keptCommand = ds::GBA_SRAM[kCommandAt];
  const std::uint8_t keptUnlock = ds::GBA_SRAM[kUnlockAt];
  const std::uint8_t data0 = ds::GBA_SRAM[0];
  const std::uint8_t data1 = ds::GBA_SRAM[1];
  flashCommand(kIdentify);
  const std::uint8_t maker = ds::GBA_SRAM[0];
  const std::uint8_t device = ds::GBA_SRAM[1];
  flashCommand(kReadData);
  if (ds::GBA_SRAM[kCommandAt] == kReadData && ds::GBA_SRAM[kUnlockAt] == kUnlock2) {
    // Plain memory took the commands as data. Highest offset first, as after a bank select:
    // these two writes cannot form a command a flash chip would act on.
    ds::GBA_SRAM[kCommandAt] = keptCommand;
    ds::GBA_SRAM[kUnlockAt] = keptUnlock;
    return {FoundMemory::Verdict::NoFlash, 0, nullptr, maker, device};
  }
  if (maker == data0 && device == data1) return {FoundMemory::Verdict::NoFlash, 0, nullptr, maker, device};
  const FlashModel* model = findFlashModel(maker, device);
  if (!model) return {FoundMemory::Verdict::UnknownFlash, 0, nullptr, maker, device};
  return {FoundMemory::Verdict::Flash, model->banks * kBankBytes, model, maker, device};
}
