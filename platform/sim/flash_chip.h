// GBA cartridge flash, 64 KiB or 128 KiB, with its command state machine. Commands are byte
// writes to window offsets 0x5555 and 0x2AAA (GBATEK, GBA Cart Backup Flash ROM):
//   identify        AA>5555 55>2AAA 90>5555; offsets 0 and 1 then read maker and device;
//                   AA>5555 55>2AAA F0>5555 (or F0 alone) goes back to reading data
//   byte program    AA>5555 55>2AAA A0>5555, then the byte to its offset (can only clear bits)
//   sector erase    AA>5555 55>2AAA 80>5555 AA>5555 55>2AAA, then 30 to the 4 KiB sector
//   chip erase      AA>5555 55>2AAA 80>5555 AA>5555 55>2AAA 10>5555
//   bank select     AA>5555 55>2AAA B0>5555, then the bank number to offset 0 (128 KiB only)
// Any other write in the middle of a sequence breaks it off and the chip reads data again.
// Reads never disturb a sequence. Program and erase complete at once: the milliseconds a real
// chip spends busy, and its status reads meanwhile, are not modelled.
#pragma once

#include <cstdint>
#include <vector>

#include "backup_chip.h"

namespace sim {

class FlashChip : public BackupChip {
 public:
  struct Id {
    std::uint8_t maker;
    std::uint8_t device;
  };
  static constexpr Id kId64K{0x32, 0x1B};   // Panasonic, 64 KiB
  static constexpr Id kId128K{0x62, 0x13};  // Sanyo, 128 KiB
  static constexpr std::size_t kBankBytes = 64 * 1024;
  static constexpr std::size_t kSectorBytes = 4 * 1024;

  enum Command : std::uint8_t {
    UNLOCK_1 = 0xAA,      // to 0x5555
    UNLOCK_2 = 0x55,      // to 0x2AAA
    IDENTIFY = 0x90,
    ERASE = 0x80,
    ERASE_CHIP = 0x10,    // to 0x5555 after a second unlock
    ERASE_SECTOR = 0x30,  // to the sector after a second unlock
    PROGRAM = 0xA0,
    SELECT_BANK = 0xB0,
    RESET = 0xF0,
  };
  static constexpr std::uint32_t kCommandOffset = 0x5555;
  static constexpr std::uint32_t kUnlockOffset = 0x2AAA;

  // Where the chip is in a command sequence.
  enum class State {
    Ready,           // reading data (or IDs), waiting for AA
    Unlocking,       // AA seen, waiting for 55
    Unlocked,        // AA 55 seen, waiting for the command at 0x5555
    Programming,     // waiting for the byte to program
    EraseUnlocking,  // 80 seen, waiting for AA
    EraseUnlocking2, // 80 AA seen, waiting for 55
    EraseUnlocked,   // 80 AA 55 seen, waiting for 10 or 30
    SelectingBank,   // waiting for the bank number at offset 0
  };

  // `banks` is 1 (64 KiB) or 2 (128 KiB); erased: every byte 0xFF.
  explicit FlashChip(unsigned banks);
  // `image` must hold 64 KiB or 128 KiB; the chip's size follows it.
  explicit FlashChip(std::vector<std::uint8_t> image);

  std::uint8_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint8_t value) override;
  std::span<const std::uint8_t> contents() const override { return memory_; }

  unsigned banks() const { return static_cast<unsigned>(memory_.size() / kBankBytes); }
  Id id() const { return banks() == 2 ? kId128K : kId64K; }
  State state() const { return state_; }
  bool identifying() const { return identifying_; }
  unsigned currentBank() const { return static_cast<unsigned>((bank_ - memory_.data()) / kBankBytes); }

 private:
  State afterCommand(std::uint8_t command);
  State afterEraseCommand(std::uint32_t offset, std::uint8_t command);

  std::vector<std::uint8_t> memory_;
  std::uint8_t* bank_;  // the 64 KiB the window shows
  State state_ = State::Ready;
  bool identifying_ = false;  // offsets 0 and 1 read the IDs
};

}  // namespace sim
