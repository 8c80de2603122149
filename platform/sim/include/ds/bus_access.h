// The simulated console's side of the program's hardware accesses (ds/mmio.h).
//
// Every access reaches the current console (platform/sim/console.h) in program order. A read of
// plain memory in the page the console's last full read found (main RAM's stand-ins, video
// memory, a cartridge's ROM) is answered right here, compiled in where the program reads: a
// bounds check, the load, and the cycles the bus would charge, added to console time. Writes,
// registers, devices with side effects, a traced run, and a read that would reach a progress
// report or the time limit all take the full way, through the console.
#pragma once

#include <cstdint>
#include <cstring>

namespace sim {

// The page of plain memory the program's reads are answered from inline. The console opens it
// after a full read and closes it (bytes = 0) before anything else that may change what the
// page holds or costs.
struct PlainReads {
  std::uintptr_t base = 0;
  std::uintptr_t bytes = 0;               // 0: nothing is answered inline
  const std::uint8_t* memory = nullptr;
  std::uint64_t* now = nullptr;           // console time
  std::uint64_t lastEnd = 0;              // the latest time a read answered here may end at
  std::uint64_t halfCycles = 0;           // the price of an 8- or 16-bit read; 32 bits cost twice that
  std::uint64_t halves = 0;               // reads answered here (32 bits count two), not yet counted by the device

  // The value of an aligned read of T at `address`, if it can be answered here. Always inlined:
  // taken as a call, `value` would be a local in memory at every read of the program, which
  // the sanitizers make costly.
  template <typename T>
  [[gnu::always_inline]] bool read(std::uintptr_t address, T& value) {
    const std::uintptr_t offset = address - base;
    const std::uint64_t cycles = halfCycles * (sizeof(T) == 4 ? 2 : 1);
    if (offset >= bytes || bytes - offset < sizeof(T) || offset % sizeof(T) != 0 || *now + cycles > lastEnd) {
      return false;
    }
    std::memcpy(&value, memory + offset, sizeof(T));  // the host is little-endian, like the DS
    *now += cycles;
    halves += sizeof(T) == 4 ? 2 : 1;
    return true;
  }
};

// The current console's; empty when no run is in progress.
inline PlainReads plainReads;

}  // namespace sim

namespace ds::mmio {

// The full way: the current console's bus. `bytes` is 1, 2 or 4.
std::uint32_t busRead(std::uintptr_t address, unsigned bytes);

template <typename T>
inline T plainOrBusRead(std::uintptr_t address) {
  T value;
  if (sim::plainReads.read(address, value)) return value;
  return static_cast<T>(busRead(address, sizeof(T)));
}

inline std::uint8_t read8(std::uintptr_t a) { return plainOrBusRead<std::uint8_t>(a); }
inline std::uint16_t read16(std::uintptr_t a) { return plainOrBusRead<std::uint16_t>(a); }
inline std::uint32_t read32(std::uintptr_t a) { return plainOrBusRead<std::uint32_t>(a); }
void write8(std::uintptr_t a, std::uint8_t v);
void write16(std::uintptr_t a, std::uint16_t v);
void write32(std::uintptr_t a, std::uint32_t v);

}  // namespace ds::mmio
