#include "eeprom_chip.h"

#include <stdexcept>

#include "clock.h"

namespace sim {

namespace {
bool validSize(std::size_t bytes) { return bytes == EepromChip::kSmallBytes || bytes == EepromChip::kLargeBytes; }
}  // namespace

// GBATEK gives about 6.5-7 ms for a block; the slow end.
const std::uint64_t EepromChip::kWriteCycles = Clock::kBusHz * 7 / 1000;

EepromChip::EepromChip(std::size_t bytes) : memory_(bytes, 0xFF) {
  if (!validSize(bytes)) throw std::invalid_argument("EepromChip: 512 or 8192 bytes");
}

EepromChip::EepromChip(std::vector<std::uint8_t> image) : memory_(std::move(image)) {
  if (!validSize(memory_.size())) throw std::invalid_argument("EepromChip: 512 or 8192 bytes");
}

std::uint64_t EepromChip::now() const { return clock_ ? clock_->now() : 0; }

bool EepromChip::busyNow() const { return state_ == State::Busy && now() < busyUntil_; }

EepromChip::State EepromChip::state() const {
  return state_ == State::Busy && !busyNow() ? State::Ready : state_;
}

unsigned EepromChip::garbage() {
  noise_ ^= noise_ << 13;
  noise_ ^= noise_ >> 17;
  noise_ ^= noise_ << 5;
  return noise_ & 1;
}

std::uint32_t EepromChip::blockOffset() const {
  const std::uint32_t blocks = static_cast<std::uint32_t>(memory_.size() / kBlockBytes);
  return (address_ & (blocks - 1)) * kBlockBytes;  // the 8 KiB chip decodes 10 of its 14 bits
}

void EepromChip::startReply() {
  const std::uint32_t offset = blockOffset();
  data_ = 0;
  for (std::uint32_t j = 0; j < kBlockBytes; ++j) data_ = data_ << 8 | throughContact(offset + j, memory_[offset + j]);
  bitsGiven_ = 0;
  state_ = State::Replying;
}

void EepromChip::takeBit(unsigned bit) {
  switch (state_) {
    case State::Replying:  // a write breaks the reply off and starts afresh
    case State::Ready:
    case State::Idle:
      if (bit) state_ = State::Started;
      else state_ = State::Idle;
      break;
    case State::Started:
      state_ = (0b10 | bit) == READ ? State::ReadAddress : State::WriteAddress;
      address_ = 0;
      bitsTaken_ = 0;
      break;
    case State::ReadAddress:
    case State::WriteAddress:
      address_ = address_ << 1 | bit;
      if (++bitsTaken_ < addressBits()) break;
      bitsTaken_ = 0;
      data_ = 0;
      state_ = state_ == State::ReadAddress ? State::ReadEnd : State::WriteData;
      break;
    case State::ReadEnd:  // the chip counts the closing bit, whatever it is
      startReply();
      break;
    case State::WriteData:
      data_ = data_ << 1 | bit;
      if (++bitsTaken_ == 8 * kBlockBytes) state_ = State::WriteEnd;
      break;
    case State::WriteEnd: {
      const std::uint32_t offset = blockOffset();
      for (std::uint32_t j = 0; j < kBlockBytes; ++j) {
        memory_[offset + j] = static_cast<std::uint8_t>(data_ >> (8 * (kBlockBytes - 1 - j)));
      }
      ++blocksWritten_;
      busyUntil_ = now() + kWriteCycles;
      state_ = State::Busy;
      break;
    }
    case State::Busy:
      if (!busyNow()) {  // done: the chip takes this bit as a request's
        state_ = State::Ready;
        takeBit(bit);
      }
      break;
  }
}

std::optional<unsigned> EepromChip::giveBit() {
  switch (state()) {
    case State::Replying: {
      unsigned bit = 0;
      if (bitsGiven_ >= kReplyPadBits) bit = static_cast<unsigned>(data_ >> (kReplyBits - 1 - bitsGiven_)) & 1;
      if (++bitsGiven_ == kReplyBits) state_ = State::Idle;
      return bit;
    }
    case State::Busy: return 0u;
    case State::Idle:
    case State::Ready: return 1u;
    default: return std::nullopt;  // taking a request: the chip leaves the bus alone
  }
}

// Idle, busy or ready, the chip has no request under way that a processor's access could break.
bool EepromChip::betweenRequests() const {
  const State now = state();
  return now == State::Idle || now == State::Busy || now == State::Ready;
}

std::optional<unsigned> EepromChip::serialRead(const RomCycle& cycle) {
  if (!cycle.dma) {
    // A plain load: the ready poll is fine, anything inside a request or reply breaks it off.
    if (betweenRequests()) return giveBit();
    state_ = State::Idle;
    return garbage();
  }
  if (cycle.sequential && cycle.secondCycles < 6) {
    giveBit();  // clocked, but latched before the chip drove the bus
    return garbage();
  }
  return giveBit();
}

void EepromChip::serialWrite(std::uint16_t value, const RomCycle& cycle) {
  if (!cycle.dma) {
    if (!betweenRequests()) state_ = State::Idle;
    return;  // not latched
  }
  if (cycle.sequential && cycle.secondCycles < 6) return;
  takeBit(value & 1);
}

}  // namespace sim
