/*
 * Emulates the clock chip's serial protocol on the control byte. ioWrite stores the byte and reads
 * the select and clock lines before and after it: a select edge starts or ends a transfer, and
 * each clock edge is checked for its phase length. A rising edge shifts a command bit in and a
 * falling edge shifts a reply bit out. After eight bits commandTaken checks the fixed code and,
 * for a read, fillReply builds the reply from the calendar. ioRead reports the drive bits as
 * written and each line's level as dataLevel, clockLine and selectLine compute it.
 */
#include "real_time_clock.h"

#include <ctime>

namespace sim {

namespace {

// Packs two decimal digits into one byte, valid for 0-99: 47 becomes 0x47.
std::uint8_t toBcd(int v) { return static_cast<std::uint8_t>((v / 10) << 4 | v % 10); }

unsigned replyLength(RealTimeClock::Register r) {
  switch (r) {
    case RealTimeClock::Register::DateTime: return 7;
    case RealTimeClock::Register::Time:
    case RealTimeClock::Register::Alarm1:
    case RealTimeClock::Register::Alarm2: return 3;
    case RealTimeClock::Register::Status1:
    case RealTimeClock::Register::Status2:
    case RealTimeClock::Register::ClockAdjust:
    case RealTimeClock::Register::Free: break;
  }
  return 1;
}

}  // namespace

// A stuck line overrides both sides, the CPU's drive bit wins over the chip, and a line nobody
// drives reads 1.
bool RealTimeClock::dataLevel() const {
  if (dataLine == Line::StuckHigh) return true;
  if (dataLine == Line::StuckLow) return false;
  if (control & kDriveData) return (control & kData) != 0;
  return driving ? output : true;
}

bool RealTimeClock::ioRead(std::uint32_t address, std::uint64_t, std::uint8_t& byte) const {
  if (address == kAddress + 1) {
    byte = 0;
    return true;
  }
  if (address != kAddress) return false;
  byte = static_cast<std::uint8_t>((control & (kDriveData | kDriveClock | kDriveSelect)) | (dataLevel() ? kData : 0) |
                                   (clockLine() ? kClock : 0) | (selectLine() ? kSelect : 0));
  return true;
}

bool RealTimeClock::ioWrite(std::uint32_t address, std::uint64_t now, std::uint8_t byte) {
  if (address == kAddress + 1) return true;  // the upper half holds nothing
  if (address != kAddress) return false;
  // Sampled before the write so that the edges it makes can be told.
  const bool wasSelected = selectLine();
  const bool wasClock = clockLine();
  control = byte & kWritable;
  // A rising select always starts a fresh command, whatever the clock does in the same write.
  if (!wasSelected && selectLine()) {
    state = State::Command;
    command = 0;
    commandBits = 0;
    driving = false;
    lastEdge = now;  // the clock's first phase runs from here
    return true;
  }
  if (wasSelected && !selectLine()) {
    state = State::Idle;
    driving = false;
    return true;
  }
  // Writes that change only the data line, or come while deselected, shift nothing.
  if (!selectLine() || clockLine() == wasClock) return true;
  // A phase of 100 cycles is under kMinPhase, so the chip goes Silent; rising() and falling() then
  // ignore every later edge until select drops.
  if (now - lastEdge < kMinPhase) {
    state = State::Silent;
    driving = false;
  }
  lastEdge = now;
  if (clockLine()) {
    rising();
  } else {
    falling();
  }
  if (state == State::Command && commandBits == 8) commandTaken(now);
  return true;
}

void RealTimeClock::rising() {
  if (state != State::Command) return;
  // After eight shifts the first wire bit is bit 7.
  command = static_cast<std::uint8_t>(command << 1 | (dataLevel() ? 1 : 0));
  ++commandBits;
}

void RealTimeClock::falling() {
  if (state != State::Reply) return;
  driving = true;
  const unsigned byteIndex = replyBitsOut / 8;
  // Least significant bit first: bit 9 is bit 1 of byte 1; bits past the reply read 1.
  output = byteIndex < replyBytes ? (reply[byteIndex] >> (replyBitsOut % 8) & 1) != 0 : true;
  ++replyBitsOut;
}

void RealTimeClock::commandTaken(std::uint64_t now) {
  // The top nibble holds the first four wire bits.
  if (command >> 4 != kFixedCode) {
    state = State::Silent;
    return;
  }
  // Wire bits 4, 5, 6 are the register's bits 0, 1, 2.
  const unsigned r = (command >> 3 & 1) | (command >> 2 & 1) << 1 | (command >> 1 & 1) << 2;
  if (!(command & 1)) {
    state = State::Write;
    return;
  }
  // r is three bits, 0-7, so it always names one of the eight registers.
  fillReply(static_cast<Register>(r), now);
  state = State::Reply;
  ++answered;
}

void RealTimeClock::fillReply(Register r, std::uint64_t now) {
  // Zeroed first, so every register besides Status1, DateTime and Time answers zeros.
  reply.fill(0);
  replyBytes = replyLength(r);
  replyBitsOut = 0;
  const bool twentyFour = hourMode == HourMode::TwentyFour;
  if (r == Register::Status1) {
    reply[0] = twentyFour ? kStatus24Hour : 0;
    return;
  }
  if (r != Register::DateTime && r != Register::Time) return;
  const std::time_t date = static_cast<std::time_t>(calendar_.dateAt(now));
  std::tm t{};
  gmtime_r(&date, &t);  // the calendar is local time already
  // Hour 15 gives 0x03 | kPm in 12-hour mode and 0x15 | kPm in 24-hour mode; hour 0 in 12-hour
  // mode reads 0.
  const std::uint8_t hour = twentyFour ? toBcd(t.tm_hour) : toBcd(t.tm_hour % 12);
  const std::array<std::uint8_t, 7> all = {toBcd(t.tm_year % 100),
                                           toBcd(t.tm_mon + 1),
                                           toBcd(t.tm_mday),
                                           static_cast<std::uint8_t>(t.tm_wday),
                                           static_cast<std::uint8_t>(hour | (t.tm_hour >= 12 ? kPm : 0)),
                                           toBcd(t.tm_min),
                                           toBcd(t.tm_sec)};
  // Time takes the last three bytes: hour, minute, second.
  const unsigned from = r == Register::Time ? 4 : 0;
  for (unsigned i = 0; i < replyBytes; ++i) reply[i] = all[from + i];
}

}  // namespace sim
