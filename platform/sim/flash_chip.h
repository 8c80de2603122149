// GBA cartridge flash, 64 KiB or 128 KiB, with its command state machine. Commands are byte
// writes to window offsets 0x5555 and 0x2AAA (GBATEK, GBA Cart Backup Flash ROM):
//   identify        AA>5555 55>2AAA 90>5555; offsets 0 and 1 then read maker and device;
//                   AA>5555 55>2AAA F0>5555 goes back to reading data, on every chip. A lone
//                   F0 is only Macronix's "terminate after timeout", for a busy program or
//                   erase: it leaves identify mode on no chip.
//   byte program    AA>5555 55>2AAA A0>5555, then the byte to its offset (can only clear bits)
//                   Atmel instead: AA 55 A0>5555, then the 128 bytes of one page, which is
//                   erased and written whole
//   sector erase    AA>5555 55>2AAA 80>5555 AA>5555 55>2AAA, then 30 to the 4 KiB sector (not
//                   Atmel)
//   chip erase      AA>5555 55>2AAA 80>5555 AA>5555 55>2AAA 10>5555
//   bank select     AA>5555 55>2AAA B0>5555, then the bank number to offset 0 (128 KiB only);
//                   without the AA 55 before it, B0 is no command
// Any other write in the middle of a sequence breaks it off and the chip reads data again.
// Reads never disturb a sequence.
//
// Busy periods: with a clock attached, a program, erase or page write keeps the chip busy for a
// typical time of its kind (well inside the published maxima). While busy every read returns
// status, never data: bit 7 is the complement of bit 7 of the value being written (0 for an
// erase), bit 6 toggles at each read; and every write is ignored, except Macronix's terminate
// (F0>5555). Without a clock every operation completes at once.
//
// Atmel's page load ends by itself when no byte follows within kAtmelLoadPause: the bytes not
// loaded by then read 0xFF, as the page is erased whole.
//
// Faults, to show how a program copes with a worn chip: a 4 KiB sector (Atmel: a page) that
// never finishes erasing, a byte that never programs, and an ID that is not the chip's own; and,
// as worn chips also do, a sector that erases only at its Nth try and a byte that programs only
// at its Nth (a chip erase or an Atmel page write that covers them counts as a try). A failing
// operation leaves the memory as it was; the chip stays busy for the published maximum time of
// that operation and then reads data again, except on Macronix, which stays busy until it is
// told to terminate. Two more a program cannot see from the status: a byte that an erase leaves
// as it was until the Nth erase that covers it (sector or chip erase; the erase ends as if whole),
// and a 128 KiB chip that selects bank 0 again when an operation that timed out ends (by its
// time running out or by Macronix's terminate), as GBATEK warns a chip may.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "backup_chip.h"
#include "clock.h"
#include "gba/flash.h"

namespace sim {


class FlashChip : public BackupChip {
 public:
  // The protocol's constants are the program's own, and so are the chips: their IDs, sizes and
  // time-outs are gba/flash.h's kChips, named there alone.
  using Id = gba::flash::Id;
  using enum gba::flash::Command;
  static constexpr std::size_t kAtmelPageBytes = gba::flash::kAtmelPageBytes;
  static constexpr std::size_t kBankBytes = gba::flash::kBankBytes;
  static constexpr std::size_t kSectorBytes = gba::flash::kSectorBytes;
  static constexpr std::uint32_t kCommandOffset = gba::flash::kCommandOffset;
  static constexpr std::uint32_t kUnlockOffset = gba::flash::kUnlockOffset;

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
    WritingPage,     // Atmel: taking the bytes of one 128-byte page
    Busy,            // programming or erasing: reads give status, writes are ignored
  };

  // How long each operation keeps the chip busy, in bus cycles: `typical` is what this model
  // takes, `maximum` the published time-out (GBATEK), which a failing operation runs to.
  struct Timing {
    std::uint64_t program;      // one byte
    std::uint64_t sectorErase;  // 4 KiB
    std::uint64_t chipErase;
    std::uint64_t pageWrite;    // Atmel: one 128-byte page
  };
  Timing typical() const;
  Timing maximum() const;
  static const std::uint64_t kAtmelLoadPause;  // bus cycles

  // Offsets are the chip's own (bank 1 starts at 0x10000).
  struct Retry {
    std::uint32_t offset = 0;  // a sector's (Atmel: a page's) any offset, or the byte's
    unsigned onTry = 2;        // the try that works: 2 works at the first retry
  };
  struct Faults {
    std::optional<std::uint32_t> sectorNeverErased{};  // any offset inside the sector (Atmel: page)
    std::optional<std::uint32_t> byteNeverProgrammed{};
    std::optional<Id> answersAs{};                     // identify mode reads this ID
    std::optional<Retry> sectorErasesOnTry{};
    std::optional<Retry> byteProgramsOnTry{};
    std::optional<Retry> byteErasesOnTry{};  // left as it was by the erases before the Nth
    bool bankResetsOnTimeOut = false;
  };

