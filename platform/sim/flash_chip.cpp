#include "flash_chip.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

namespace {
bool same(FlashChip::Id a, FlashChip::Id b) { return a.maker == b.maker && a.device == b.device; }
}  // namespace

unsigned FlashChip::banksOf(Id id) {
  for (Id one : {kId64K, kAtmel64K, kMacronix64K}) {
    if (same(id, one)) return 1;
  }
  for (Id two : {kId128K, kMacronix128K}) {
    if (same(id, two)) return 2;
  }
  return 0;
}

FlashChip::FlashChip(unsigned banks)
    : FlashChip(banks == 2 ? kId128K : kId64K, std::vector<std::uint8_t>(banks * kBankBytes, 0xFF)) {
  if (banks != 1 && banks != 2) throw std::invalid_argument("FlashChip: 1 or 2 banks");
}

FlashChip::FlashChip(std::vector<std::uint8_t> image) : memory_(std::move(image)), bank_(memory_.data()) {
  if (memory_.size() != kBankBytes && memory_.size() != 2 * kBankBytes) {
    throw std::invalid_argument("FlashChip: 65536 or 131072 bytes");
  }
  id_ = banks() == 2 ? kId128K : kId64K;
}

FlashChip::FlashChip(Id id, std::vector<std::uint8_t> image) : memory_(std::move(image)), id_(id), bank_(memory_.data()) {
  if (banksOf(id) == 0) throw std::invalid_argument("FlashChip: no such chip");
  if (memory_.size() != banksOf(id) * kBankBytes) {
    throw std::invalid_argument(banksOf(id) == 2 ? "FlashChip: this chip holds 131072 bytes"
                                                 : "FlashChip: this chip holds 65536 bytes");
  }
}

std::uint8_t FlashChip::read(std::uint32_t offset) {
  offset &= kBankBytes - 1;
  if (identifying_ && offset < 2) return offset == 0 ? id().maker : id().device;
  return bank_[offset];
}

void FlashChip::write(std::uint32_t offset, std::uint8_t value) {
  offset &= kBankBytes - 1;
  switch (state_) {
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
      bank_[offset] &= value;  // programming only ever clears bits
      state_ = State::Ready;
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
      if (offset == 0) bank_ = memory_.data() + (value & 1) * kBankBytes;
      state_ = State::Ready;
      break;
  }
}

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

FlashChip::State FlashChip::afterEraseCommand(std::uint32_t offset, std::uint8_t command) {
  if (command == ERASE_CHIP && offset == kCommandOffset) {
    std::fill(memory_.begin(), memory_.end(), 0xFF);
  } else if (command == ERASE_SECTOR && offset % kSectorBytes == 0 && !atmel()) {
    std::fill_n(bank_ + offset, kSectorBytes, 0xFF);
  }
  return State::Ready;
}

FlashChip::State FlashChip::writePage(std::uint32_t offset, std::uint8_t value) {
  const std::uint32_t page = offset & ~static_cast<std::uint32_t>(kAtmelPageBytes - 1);
  if (pageBytesTaken_ == 0) {
    page_ = page;
    std::fill_n(bank_ + page_, kAtmelPageBytes, 0xFF);
  } else if (page != page_) {
    return State::Ready;  // a write outside the page ends it
  }
  bank_[offset] = value;
  return ++pageBytesTaken_ == kAtmelPageBytes ? State::Ready : State::WritingPage;
}

}  // namespace sim
