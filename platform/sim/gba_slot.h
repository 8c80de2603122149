// The GBA slot as the ARM9 sees it, with EXMEMCNT (0x04000204), which owns the slot's settings.
//
// EXMEMCNT bit 7 gives the slot to the ARM7 (set at power-on here); the processor that does not
// own it reads 0 everywhere in the slot and its writes do nothing. Bits 0-1 are the SRAM access
// time and bits 2-3 the ROM access time: 10, 8, 6 or 18 bus cycles. The ROM window is 32 MiB at
// 0x08000000 on a 16-bit bus; the SRAM window is 64 KiB at 0x0A000000 on an 8-bit bus, repeated
// up to 0x0AFFFFFF. An empty slot reads 0xFF on the SRAM bus and, on the ROM bus, the address
// (offset / 2) at 6 and 8 cycles, that OR 0xFE08 at 10 cycles and 0xFFFF at 18 cycles.
// The ARM7 has its own copy of bits 0-6 (set from its side: arm7Exmemcnt) and sees bit 7, which
// only the ARM9 sets, read-only. Each processor's accesses, its DMA's included, are timed by its
// own bits, and a processor that does not own the slot reads 0 from it. Bit 4 is the ROM's
// second access (a burst's later units): 6 or 4 cycles.
// A backup chip answers only when the SRAM access time is at least what it needs; at a faster
// setting its reads come back wrong (the same wrong byte for the same offset every time, never
// the right one) and its writes do not take. (GBATEK, DS Memory Control - Cartridges and Main
// RAM; GBA Unpredictable Things)
#pragma once

#include <cstdint>
#include <memory>

#include "cartridge.h"

namespace sim {

// Which processor an access comes from (its own load or store, or its DMA's), and whether it is
// a DMA's unit after the first, which the slot times as a second access.
struct SlotAccess {
  enum class Cpu : std::uint8_t { Arm9, Arm7 };
  Cpu cpu = Cpu::Arm9;
  bool dma = false;
  bool sequential = false;
};

class GbaSlot {
 public:
  static constexpr std::uint32_t kExmemcnt = 0x04000204;
  static constexpr std::uint32_t kRomBase = 0x08000000;
  static constexpr std::uint32_t kRomBytes = 32u << 20;
  static constexpr std::uint32_t kSramBase = 0x0A000000;
  static constexpr std::uint32_t kSramWindowBytes = 64u << 10;
  static constexpr std::uint32_t kSramMirrorEnd = 0x0B000000;

  bool ioRead(std::uint32_t address, std::uint8_t& byte) const;
  bool ioWrite(std::uint32_t address, std::uint8_t byte);

  bool arm9Owns() const { return !(exmemcnt & 0x0080); }
  bool owns(SlotAccess::Cpu cpu) const { return arm9Owns() == (cpu == SlotAccess::Cpu::Arm9); }
  unsigned sramCycles(SlotAccess::Cpu cpu = SlotAccess::Cpu::Arm9) const {
    return accessCycles(timingOf(cpu) & 0x3);
  }
  unsigned romCycles(SlotAccess::Cpu cpu = SlotAccess::Cpu::Arm9) const {
    return accessCycles((timingOf(cpu) >> 2) & 0x3);
  }
  unsigned romSecondCycles(SlotAccess::Cpu cpu = SlotAccess::Cpu::Arm9) const {
    return timingOf(cpu) & 0x0010 ? 4 : 6;
  }

  std::uint16_t readRom(std::uint32_t offset, SlotAccess by = {});
  void writeRom(std::uint32_t offset, std::uint16_t value, SlotAccess by = {});
  std::uint8_t readSram(std::uint32_t offset, SlotAccess by = {});
  void writeSram(std::uint32_t offset, std::uint8_t value, SlotAccess by = {});

  void insert(std::unique_ptr<Cartridge> cartridge) {
    cartridge_ = std::move(cartridge);
    sramMinimum_ = cartridge_ ? cartridge_->sramMinimumCycles() : 0;
  }
  Cartridge* cartridge() const { return cartridge_.get(); }
  // What the ARM9 reads from any RomImage::kOpenBusPeriod-aligned stretch of the ROM window with
  // the slot empty, at its present ROM access time, as plain memory (bus.h).
  const std::uint8_t* emptyRomPeriod() const;

  std::uint16_t exmemcnt = 0x0080;
  std::uint16_t arm7Exmemcnt = 0;  // the ARM7's bits 0-6
  // Reads that reached the slot's buses, owned or not: how far a copy has got.
  std::uint64_t romReads = 0;
  std::uint64_t sramReads = 0;

 private:
  static constexpr unsigned accessCycles(unsigned setting) {
    constexpr unsigned kCycles[4] = {10, 8, 6, 18};
    return kCycles[setting & 0x3];
  }
  std::uint16_t timingOf(SlotAccess::Cpu cpu) const { return cpu == SlotAccess::Cpu::Arm9 ? exmemcnt : arm7Exmemcnt; }
  bool sramTooFast(SlotAccess::Cpu cpu) const {
    return sramCycles(cpu) < sramMinimum_;
  }
  static std::uint16_t emptyRom(std::uint32_t offset, unsigned romCycles);
  RomCycle cycleOf(SlotAccess by) const {
    return {by.dma, by.sequential, romSecondCycles(by.cpu), romCycles(by.cpu)};
  }

  std::unique_ptr<Cartridge> cartridge_;
  // The inserted cartridge's, asked once: every read of a polled chip needs it.
  unsigned sramMinimum_ = 0;
};

}  // namespace sim