  // `banks` is 1 (64 KiB) or 2 (128 KiB); erased: every byte 0xFF. Panasonic or Sanyo.
  explicit FlashChip(unsigned banks);
  // `image` must hold 64 KiB or 128 KiB; the chip's size follows it. Panasonic or Sanyo.
  explicit FlashChip(std::vector<std::uint8_t> image);
  // One of the chips above, its size following its ID.
  FlashChip(Id id, std::vector<std::uint8_t> image);
  static unsigned banksOf(Id id);  // 0 for an ID not modelled

  // Console time for the busy periods; the clock must outlive the chip.
  void setClock(const Clock* clock) { clock_ = clock; }
  void setFaults(const Faults& faults) {
    faults_ = faults;
    eraseTries_ = 0;
    programTries_ = 0;
    byteEraseTries_ = 0;
  }

  std::uint8_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint8_t value) override;
  std::span<const std::uint8_t> contents() const override { return memory_; }

  unsigned banks() const { return static_cast<unsigned>(memory_.size() / kBankBytes); }
  Id id() const { return id_; }
  State state() const;
  bool identifying() const { return identifying_; }
  unsigned currentBank() const { return static_cast<unsigned>((bank_ - memory_.data()) / kBankBytes); }
  // Bytes and sectors actually changed by program, erase and page write: a chip wears with them.
  std::uint64_t programmedBytes() const { return programmedBytes_; }
  std::uint64_t erasedSectors() const { return erasedSectors_; }

 private:
  State afterCommand(std::uint8_t command);
  State afterEraseCommand(std::uint32_t offset, std::uint8_t command);
  State program(std::uint32_t offset, std::uint8_t value);
  // Whether an erase of the chip's bytes [first, first + bytes) fails, counting a try of the
  // sector that erases only on a retry when the range holds it; the same for a program of one.
  bool eraseFails(std::uint32_t first, std::uint32_t bytes);
  bool programFails(std::uint32_t offset);
  // Erases the chip's bytes [first, first + bytes), but for a byte that erases only at a later try.
  void erase(std::uint32_t first, std::uint32_t bytes);

  bool atmel() const { return id_.maker == gba::flash::kAtmelMaker; }
  bool macronix() const { return id_.maker == gba::flash::kMacronixMaker; }
  std::uint32_t chipOffset(std::uint32_t offset) const {
    return static_cast<std::uint32_t>(bank_ - memory_.data()) + offset;
  }
  State writePage(std::uint32_t offset, std::uint8_t value);
  void endPageLoad();
  // Goes busy for `cycles`; a failing operation (`fails`) runs to `maximum` instead, and on
  // Macronix until terminated. `target` is the value the operation is writing.
  State busyFor(std::uint64_t cycles, std::uint64_t maximum, bool fails, std::uint8_t target);
  // Here rather than in the .cpp: a program polling a busy chip asks them at every read.
  std::uint64_t now() const { return clock_ ? clock_->now() : 0; }
  bool busyNow() const { return state_ == State::Busy && (busyUntilTerminated_ || now() < busyUntil_); }
  bool pageLoadOver() const {
    return state_ == State::WritingPage && pageBytesTaken_ > 0 && clock_ && now() - lastPageByteAt_ > kAtmelLoadPause;
  }
  void settle() {  // ends a page load or a busy period whose time is up
    if (pageLoadOver()) endPageLoad();
    if (state_ == State::Busy && !busyNow()) endBusy();
  }
  State endBusy() {
    if (timingOut_ && faults_.bankResetsOnTimeOut) bank_ = memory_.data();
    timingOut_ = false;
    state_ = State::Ready;
    return state_;
  }

  std::vector<std::uint8_t> memory_;
  Id id_;
  std::uint8_t* bank_;  // the 64 KiB the window shows
  std::uint32_t page_ = 0;         // Atmel: the page being written
  std::size_t pageBytesTaken_ = 0;
  std::uint64_t lastPageByteAt_ = 0;
  bool pageFails_ = false;
  std::uint8_t lastPageByte_ = 0xFF;
  State state_ = State::Ready;
  bool identifying_ = false;  // offsets 0 and 1 read the IDs

  const Clock* clock_ = nullptr;
  Faults faults_;
  unsigned eraseTries_ = 0;    // of the sector in faults_.sectorErasesOnTry
  unsigned programTries_ = 0;  // of the byte in faults_.byteProgramsOnTry
  unsigned byteEraseTries_ = 0;  // of the byte in faults_.byteErasesOnTry
  std::uint64_t busyUntil_ = 0;
  bool busyUntilTerminated_ = false;
  bool timingOut_ = false;  // the busy period is a failing operation's
  std::uint8_t statusBit7_ = 0;
  bool toggle_ = false;
  std::uint64_t programmedBytes_ = 0;
  std::uint64_t erasedSectors_ = 0;
};

}  // namespace sim
