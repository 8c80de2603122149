#include "eeprom.h"

#include <new>

#include "ds/arm7.h"
#include "ds/registers.h"
#include "ds/system.h"

namespace {

// The chip answers here whatever the ROM's size: in the upper half of the ROM window when the
// ROM has 16 MiB or less, only in the window's last 256 bytes when it has 32 MiB.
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

unsigned addressBits(EepromSize size) { return size == EepromSize::Bytes512 ? 6 : 14; }

// `1, 1`, the block address most significant bit first, `0`: the number of units.
std::uint16_t makeReadRequest(std::uint16_t* request, unsigned bits, std::uint32_t block) {
  unsigned n = 0;
  request[n++] = 1;
  request[n++] = 1;
  for (unsigned i = bits; i-- > 0;) request[n++] = static_cast<std::uint16_t>(block >> i & 1);
  request[n++] = 0;
  return static_cast<std::uint16_t>(n);
}

ds::Address addressOf(const void* p) { return reinterpret_cast<ds::Address>(p); }

}  // namespace

EepromRead readEeprom(EepromSize size, std::uint8_t* out) {
  // Main RAM, never the stack: no DMA reaches the TCMs, and the stack's lines are never clean.
  void* const memory = ::operator new(kRequestBytes + kReplyBytes, std::align_val_t{kCacheLine}, std::nothrow);
  if (!memory) return EepromRead::NoMemory;
  auto* const buffer = static_cast<std::uint16_t*>(memory);
  std::uint16_t* const request = buffer;
  std::uint16_t* const reply = buffer + kRequestBytes / 2;

  const std::uint16_t exmemcnt = ds::REG_EXMEMCNT;
  ds::sysSetCartOwner(ds::CartOwner::Arm7);
  // Lines of the buffer that an earlier owner of this memory left dirty would otherwise be
  // written back over what the ARM7's DMA puts there.
  ds::DC_FlushRange(buffer, kRequestBytes + kReplyBytes);

  EepromRead result = EepromRead::Done;
  const std::size_t blocks = eepromBytes(size) / kBlockBytes;
  for (std::uint32_t block = 0; block < blocks; ++block) {
    const std::uint16_t units = makeReadRequest(request, addressBits(size), block);
    ds::DC_FlushRange(request, kRequestBytes);
    if (!ds::arm7SlotTransfer(addressOf(request), kEeprom, units, kArm7Timing) ||
        !ds::arm7SlotTransfer(kEeprom, addressOf(reply), kReplyUnits, kArm7Timing)) {
      result = EepromRead::NoAnswer;
      break;
    }
    ds::DC_InvalidateRange(reply, kReplyBytes);
    std::uint8_t* const bytes = out + block * kBlockBytes;
    for (std::size_t j = 0; j < kBlockBytes; ++j) {
      unsigned byte = 0;
      for (unsigned b = 0; b < 8; ++b) byte = byte << 1 | (reply[kReplyPad + 8 * j + b] & 1u);
      bytes[j] = static_cast<std::uint8_t>(byte);
    }
  }

  ds::REG_EXMEMCNT = exmemcnt;
  ::operator delete(memory, std::align_val_t{kCacheLine});
  return result;
}
