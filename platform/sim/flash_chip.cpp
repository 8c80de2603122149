/*
 * Models a flash backup chip's command protocol. Each write steps a state machine: two unlock
 * writes, then a command; program, erase and page-write change the memory and then keep the chip
 * busy for a typical time, or for the published maximum when an injected fault makes the operation
 * fail. While busy, reads give status bits instead of data. bank_ points at the selected 64 KiB
 * bank inside memory_.
 */
#include "flash_chip.h"

#include <algorithm>
#include <stdexcept>

#include "clock.h"

namespace sim {

namespace {

// Multiplies before dividing so that short times keep their precision in bus cycles.
constexpr std::uint64_t microseconds(std::uint64_t us) { return us * Clock::kBusHz / 1'000'000; }
constexpr std::uint64_t milliseconds(std::uint64_t ms) { return ms * Clock::kBusHz / 1'000; }

constexpr std::uint8_t kSst = gba::flash::kSst64K.maker;
constexpr std::uint8_t kPanasonic = gba::flash::kPanasonic64K.maker;

}  // namespace

// The byte-load cycle limit of Atmel's page-write chips.
const std::uint64_t FlashChip::kAtmelLoadPause = microseconds(150);

// Fields are program, sector erase, chip erase and page write. Atmel chips use page writes and
// take no sector erase, so those times are 0.
FlashChip::Timing FlashChip::typical() const {
  if (atmel()) return {0, 0, milliseconds(20), milliseconds(10)};
  if (id_.maker == kSst) return {microseconds(20), milliseconds(25), milliseconds(100), 0};
  if (id_.maker == kPanasonic) return {microseconds(20), milliseconds(30), milliseconds(120), 0};
  return {microseconds(30), milliseconds(60), milliseconds(400), 0};  // Macronix, Sanyo
}

// The published time-outs the program waits for (gba/flash.h).
FlashChip::Timing FlashChip::maximum() const {
  // The pointer is used unchecked: every constructor leaves id_ a chip that findChip knows, and
  // the constructor taking an Id throws otherwise.
  const gba::flash::Chip& chip = *gba::flash::findChip(id_);
  return {milliseconds(chip.programMs), milliseconds(chip.eraseMs), milliseconds(chip.chipEraseMs),
          milliseconds(chip.pageMs)};
}

unsigned FlashChip::banksOf(Id id) {
  const gba::flash::Chip* chip = gba::flash::findChip(id);
  return chip ? chip->banks : 0;
}

// The delegated constructor checks the image size against the chosen chip first.
FlashChip::FlashChip(unsigned banks)
    : FlashChip(banks == 2 ? gba::flash::kSanyo128K : gba::flash::kPanasonic64K,
                std::vector<std::uint8_t>(banks * kBankBytes, 0xFF)) {
  if (banks != 1 && banks != 2) throw std::invalid_argument("FlashChip: 1 or 2 banks");
}

// The image size alone picks the chip: 64 KiB makes a Panasonic id, 128 KiB a Sanyo one.
FlashChip::FlashChip(std::vector<std::uint8_t> image) : memory_(std::move(image)), bank_(memory_.data()) {
  if (memory_.size() != kBankBytes && memory_.size() != 2 * kBankBytes) {
    throw std::invalid_argument("FlashChip: 65536 or 131072 bytes");
  }
  id_ = banks() == 2 ? gba::flash::kSanyo128K : gba::flash::kPanasonic64K;
}

FlashChip::FlashChip(Id id, std::vector<std::uint8_t> image) : memory_(std::move(image)), id_(id), bank_(memory_.data()) {
  if (banksOf(id) == 0) throw std::invalid_argument("FlashChip: no such chip");
  if (memory_.size() != banksOf(id) * kBankBytes) {
    throw std::invalid_argument(banksOf(id) == 2 ? "FlashChip: this chip holds 131072 bytes"
                                                 : "FlashChip: this chip holds 65536 bytes");
  }
}

// An expired busy period reads as Ready. When pageLoadOver holds, the result is Busy.
FlashChip::State FlashChip::state() const {
  if (state_ == State::Busy && !busyNow()) return State::Ready;
  if (pageLoadOver()) return State::Busy;
  return state_;
}

// Busy reads give the complement of the target's bit 7, with bit 6 flipping on each read. For a
// target of 0x00, reads alternate between 0x80 and 0xC0. In identify mode, offsets 0 and 1 give
// the maker and device, or the answersAs fault's id.
std::uint8_t FlashChip::read(std::uint32_t offset) {
  offset &= kBankBytes - 1;
  settle();
  if (state_ == State::Busy) {
    toggle_ = !toggle_;
    return static_cast<std::uint8_t>(statusBit7_ | (toggle_ ? 0x40 : 0x00));
  }
  if (identifying_ && offset < 2) {
    const Id shown = faults_.answersAs.value_or(id_);
    return offset == 0 ? shown.maker : shown.device;
  }
  return throughContact(chipOffset(offset), bank_[offset]);
}

// The retry counter advances only for erases that cover the faulty offset, and not when the
// never-erased fault already fails. With onTry 3, tries 1 and 2 fail and the third succeeds.
bool FlashChip::eraseFails(std::uint32_t first, std::uint32_t bytes) {
  const auto inside = [&](std::uint32_t offset) { return offset >= first && offset - first < bytes; };
  bool fails = faults_.sectorNeverErased && inside(*faults_.sectorNeverErased);
  if (faults_.sectorErasesOnTry && inside(faults_.sectorErasesOnTry->offset)) {
    fails = fails || ++eraseTries_ < faults_.sectorErasesOnTry->onTry;
  }
  return fails;
}

// Same counting as eraseFails, for one byte offset.
bool FlashChip::programFails(std::uint32_t offset) {
  bool fails = faults_.byteNeverProgrammed == offset;
  if (faults_.byteProgramsOnTry && faults_.byteProgramsOnTry->offset == offset) {
    fails = fails || ++programTries_ < faults_.byteProgramsOnTry->onTry;
  }
  return fails;
}

// A command needs UNLOCK_1 at kCommandOffset, UNLOCK_2 at kUnlockOffset, then the command at
// kCommandOffset. Erase needs a second unlock pair before its own command. Any mismatch drops back
// to Ready. On a busy chip, only a Macronix reset ends the busy period early.
void FlashChip::write(std::uint32_t offset, std::uint8_t value) {
  offset &= kBankBytes - 1;
  settle();
  switch (state_) {
    case State::Busy:
      if (macronix() && offset == kCommandOffset && value == RESET) {
        busyUntilTerminated_ = false;
        busyUntil_ = 0;
        endBusy();
      }
      break;  // anything else is lost on a busy chip
    case State::Ready:
      state_ = offset == kCommandOffset && value == UNLOCK_1 ? State::Unlocking : State::Ready;
      break;
    case State::Unlocking:
      state_ = offset == kUnlockOffset && value == UNLOCK_2 ? State::Unlocked : State::Ready;
      break;
    case State::Unlocked:
      state_ = offset == kCommandOffset ? afterCommand(value) : State::Ready;
      break;
    case State::Programming:
      state_ = program(offset, value);
      break;
    case State::WritingPage:
      state_ = writePage(offset, value);
      break;
    case State::EraseUnlocking:
      state_ = offset == kCommandOffset && value == UNLOCK_1 ? State::EraseUnlocking2 : State::Ready;
      break;
    case State::EraseUnlocking2:
      state_ = offset == kUnlockOffset && value == UNLOCK_2 ? State::EraseUnlocked : State::Ready;
      break;
    case State::EraseUnlocked:
      state_ = afterEraseCommand(offset, value);
      break;
    case State::SelectingBank:
      // Only a write at offset 0 selects a bank, and bit 0 of the value picks it.
      if (offset == 0) bank_ = memory_.data() + (value & 1) * kBankBytes;
      state_ = State::Ready;
      break;
  }
}

// Identify mode lasts until a RESET command.
FlashChip::State FlashChip::afterCommand(std::uint8_t command) {
  switch (command) {
    case IDENTIFY:
      identifying_ = true;
      return State::Ready;
    case RESET:
      identifying_ = false;
      return State::Ready;
    case PROGRAM:
      pageBytesTaken_ = 0;
      return atmel() ? State::WritingPage : State::Programming;
    case ERASE:
      return State::EraseUnlocking;
    case SELECT_BANK:
      // A 64 KiB chip has no banks; it takes the command for nothing it knows.
      return banks() == 2 ? State::SelectingBank : State::Ready;
    default:
      return State::Ready;
  }
}

// Programming can only clear bits, so a byte is counted only when it changes. For example, 0xFF
// programmed with 0x0F is counted, but 0x0F programmed with 0xFF is not.
FlashChip::State FlashChip::program(std::uint32_t offset, std::uint8_t value) {
  const bool fails = programFails(chipOffset(offset));
  if (!fails) {
    if ((bank_[offset] & value) != bank_[offset]) ++programmedBytes_;
    bank_[offset] &= value;  // programming only ever clears bits
  }
  return busyFor(typical().program, maximum().program, fails, value);
}

// Chip erase needs the command offset. Sector erase needs a sector-aligned offset and a non-Atmel
// chip. Anything else is ignored.
FlashChip::State FlashChip::afterEraseCommand(std::uint32_t offset, std::uint8_t command) {
  if (command == ERASE_CHIP && offset == kCommandOffset) {
    const bool fails = eraseFails(0, static_cast<std::uint32_t>(memory_.size()));
    if (!fails) erase(0, static_cast<std::uint32_t>(memory_.size()));
    return busyFor(typical().chipErase, maximum().chipErase, fails, 0xFF);
  }
  if (command == ERASE_SECTOR && offset % kSectorBytes == 0 && !atmel()) {
    const bool fails = eraseFails(chipOffset(offset), kSectorBytes);
    if (!fails) {
      erase(chipOffset(offset), kSectorBytes);
      ++erasedSectors_;
    }
    return busyFor(typical().sectorErase, maximum().sectorErase, fails, 0xFF);
  }
  return State::Ready;
}

// The first byte fixes the page and erases it whole. A later byte outside that page ends the load,
// leaving the bytes already written in place. Each byte's time is kept for the load-pause check.
FlashChip::State FlashChip::writePage(std::uint32_t offset, std::uint8_t value) {
  const std::uint32_t page = offset & ~static_cast<std::uint32_t>(kAtmelPageBytes - 1);
  if (pageBytesTaken_ == 0) {
    page_ = page;
    pageFails_ = eraseFails(chipOffset(page), kAtmelPageBytes);
    if (!pageFails_) {
      std::fill_n(bank_ + page_, kAtmelPageBytes, 0xFF);
      ++erasedSectors_;
    }
  } else if (page != page_) {
    return State::Ready;  // a write outside the page ends it
  }
  if (!pageFails_ && !programFails(chipOffset(offset))) {
    bank_[offset] = value;
    if (value != 0xFF) ++programmedBytes_;
  }
  lastPageByte_ = value;
  lastPageByteAt_ = now();
  if (++pageBytesTaken_ < kAtmelPageBytes) return State::WritingPage;
  pageBytesTaken_ = 0;
  return busyFor(typical().pageWrite, maximum().pageWrite, pageFails_, value);
}

// busyFor counts from now, but the write began when the pause ran out. Subtracting the difference
// gives busyUntil_ = lastPageByteAt_ + kAtmelLoadPause + pageWrite time.
void FlashChip::endPageLoad() {
  pageBytesTaken_ = 0;
  state_ = busyFor(typical().pageWrite, maximum().pageWrite, pageFails_, lastPageByte_);
  busyUntil_ -= now() - (lastPageByteAt_ + kAtmelLoadPause);  // the write began when the pause ran out
}

// Offsets are into the whole chip. A byteErasesOnTry byte inside the range keeps its old value
// until its try comes.
void FlashChip::erase(std::uint32_t first, std::uint32_t bytes) {
  const std::optional<Retry>& stuck = faults_.byteErasesOnTry;
  const bool covers = stuck && stuck->offset >= first && stuck->offset - first < bytes;
  const bool left = covers && ++byteEraseTries_ < stuck->onTry;
  const std::uint8_t kept = left ? memory_[stuck->offset] : 0xFF;
  std::fill_n(memory_.begin() + first, bytes, 0xFF);
  if (left) memory_[stuck->offset] = kept;
}

// Status bit 7 is the complement of the target's bit 7, so a target of 0xFF gives 0x00. A failing
// operation runs for the maximum time; on Macronix chips it stays busy until a reset ends it.
FlashChip::State FlashChip::busyFor(std::uint64_t cycles, std::uint64_t maximum, bool fails, std::uint8_t target) {
  statusBit7_ = static_cast<std::uint8_t>(~target & 0x80);
  busyUntilTerminated_ = fails && macronix();
  busyUntil_ = now() + (fails ? maximum : cycles);
  timingOut_ = fails;
  if (!clock_ && !busyUntilTerminated_) return endBusy();  // no time: done at once
  return State::Busy;
}

}  // namespace sim
