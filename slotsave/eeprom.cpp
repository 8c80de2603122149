#include "eeprom.h"

#include <new>

#include "ds/arm7.h"
#include "ds/registers.h"
#include "ds/system.h"

namespace {

// The chip answers here whatever the ROM's size: in the upper half of the ROM window when the
// ROM has 16 MiB or less, only in the window's last 256 bytes when it has 32 MiB.
constexpr ds::Address kRomWindow = 0x08000000;
constexpr ds::Address kEeprom = 0x09FFFF00;

// The ARM7's own EXMEMCNT bits 0-6 for the transfers: the ROM's first access 18 cycles (bits 2-3
// = 3) and its second 6 (bit 4 clear, which 4 cycles would set: then the chip takes nothing and
// reads garbage); SRAM at its slowest too; no PHI output.
constexpr std::uint16_t kArm7Timing = ds::EXMEMCNT_SRAM_TIME_MASK | ds::EXMEMCNT_ROM_TIME_MASK;
static_assert((kArm7Timing & ds::EXMEMCNT_ROM_SECOND_4) == 0);

constexpr std::size_t kCacheLine = 32;
constexpr unsigned kReplyUnits = 68;  // 4 to ignore, then the block's 64 bits
constexpr unsigned kReplyPad = 4;
constexpr std::size_t kBlockBytes = 8;

// The bitstreams, one bit a 16-bit unit, each in cache lines of its own.
constexpr std::size_t kRequestBytes = 64;   // up to 17 units
constexpr std::size_t kReplyBytes = 160;    // 68 units, 136 bytes, in whole lines
static_assert(kRequestBytes % kCacheLine == 0 && kReplyBytes % kCacheLine == 0 && kReplyUnits * 2 <= kReplyBytes);

// The two requests after a silent block 0 at the 8 KiB width that bring a 512-byte chip back
// into step (whyBlock0WasSilent).
constexpr std::uint32_t kRealignBlock = 48;  // 0b00000000110000
constexpr std::uint32_t kAnswerBlock = 192;  // 0b00000011000000

unsigned addressBits(EepromSize size) { return size == EepromSize::Bytes512 ? 6 : 14; }

ds::Address addressOf(const void* p) { return reinterpret_cast<ds::Address>(p); }

class Bitstreams {
 public:
  explicit Bitstreams(std::uint16_t* buffer) : request_(buffer), reply_(buffer + kRequestBytes / 2) {}

  // One read request, `1, 1`, the block address most significant bit first, `0`, and its reply;
  // false when the ARM7 did not make both transfers.
  bool exchange(unsigned bits, std::uint32_t block) {
    unsigned n = 0;
    request_[n++] = 1;
    request_[n++] = 1;
    for (unsigned i = bits; i-- > 0;) request_[n++] = static_cast<std::uint16_t>(block >> i & 1);
    request_[n++] = 0;
    ds::DC_FlushRange(request_, kRequestBytes);
    if (!ds::arm7SlotTransfer(addressOf(request_), kEeprom, static_cast<std::uint16_t>(n), kArm7Timing) ||
        !ds::arm7SlotTransfer(kEeprom, addressOf(reply_), kReplyUnits, kArm7Timing)) {
      return false;
    }
    ds::DC_InvalidateRange(reply_, kReplyBytes);
    return true;
  }

  // Whether the reply reads as a bus no reply drives. A chip drives bit 0 only, and its 4 bits to
  // ignore as 0s; with no reply, every unit reads as the address the slot put on the
  // multiplexed bus (its low 16 bits of offset / 2, as past a ROM's end), with bit 0 that
  // address's own where nothing drives it, or 1 where an idle chip says it is ready (GBATEK: an
  // EEPROM cartridge's upper half reads so); or, on a slot whose lines float high, as 0xFFFF.
  bool undriven() const {
    bool address = true;
    bool ready = true;
    bool high = true;
    for (unsigned i = 0; i < kReplyUnits; ++i) {
      const auto open = static_cast<std::uint16_t>((kEeprom - kRomWindow) / 2 + i);
      address = address && reply_[i] == open;
      ready = ready && reply_[i] == (open | 1u);
      high = high && reply_[i] == 0xFFFF;
    }
    return address || ready || high;
  }

