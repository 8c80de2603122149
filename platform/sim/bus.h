// Decodes ARM9 addresses to the console's devices and prices each access in bus cycles.
//
// 0x02FFF000 the page of main RAM both processors share (shared_ram.h); 0x04000000 I/O registers (taken a byte lane at a time, so any width reaches any register);
// 0x05000000 background palettes; 0x06000000 video memory as the bank controls map it;
// 0x08000000 GBA slot ROM (16- and 32-bit stores reach the cartridge, which may have something
// in its ROM space that takes them); 0x0A000000 GBA slot SRAM. Palette and video memory ignore 8-bit
// writes, as on a DS. An engine without power (POWCNT1) takes no writes to its registers or
// its palette, and its palette reads zero (GBATEK, DS Power Control). An access is a hit only
// when every byte of it lands on something modelled; anything else answers nothing (reads
// give 0, writes are dropped) and the console treats it as a fault.
//
// Reads of plain memory, which have no side effect (video memory where a bank is mapped, the ROM
// window over a cartridge's ROM image and the open bus past it or of an empty slot), are also
// found in a page table, so that the console can price and answer them without decoding the
// address afresh (console.h); everything else, and every write, goes through read() and write().
#pragma once

#include <array>
#include <cstdint>

#include "clock.h"
#include "display_engine.h"
#include "dma.h"
#include "gba_slot.h"
#include "interrupts.h"
#include "keypad.h"
#include "power.h"
#include "rom_image.h"
#include "shared_ram.h"
#include "timers.h"
#include "vram.h"
#include "width.h"

namespace sim {

class Bus {
 public:
  static constexpr unsigned kIoCycles = 4;
  static constexpr unsigned kVideoCyclesPerHalf = 2;
  static constexpr unsigned kNothingCycles = 2;

  struct Devices {
    Power& power;
    DisplayEngine& mainEngine;
    DisplayEngine& subEngine;
    VramBanks& vram;
    Keypad& keypad;
    GbaSlot& slot;
    Interrupts& interrupts;
    Timers& timers;
    SharedRam& shared;
    const Clock& clock;
    Arm9Dma& dma;
  };

  struct Result {
    std::uint32_t value = 0;
    bool hit = false;
    unsigned cycles = kNothingCycles;
  };

  // 128 KiB of the address space: a video bank, and the step at which banks are mapped.
  struct Page {
    const std::uint8_t* memory = nullptr;
    std::uint32_t bytes = 0;             // how much of the page, from its start, is plain memory
    unsigned halfCycles = 0;             // the price of an 8- or 16-bit read; 32 bits cost twice that
    std::uint64_t* reads = nullptr;      // the device's count of reads that reached it
  };
  static constexpr std::uint32_t kPagedBase = 0x06000000;  // video memory, then the slot's ROM window
  static constexpr std::uint32_t kPageBits = 17;
  static constexpr std::uint32_t kPageBytes = 1u << kPageBits;
  static constexpr std::uint32_t kPages = (GbaSlot::kSramBase - kPagedBase) >> kPageBits;
  static_assert(kPageBytes == RomImage::kOpenBusPeriod, "an open-bus page is one period of its pattern");

  explicit Bus(Devices devices) : d_(devices) {}

  // `by` says who makes the access, for the GBA slot, which answers each processor by its own
  // settings and tells a DMA's units from the processor's loads and stores.
  Result read(std::uintptr_t address, Width width, SlotAccess by = {});
  Result write(std::uintptr_t address, Width width, std::uint32_t value, SlotAccess by = {});

  // The page of plain memory that `address` falls in, or null when reads there need read().
  // The table follows the devices' settings as they stand at the last invalidate() or I/O
  // write through this bus.
  const Page* plainPage(std::uintptr_t address) {
    const std::uintptr_t offset = address - kPagedBase;
    if (offset >= std::uintptr_t{kPages} << kPageBits) return nullptr;
    if (!pagesValid_) mapPages();
    const Page& page = pages_[offset >> kPageBits];
    return page.bytes ? &page : nullptr;
  }
  // Settings changed behind the bus's back (a cartridge inserted, a register set by hand).
  void invalidate() { pagesValid_ = false; }

 private:
  void mapPages();

  // The devices that answer I/O reads, in the order they are asked.
  enum class IoDevice : std::uint8_t { Unknown, Power, MainEngine, SubEngine, Vram, Keypad, Slot, Timers, Interrupts, Dma, None };
  int ioRead(std::uint32_t address);  // the byte, or -1 where nothing answers
  int ioReadFrom(IoDevice device, std::uint32_t address);
  bool ioWrite(std::uint32_t address, std::uint8_t byte);
  DisplayEngine* paletteOwner(std::uint32_t address) const;
  unsigned romCycles(SlotAccess by, Width width) const;
  bool powered(const DisplayEngine& engine) const;

  Devices d_;
  std::array<Page, kPages> pages_{};
  bool pagesValid_ = false;
  std::uint64_t videoReads_ = 0;  // video memory counts nothing; its pages count here
  // Which device answers each byte of the first I/O page, found at its first read: each device
  // answers by the address alone, and a program polling a register (DISPSTAT, VCOUNT) reads it
  // millions of times.
  static constexpr std::uint32_t kIoOwnersBytes = 0x2000;
  std::array<IoDevice, kIoOwnersBytes> ioOwners_{};
};

}  // namespace sim
