// The DS's real-time clock chip, as the ARM7 reaches it through RTC_CR (0x04000138, 8/16-bit):
// bit 0 data, bit 1 clock, bit 2 chip select; bits 4-6 make bits 0-2 driven by the CPU (GBATEK,
// DS Real-Time Clock).
//
// A transfer runs while chip select is high. The chip takes each bit the CPU sends as the clock
// rises, and puts out each bit of its reply as the clock falls. The command comes first: on the
// wire the fixed code 0, 1, 1, 0, three bits of the register (the first of them its lowest),
// then 1 for a read. Reply bytes go least significant bit first. The chip answers only a
// command that starts with the fixed code, and only while every clock phase lasts at least
// 5 us; otherwise it leaves the data line alone for the rest of the transfer, and a line nobody
// drives reads 1.
//
// Registers: status register 1 (bit 1: the hour counts 0-23; else 0-11 with bit 6 of the hour
// the afternoon), status register 2, the date and time (7 BCD bytes: year from 2000, month, day,
// day of week from Sunday = 0, hour, minute, second), the time alone (its last 3), and four the
// program never reads, which answer zeros. In 24-hour mode the afternoon bit repeats what the
// hour says. Writes are taken in and change nothing: the program never sets the clock.
//
// The calendar is the console's (Clock::dateAt): the host's local time, or a date set for the run.
#pragma once

#include <array>
#include <cstdint>

#include "clock.h"

namespace sim {

class RealTimeClock {
 public:
  static constexpr std::uint32_t kAddress = 0x04000138;
  static constexpr std::uint8_t kData = 0x01;
  static constexpr std::uint8_t kClock = 0x02;
  static constexpr std::uint8_t kSelect = 0x04;
  static constexpr std::uint8_t kDriveData = 0x10;
  static constexpr std::uint8_t kDriveClock = 0x20;
  static constexpr std::uint8_t kDriveSelect = 0x40;
  static constexpr std::uint8_t kWritable = 0x77;
  static constexpr std::uint64_t kMinPhase = (5 * Clock::kBusHz + 999'999) / 1'000'000;  // 5 us: 168 cycles
  static constexpr std::uint8_t kFixedCode = 0b0110;
  static constexpr std::uint8_t kPm = 0x40;
  static constexpr std::uint8_t kStatus24Hour = 0x02;

  enum class HourMode { TwentyFour, Twelve };
  // A broken data line, as both the CPU and the chip see it.
  enum class Line { Working, StuckHigh, StuckLow };
  enum class Register : std::uint8_t { Status1, Status2, DateTime, Time, Alarm1, Alarm2, ClockAdjust, Free };
  enum class State {
    Idle,     // not selected
    Command,  // taking the command's bits in
    Reply,    // putting out the register's bytes
    Write,    // taking a write's bytes in, to no effect
    Silent,   // a command it does not know, or a clock too fast: the line left alone
  };

  explicit RealTimeClock(const Clock& calendar) : calendar_(calendar) {}

  bool ioRead(std::uint32_t address, std::uint64_t now, std::uint8_t& byte) const;
  bool ioWrite(std::uint32_t address, std::uint64_t now, std::uint8_t byte);

  // Settings.
  HourMode hourMode = HourMode::TwentyFour;
  Line dataLine = Line::Working;

  // What the CPU wrote, and the transfer under way.
  std::uint8_t control = 0;
  State state = State::Idle;
  std::uint8_t command = 0;    // the bits taken in so far, the first on the wire highest
  unsigned commandBits = 0;
  std::array<std::uint8_t, 7> reply{};
  unsigned replyBytes = 0;
  unsigned replyBitsOut = 0;
  bool output = true;          // the chip's data output, when it drives the line
  bool driving = false;
  std::uint64_t lastEdge = 0;  // the console time the current clock phase began
  std::uint64_t answered = 0;  // reads of a register it has answered, since power-on

 private:
  bool clockLine() const { return (control & kDriveClock) ? (control & kClock) != 0 : true; }
  bool selectLine() const { return (control & kDriveSelect) ? (control & kSelect) != 0 : false; }
  bool dataLevel() const;
  void rising();
  void falling();
  void commandTaken(std::uint64_t now);
  void fillReply(Register r, std::uint64_t now);

  const Clock& calendar_;
};

}  // namespace sim
