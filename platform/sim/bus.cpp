#include "bus.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "game_pak.h"

namespace sim {

namespace {

enum class Region { SharedRam, Io, Palette, Video, SlotRom, SlotSram, Nothing };

Region regionOf(std::uintptr_t address) {
  if (address > 0xFFFFFFFFu) return Region::Nothing;
  if (SharedRam::contains(address)) return Region::SharedRam;
  if (address >= GbaSlot::kRomBase && address < GbaSlot::kRomBase + GbaSlot::kRomBytes) return Region::SlotRom;
  if (address >= GbaSlot::kSramBase && address < GbaSlot::kSramMirrorEnd) return Region::SlotSram;
  switch (address >> 24) {
    case 0x04: return Region::Io;
    case 0x05: return Region::Palette;
    case 0x06: return Region::Video;
    default: return Region::Nothing;
  }
}

// A 32-bit access to the slot's ROM bus is two 16-bit ones, the second timed as a second access.
SlotAccess secondHalf(SlotAccess by) {
  by.sequential = true;
  return by;
}

// Assembled byte by byte rather than copied into the result: the result then never needs an
// address, and a read of the slot or of I/O is not slowed by the copy's needs.
std::uint32_t loadLittleEndian(const std::uint8_t* memory, Width width) {
  std::uint32_t value = 0;
  for (unsigned lane = 0; lane < bytes(width); ++lane) value |= static_cast<std::uint32_t>(memory[lane]) << (8 * lane);
  return value;
}

// Loads and stores in video memory are aligned down to their width, as the ARM9 does.
std::uint32_t aligned(std::uintptr_t address, Width width) {
  return static_cast<std::uint32_t>(address) & ~(bytes(width) - 1);
}

}  // namespace

// Only a plain GamePak's ROM, and the open bus past it or of an empty slot, is plain memory:
// another cartridge may answer its ROM bus itself.
void Bus::mapPages() {
  pages_.fill(Page{});
  for (std::uint32_t p = 0; p < kPages; ++p) {
    const std::uint32_t address = kPagedBase + (p << kPageBits);
    if (regionOf(address) == Region::Video) {
      if (const std::uint8_t* memory = d_.vram.locate(address, kPageBytes)) {
        pages_[p] = {memory, kPageBytes, kVideoCyclesPerHalf, &videoReads_};
      }
    }
  }
  if (!d_.slot.arm9Owns()) {
    pagesValid_ = true;
    return;
  }
  const auto mapRom = [&](std::uint32_t at, const std::uint8_t* memory, std::uint32_t bytes) {
    pages_[(GbaSlot::kRomBase - kPagedBase + at) >> kPageBits] = {memory, bytes, d_.slot.romCycles(), &d_.slot.romReads};
  };
  const Cartridge* cartridge = d_.slot.cartridge();
  if (!cartridge) {
    for (std::uint32_t at = 0; at < GbaSlot::kRomBytes; at += kPageBytes) mapRom(at, d_.slot.emptyRomPeriod(), kPageBytes);
  } else if (typeid(*cartridge) == typeid(GamePak)) {
    const auto* pak = static_cast<const GamePak*>(cartridge);
    const std::uint32_t plain = pak->plainRomBytes();  // not where an EEPROM or a flaky byte answers
    for (std::uint32_t at = 0; at < plain; at += kPageBytes) {
      mapRom(at, pak->rom().data() + at, std::min(kPageBytes, plain - at));
    }
    // The open bus past the image, from its first whole page; the page the image ends in takes
    // the full way for the rest.
    const std::uint32_t window = pak->plainWindowBytes();
    for (std::uint32_t at = (static_cast<std::uint32_t>(pak->rom().size()) + kPageBytes - 1) & ~(kPageBytes - 1);
         at + kPageBytes <= window; at += kPageBytes) {
      mapRom(at, RomImage::openBusPeriod(), kPageBytes);
    }
  }
  pagesValid_ = true;
}

// A processor's own 16-bit access is priced as a first access (its loads come one at a time); a
// DMA's later units, and the second half of any 32-bit access, as second accesses.
unsigned Bus::romCycles(SlotAccess by, Width width) const {
  const unsigned first = by.sequential ? d_.slot.romSecondCycles(by.cpu) : d_.slot.romCycles(by.cpu);
  if (width != Width::Word) return first;
  return first + (by.dma ? d_.slot.romSecondCycles(by.cpu) : d_.slot.romCycles(by.cpu));
}

DisplayEngine* Bus::paletteOwner(std::uint32_t address) const {
  if (d_.mainEngine.ownsPalette(address)) return &d_.mainEngine;
  if (d_.subEngine.ownsPalette(address)) return &d_.subEngine;
  return nullptr;
}

bool Bus::powered(const DisplayEngine& engine) const {
  return &engine == &d_.mainEngine ? d_.power.mainEngineOn() : d_.power.subEngineOn();
}

// By value, with -1 for an address no device answers: a byte returned through a reference
// would be a local in memory at every lane of every I/O read, which costs most under the
// sanitizers. The devices still answer through one, here only.
int Bus::ioReadFrom(IoDevice device, std::uint32_t address) {
  std::uint8_t byte = 0;
  bool answered = false;
  switch (device) {
    case IoDevice::Power: answered = d_.power.ioRead(address, byte); break;
    case IoDevice::MainEngine: answered = d_.mainEngine.ioRead(address, byte); break;
    case IoDevice::SubEngine: answered = d_.subEngine.ioRead(address, byte); break;
    case IoDevice::Vram: answered = d_.vram.ioRead(address, byte); break;
    case IoDevice::Keypad: answered = d_.keypad.ioRead(address, d_.clock.now(), byte); break;
    case IoDevice::Slot: answered = d_.slot.ioRead(address, byte); break;
    case IoDevice::Timers: answered = d_.timers.ioRead(address, d_.clock.now(), byte); break;
    case IoDevice::Interrupts: answered = d_.interrupts.ioRead(address, d_.clock.now(), byte); break;
    case IoDevice::Dma: answered = d_.dma.ioRead(address, byte); break;
    case IoDevice::Unknown:
    case IoDevice::None: break;
  }
  return answered ? byte : -1;
}

int Bus::ioRead(std::uint32_t address) {
  const std::uint32_t offset = address - 0x04000000;
  if (offset < kIoOwnersBytes && ioOwners_[offset] != IoDevice::Unknown) {
    return ioReadFrom(ioOwners_[offset], address);
  }
  IoDevice owner = IoDevice::None;
  int byte = -1;
  for (auto device = static_cast<std::uint8_t>(IoDevice::Power); device < static_cast<std::uint8_t>(IoDevice::None);
       ++device) {
    byte = ioReadFrom(static_cast<IoDevice>(device), address);
    if (byte >= 0) {
      owner = static_cast<IoDevice>(device);
      break;
    }
  }
  if (offset < kIoOwnersBytes) ioOwners_[offset] = owner;
  return byte;
}

bool Bus::ioWrite(std::uint32_t address, std::uint8_t byte) {
  for (DisplayEngine* engine : {&d_.mainEngine, &d_.subEngine}) {
    std::uint8_t unused = 0;
    if (!powered(*engine) && engine->ioRead(address, unused)) return true;  // read-only without power
  }
  return d_.power.ioWrite(address, byte) || d_.mainEngine.ioWrite(address, byte) ||
         d_.subEngine.ioWrite(address, byte) || d_.vram.ioWrite(address, byte) || d_.keypad.ioWrite(address) ||
         d_.slot.ioWrite(address, byte) || d_.timers.ioWrite(address, d_.clock.now(), byte) ||
         d_.interrupts.ioWrite(address, d_.clock.now(), byte) || d_.dma.ioWrite(address, byte);
}

Bus::Result Bus::read(std::uintptr_t address, Width width, SlotAccess by) {
  Result r;
  switch (regionOf(address)) {
    case Region::SharedRam:
      r.hit = true;
      r.cycles = SharedRam::kCyclesPerHalf * (width == Width::Word ? 2 : 1);
      r.value = d_.shared.read(address, width);
      break;
    case Region::Io: {
      r.cycles = kIoCycles;
      r.hit = true;
      for (unsigned lane = 0; lane < bytes(width); ++lane) {
        const int byte = ioRead(static_cast<std::uint32_t>(address) + lane);
        if (byte < 0) r.hit = false;  // reads 0
        else r.value |= static_cast<std::uint32_t>(byte) << (8 * lane);
      }
      break;
    }
    case Region::Palette: {
      r.cycles = kVideoCyclesPerHalf * (width == Width::Word ? 2 : 1);
      const std::uint32_t at = aligned(address, width);
      if (DisplayEngine* engine = paletteOwner(at)) {
        r.hit = true;
        if (!powered(*engine)) break;  // reads zero without power
        r.value = engine->readPalette(at & ~1u);
        if (width == Width::Word) r.value |= static_cast<std::uint32_t>(engine->readPalette(at + 2)) << 16;
        if (width == Width::Byte) r.value = (r.value >> (8 * (address & 1))) & 0xFF;
      }
      break;
    }
    case Region::Video: {
      r.cycles = kVideoCyclesPerHalf * (width == Width::Word ? 2 : 1);
      if (const std::uint8_t* memory = d_.vram.locate(aligned(address, width), bytes(width))) {
        r.hit = true;
        r.value = loadLittleEndian(memory, width);
      }
      break;
    }
    case Region::SlotRom: {
      const std::uint32_t offset = static_cast<std::uint32_t>(address) - GbaSlot::kRomBase;
      r.hit = true;
      r.cycles = romCycles(by, width);
      if (width == Width::Word) {
        r.value = d_.slot.readRom(offset & ~3u, by);
        r.value |= static_cast<std::uint32_t>(d_.slot.readRom((offset & ~3u) + 2, secondHalf(by))) << 16;
        break;
      }
      r.value = d_.slot.readRom(offset & ~1u, by);
      if (width == Width::Byte) r.value = (r.value >> (8 * (offset & 1))) & 0xFF;
      break;
    }
    case Region::SlotSram: {
      // An 8-bit bus: wider reads see the one byte repeated in every lane.
      r.hit = true;
      r.cycles = d_.slot.sramCycles(by.cpu);
      const std::uint8_t byte =
          d_.slot.readSram((static_cast<std::uint32_t>(address) - GbaSlot::kSramBase) & 0xFFFF, by);
      r.value = byte * (width == Width::Byte ? 0x1u : width == Width::Half ? 0x0101u : 0x01010101u);
      break;
    }
    case Region::Nothing:
      break;
  }
  return r;
}

Bus::Result Bus::write(std::uintptr_t address, Width width, std::uint32_t value, SlotAccess by) {
  Result r;
  switch (regionOf(address)) {
    case Region::SharedRam:
      r.hit = true;
      r.cycles = SharedRam::kCyclesPerHalf * (width == Width::Word ? 2 : 1);
      d_.shared.write(address, width, value);
      break;
    case Region::Io: {
      r.cycles = kIoCycles;
      r.hit = true;
      pagesValid_ = false;  // bank controls and slot timings live here
      for (unsigned lane = 0; lane < bytes(width); ++lane) {
        if (!ioWrite(static_cast<std::uint32_t>(address) + lane, byteOf(value, lane))) r.hit = false;
      }
      break;
    }
    case Region::Palette: {
      r.cycles = kVideoCyclesPerHalf * (width == Width::Word ? 2 : 1);
      const std::uint32_t at = aligned(address, width);
      if (DisplayEngine* engine = paletteOwner(at)) {
        r.hit = true;
        if (width == Width::Byte) break;  // 8-bit stores do not reach palette memory
        if (!powered(*engine)) break;
        engine->writePalette(at, static_cast<std::uint16_t>(value));
        if (width == Width::Word) engine->writePalette(at + 2, static_cast<std::uint16_t>(value >> 16));
      }
      break;
    }
    case Region::Video: {
      r.cycles = kVideoCyclesPerHalf * (width == Width::Word ? 2 : 1);
      if (std::uint8_t* memory = d_.vram.locate(aligned(address, width), bytes(width))) {
        r.hit = true;
        if (width != Width::Byte) std::memcpy(memory, &value, bytes(width));  // 8-bit stores are ignored
      }
      break;
    }
    case Region::SlotRom: {
      // A 16-bit bus: 8-bit stores, whose effect there no one documents, reach nothing.
      const std::uint32_t offset = static_cast<std::uint32_t>(address) - GbaSlot::kRomBase;
      r.hit = true;
      r.cycles = romCycles(by, width);
      if (width == Width::Word) {
        d_.slot.writeRom(offset & ~3u, static_cast<std::uint16_t>(value), by);
        d_.slot.writeRom((offset & ~3u) + 2, static_cast<std::uint16_t>(value >> 16), secondHalf(by));
      } else if (width == Width::Half) {
        d_.slot.writeRom(offset & ~1u, static_cast<std::uint16_t>(value), by);
      }
      break;
    }
    case Region::SlotSram:
      r.hit = true;
      r.cycles = d_.slot.sramCycles(by.cpu);
      d_.slot.writeSram((static_cast<std::uint32_t>(address) - GbaSlot::kSramBase) & 0xFFFF,
                        static_cast<std::uint8_t>(value), by);
      break;
    case Region::Nothing:
      break;
  }
  return r;
}

}  // namespace sim
