// Facts (GBATEK, DS Real-Time Clock; DS Timers):
// - RTC_CR, 0x04000138, reached by the ARM7 only: bit 0 data, bit 1 clock, bit 2 chip select;
//   bits 4-6 set bits 0-2 as driven by the CPU. A transfer runs while chip select is high.
// - The CPU sets each bit it sends with the clock low; the chip takes it as the clock rises. The
//   chip puts out each bit of its reply as the clock falls; the CPU reads it once the clock is
//   high again. Each clock phase lasts at least 5 us.
// - The command's first four bits on the wire are the fixed code 0, 1, 1, 0, then three bits of
//   the register, then 1 for a read: sent most significant bit first, 0x61 reads status register
//   1 and 0x65 the date and time (7 bytes). The data bytes go least significant bit first.
// - Timer 0 (TM0CNT_L 0x04000100 counter, TM0CNT_H 0x04000102 control) counts at the bus clock,
//   33,513,982 Hz, with control 0x0080 (enabled, no prescaler); writing TM0CNT_L sets its reload.
//
// Only the ARM7 runs this, and with nothing of its own but a stack: no data to copy, nothing
// cleared (arm7.ld refuses both).
#include "clock_read.h"

#include <cstdint>

#include "clock_handoff.h"
#include "ds/mmio.h"

namespace ds::arm7 {

namespace {

constexpr Register<std::uint8_t> RTC_CR{0x04000138};
constexpr Register<std::uint16_t> TM0CNT_L{0x04000100};
constexpr Register<std::uint16_t> TM0CNT_H{0x04000102};

constexpr std::uint8_t RTC_DATA = 0x01;
constexpr std::uint8_t RTC_CLOCK = 0x02;
constexpr std::uint8_t RTC_SELECT = 0x04;
constexpr std::uint8_t RTC_DRIVE_ALL = 0x70;    // data, clock and select driven by the CPU
constexpr std::uint8_t RTC_DRIVE_LINES = 0x60;  // clock and select only: the chip drives data

constexpr std::uint16_t TIMER_BUS_CLOCK = 0x0080;  // enabled, counting every bus cycle

constexpr std::uint8_t kReadStatus1 = 0x61;
constexpr std::uint8_t kReadDateTime = 0x65;

// 10 us, twice the chip's minimum phase, in bus cycles. A whole reading (two transfers, 80
// bits) then takes under 2 ms.
constexpr std::uint16_t kPhaseCycles = 336;

// Waits out a clock phase that began with the last write to RTC_CR. Timer 0 wraps every 65,536
// cycles, far more than a phase; nothing interrupts the ARM7 here (start.S keeps IME clear).
void waitPhase() {
  const std::uint16_t start = TM0CNT_L;
  while (static_cast<std::uint16_t>(TM0CNT_L - start) < kPhaseCycles) {
  }
}

void setLines(std::uint8_t lines) {
  RTC_CR = lines;
  waitPhase();
}

// One transfer: `command` out, then `count` bytes of the reply in.
void transfer(std::uint8_t command, std::uint8_t* reply, unsigned count) {
  setLines(RTC_DRIVE_ALL | RTC_CLOCK);  // idle: clock high, chip not selected
  setLines(RTC_DRIVE_ALL | RTC_CLOCK | RTC_SELECT);
  for (int bit = 7; bit >= 0; --bit) {
    const std::uint8_t data = (command >> bit) & RTC_DATA;
    setLines(RTC_DRIVE_ALL | RTC_SELECT | data);
    setLines(RTC_DRIVE_ALL | RTC_SELECT | RTC_CLOCK | data);
  }
  for (unsigned i = 0; i < count; ++i) {
    std::uint8_t byte = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      setLines(RTC_DRIVE_LINES | RTC_SELECT);
      RTC_CR = RTC_DRIVE_LINES | RTC_SELECT | RTC_CLOCK;
      byte = static_cast<std::uint8_t>(byte | (RTC_CR & RTC_DATA) << bit);
      waitPhase();
    }
    reply[i] = byte;
  }
  setLines(RTC_DRIVE_ALL | RTC_CLOCK);
}

}  // namespace

}  // namespace ds::arm7

extern "C" void read_clock() {
  using namespace ds::arm7;
  // A magic left from before (a loader that ran us once already) must not vouch for the bytes
  // while they change.
  ds::mmio::write32(kClockHandoffAddress, 0);

  TM0CNT_L = 0;
  TM0CNT_H = TIMER_BUS_CLOCK;
  std::uint8_t status = 0;
  std::uint8_t date[kClockDateBytes];
  transfer(kReadStatus1, &status, 1);
  transfer(kReadDateTime, date, kClockDateBytes);
  TM0CNT_H = 0;

  for (unsigned i = 0; i < kClockDateBytes; ++i) ds::mmio::write8(kClockHandoffDate + i, date[i]);
  ds::mmio::write8(kClockHandoffStatus, status);
  ds::mmio::write32(kClockHandoffAddress, kClockHandoffMagic);
}
