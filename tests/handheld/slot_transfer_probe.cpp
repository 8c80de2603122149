// Slot transfer probe: the GBA-slot DMA the ARM7 makes for the ARM9 (ds/arm7.h), run once at
// start-up in the order of `Results` below; the outcome stays in `slot_transfer_results` and the
// buffers, which slot_transfer_test.py reads through DeSmuME's gdb stub once the probe halts.
// Nothing is shown on the screens.
//
// Each call is timed with timer 0 at 33,513,982 / 1,024 Hz (0x04000100 counter, 0x04000102
// control: bit 7 on, bits 0-1 = 3 for the 1,024 prescaler; GBATEK, DS Timers), a clock the
// transfer's own time-out does not use.
#include <cstdint>
#include <cstring>

#include "ds.h"
#include "arm7/slot_transfer_mailbox.h"
#include "ds/arm7.h"

using namespace ds;

namespace {

constexpr Address SLOT_ROM = 0x08000000;
constexpr Address REG_TM0CNT_L = 0x04000100;
constexpr Address REG_TM0CNT_H = 0x04000102;
constexpr std::uint16_t TIMER_ON_1024 = 0x0083;
constexpr Address ARM7_WRAM = 0x03800000;
constexpr std::uint16_t kEepromTimings = 0x000C;  // ROM: 18-cycle first access, 6-cycle second
constexpr std::uint16_t kFill = 0xA55A;           // in every buffer before a transfer

}  // namespace

// Offsets into the ROM and unit counts the test repeats; 300 units leave the buffers' last 20
// halfwords for the fill, which shows that the DMA stopped at its count.
constexpr std::uint32_t kBufferUnits = 320;
constexpr std::uint32_t kUnits = 300;
constexpr std::uint32_t kFirstOffset = 0x1000;
constexpr std::uint32_t kLastOffset = 0x3F000;

struct Results {
  std::uint32_t finished;  // 0x600DF00D once every row below has run
  // The slot handed to the ARM7: kUnits from kFirstOffset into `owned`.
  std::uint32_t ownedAnswer, ownedTicks, ownedArm9Exmemcnt, ownedArm7Exmemcnt;
  // The slot kept by the ARM9: the same transfer into `unowned`.
  std::uint32_t unownedAnswer, unownedTicks, unownedArm7Exmemcnt;
  // Requests the ARM7 must refuse, each into `refused` where it has a destination in main RAM.
  std::uint32_t noUnits, oddSource, slotToSlot, ramToRam, intoArm7Memory, pastWindowEnd;
  std::uint32_t refusedTicks;  // the slowest of them
  // Main RAM to the slot's EEPROM corner, 8 units (the direction of an EEPROM request).
  std::uint32_t toSlotAnswer;
  // After all of that, the slot handed over again: kUnits from kLastOffset into `last`.
  std::uint32_t lastAnswer, lastTicks;
};

extern "C" {
Results slot_transfer_results;
alignas(32) std::uint16_t slot_transfer_owned[kBufferUnits];
alignas(32) std::uint16_t slot_transfer_unowned[kBufferUnits];
alignas(32) std::uint16_t slot_transfer_refused[kBufferUnits];
alignas(32) std::uint16_t slot_transfer_last[kBufferUnits];
}

namespace {

void startTimer() {
  mmio::write16(REG_TM0CNT_H, 0);
  mmio::write16(REG_TM0CNT_L, 0);  // the reload value, taken when the timer starts
  mmio::write16(REG_TM0CNT_H, TIMER_ON_1024);
}

std::uint32_t ticks() { return mmio::read16(REG_TM0CNT_L); }

void fill(std::uint16_t* buffer) {
  for (std::uint32_t i = 0; i < kBufferUnits; ++i) buffer[i] = kFill;
  DC_FlushRange(buffer, sizeof(std::uint16_t) * kBufferUnits);
}

// One transfer from the ROM window into `buffer`, read by the ARM9 afterwards. Its answer and
// time in timer ticks.
std::uint32_t fromRom(std::uint32_t offset, std::uint16_t* buffer, std::uint32_t* took) {
  fill(buffer);
  startTimer();
  const bool done = arm7SlotTransfer(SLOT_ROM + offset, reinterpret_cast<Address>(buffer), kUnits, kEepromTimings);
  *took = ticks();
  DC_InvalidateRange(buffer, sizeof(std::uint16_t) * kBufferUnits);
  return done;
}

std::uint32_t timed(Address source, Address destination, std::uint16_t units, std::uint32_t* slowest) {
  startTimer();
  const bool done = arm7SlotTransfer(source, destination, units, kEepromTimings);
  const std::uint32_t took = ticks();
  if (took > *slowest) *slowest = took;
  return done;
}

}  // namespace

int main() {
  Results& r = slot_transfer_results;
  std::memset(&r, 0, sizeof r);

  sysSetCartOwner(CartOwner::Arm7);
  r.ownedArm9Exmemcnt = REG_EXMEMCNT;
  r.ownedAnswer = fromRom(kFirstOffset, slot_transfer_owned, &r.ownedTicks);
  r.ownedArm7Exmemcnt = mmio::read32(SLOT_TRANSFER_MAILBOX + SLOT_TRANSFER_ARM7_EXMEMCNT);
  sysSetCartOwner(CartOwner::Arm9);

  r.unownedAnswer = fromRom(kFirstOffset, slot_transfer_unowned, &r.unownedTicks);
  r.unownedArm7Exmemcnt = mmio::read32(SLOT_TRANSFER_MAILBOX + SLOT_TRANSFER_ARM7_EXMEMCNT);

  sysSetCartOwner(CartOwner::Arm7);
  fill(slot_transfer_refused);
  const Address refused = reinterpret_cast<Address>(slot_transfer_refused);
  r.noUnits = timed(SLOT_ROM, refused, 0, &r.refusedTicks);
  r.oddSource = timed(SLOT_ROM + 1, refused, 8, &r.refusedTicks);
  r.slotToSlot = timed(SLOT_ROM, SLOT_ROM + 0x1000, 8, &r.refusedTicks);
  r.ramToRam = timed(reinterpret_cast<Address>(slot_transfer_owned), refused, 8, &r.refusedTicks);
  r.intoArm7Memory = timed(SLOT_ROM, ARM7_WRAM, 8, &r.refusedTicks);
  r.pastWindowEnd = timed(0x09FFFFF0, refused, 16, &r.refusedTicks);
  DC_InvalidateRange(slot_transfer_refused, sizeof slot_transfer_refused);
  std::uint32_t unused = 0;
  r.toSlotAnswer = timed(reinterpret_cast<Address>(slot_transfer_refused), 0x09FFFF00, 8, &unused);

  r.lastAnswer = fromRom(kLastOffset, slot_transfer_last, &r.lastTicks);
  sysSetCartOwner(CartOwner::Arm9);

  r.finished = 0x600DF00D;
  halt();
}