  void block(std::uint8_t* bytes) const {
    for (std::size_t j = 0; j < kBlockBytes; ++j) {
      unsigned byte = 0;
      for (unsigned b = 0; b < 8; ++b) byte = byte << 1 | (reply_[kReplyPad + 8 * j + b] & 1u);
      bytes[j] = static_cast<std::uint8_t>(byte);
    }
  }

 private:
  std::uint16_t* request_;
  std::uint16_t* reply_;
};

// After block 0's reply read undriven at the 8 KiB width: a 512-byte chip, or none? Such a chip
// takes block 0's 17 bits as a read of its own block 0 (1 1, six 0s, the closing bit)
// and eight more 0s, the first of which breaks its reply off: it says nothing, as no chip says
// nothing. Block 48's bits then give it another read of block 0, broken off by the 0 after it,
// and a read request started with 5 of its 6 address bits (its leftover 0 1 1 0 0 0 0 0); block
// 192's first bit completes those, its second closes the request, its 0s break that reply off
// too, and its last nine bits, 1 1 000000 0, are a whole request of the chip's width, which it
// answers. No 1 0 stands at a request's start in any of this: no write frame begins. An 8 KiB
// chip reads blocks 48 and 192; with no chip both replies read undriven.
// (These are the strict simulated chip's rules for a request of the other width, eeprom_chip.h:
// a write that breaks a reply off is a new request's first bit. No published source describes
// what a real chip does; GBATEK says only that no probe tells the sizes apart.)
// With 6-bit requests there is no such order: an 8 KiB chip takes 7 of its 14 address bits
// from one request and the rest, the closing bit and a breaking 0 from the next, whatever the
// blocks, and never replies.
EepromRead whyBlock0WasSilent(Bitstreams& streams) {
  const unsigned bits = addressBits(EepromSize::Bytes8K);
  if (!streams.exchange(bits, kRealignBlock)) return EepromRead::NoAnswer;
  if (!streams.undriven()) return EepromRead::NothingAnswered;  // an 8 KiB chip after all: a bad contact?
  if (!streams.exchange(bits, kAnswerBlock)) return EepromRead::NoAnswer;
  return streams.undriven() ? EepromRead::NothingAnswered : EepromRead::SizeLooksWrong;
}

}  // namespace

EepromRead readEeprom(EepromSize size, std::uint8_t* out) {
  if (ds::slotTransfersStopped()) return EepromRead::Stopped;
  // Main RAM, never the stack: no DMA reaches the TCMs, and the stack's lines are never clean.
  void* const memory = ::operator new(kRequestBytes + kReplyBytes, std::align_val_t{kCacheLine}, std::nothrow);
  if (!memory) return EepromRead::NoMemory;
  auto* const buffer = static_cast<std::uint16_t*>(memory);
  Bitstreams streams(buffer);

  const std::uint16_t exmemcnt = ds::REG_EXMEMCNT;
  ds::sysSetCartOwner(ds::CartOwner::Arm7);
  // Lines of the buffer that an earlier owner of this memory left dirty would otherwise be
  // written back over what the ARM7's DMA puts there.
  ds::DC_FlushRange(buffer, kRequestBytes + kReplyBytes);

  EepromRead result = EepromRead::Done;
  const std::size_t blocks = eepromBytes(size) / kBlockBytes;
  for (std::uint32_t block = 0; block < blocks; ++block) {
    if (!streams.exchange(addressBits(size), block)) {
      result = EepromRead::NoAnswer;
      break;
    }
    if (streams.undriven()) {
      const bool firstAt8K = block == 0 && size == EepromSize::Bytes8K;
      result = firstAt8K ? whyBlock0WasSilent(streams) : EepromRead::NothingAnswered;
      break;
    }
    streams.block(out + block * kBlockBytes);
  }

  // The slot back to the ARM9 in every case: a late ARM7's DMA then reaches nothing on it.
  ds::REG_EXMEMCNT = exmemcnt;
  if (result == EepromRead::Done) {
    ::operator delete(memory, std::align_val_t{kCacheLine});
    return result;
  }
  // Stopped already: a time-out, and the ARM7 may still come to the request late.
  const bool arm7MayComeLate = ds::slotTransfersStopped();
  ds::stopSlotTransfers();
  if (!arm7MayComeLate) ::operator delete(memory, std::align_val_t{kCacheLine});
  return result;
}
