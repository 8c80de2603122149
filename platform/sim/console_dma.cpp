// The console's DMA: the ARM9's channels, the ARM7's DMA3 that the ARM9 asks for, and the ARM9's
// data cache calls around them (console.h).
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "program_stack.h"

namespace sim {

namespace {

// Main RAM's price for a DMA: a 16-bit bus, about two bus cycles a halfword in a burst.
constexpr unsigned kMainRamCyclesPerHalf = 2;
constexpr std::size_t kCacheLineBytes = 32;

// ITCM is mirrored through the first 32 MiB; DTCM is where the handheld's start-up puts it
// (platform/hw/arm9.ld), 16 KiB.
constexpr std::uintptr_t kItcmEnd = 0x02000000;
constexpr std::uintptr_t kDtcmStart = 0x0B000000;
constexpr std::uintptr_t kDtcmEnd = kDtcmStart + (16u << 10);

bool inTcm(std::uintptr_t address) { return address < kItcmEnd || (address >= kDtcmStart && address < kDtcmEnd); }

bool inSlot(std::uintptr_t address) { return address >= GbaSlot::kRomBase && address < GbaSlot::kSramMirrorEnd; }

std::intptr_t stepOf(DmaTransfer::Step step, Width unit) {
  switch (step) {
    case DmaTransfer::Step::Increment:
    case DmaTransfer::Step::IncrementReload: return static_cast<std::intptr_t>(bytes(unit));
    case DmaTransfer::Step::Decrement: return -static_cast<std::intptr_t>(bytes(unit));
    case DmaTransfer::Step::Fixed: break;
  }
  return 0;
}

}  // namespace

void Console::dmaUnit(std::uintptr_t address, Width width, bool write, std::uint32_t& value, Agent by,
                      bool sequential) {
  const std::uint64_t start = clock_.now();
  const auto refuse = [&](const char* what) {
    note(start, address, width, write, value, false, by);
    char why[200];
    std::snprintf(why, sizeof why, "%s %u-bit %s at 0x%08" PRIxPTR ": %s", by == Agent::Arm7Dma ? "ARM7 DMA3" : "ARM9 DMA",
                  8 * bytes(width), write ? "write" : "read", address, what);
    stop(RunEnd::Fault, why);
  };
  auto* const memory = reinterpret_cast<std::uint8_t*>(address);
  unsigned cycles = 0;
  if (stack_ && stack_->holds(memory)) {
    refuse("the program's stack, which a DMA must never use (its lines are the processor's, in its cache)");
  } else if (heap_.owns(memory) && heap_.owns(memory + bytes(width) - 1)) {
    if (write) std::memcpy(memory, &value, bytes(width));  // the host is little-endian, like the DS
    else std::memcpy(&value, memory, bytes(width));
    cycles = kMainRamCyclesPerHalf * (width == Width::Word ? 2 : 1);
  } else if (inTcm(address)) {
    refuse("a TCM, which no DMA reaches");
  } else if (by == Agent::Arm7Dma && !inSlot(address)) {
    refuse("nothing the ARM7's DMA reaches here: main RAM (the console's heap) or the GBA slot");
  } else {
    const SlotAccess slot{by == Agent::Arm7Dma ? SlotAccess::Cpu::Arm7 : SlotAccess::Cpu::Arm9, true, sequential};
    const Bus::Result r = write ? bus_.write(address, width, value, slot) : bus_.read(address, width, slot);
    if (!r.hit) refuse("where nothing answers");
    if (!write) value = r.value;
    cycles = r.cycles;
  }
  note(start, address, width, write, value, true, by);
  clock_.advance(cycles);
}

void Console::runDma(const DmaTransfer& transfer, Agent by) {
  HostWork host;
  closePlainReads();
  // A DMA ignores the address bits below its unit.
  const auto align = ~static_cast<std::uintptr_t>(bytes(transfer.unit) - 1);
  std::uintptr_t source = transfer.source & align;
  std::uintptr_t destination = transfer.destination & align;
  const std::intptr_t sourceStep = stepOf(transfer.sourceStep, transfer.unit);
  const std::intptr_t destinationStep = stepOf(transfer.destinationStep, transfer.unit);
  for (std::uint32_t i = 0; i < transfer.units; ++i) {
    std::uint32_t value = 0;
    dmaUnit(source, transfer.unit, false, value, by, i > 0);
    dmaUnit(destination, transfer.unit, true, value, by, i > 0);
    source += static_cast<std::uintptr_t>(sourceStep);
    destination += static_cast<std::uintptr_t>(destinationStep);
  }
  bus_.invalidate();  // a DMA may have mapped a bank or set the slot's timing
}

void Console::runArm9Dma(unsigned channel) {
  Arm9Dma::Channel& c = dma_.channels[channel];
  const bool sourceReload = (c.control >> Arm9Dma::SOURCE_STEP_SHIFT & 3) == 3;  // prohibited
  if (c.control & (Arm9Dma::START_MASK | Arm9Dma::REPEAT | Arm9Dma::IRQ_AT_END) || sourceReload) {
    char why[160];
    std::snprintf(why, sizeof why,
                  "ARM9 DMA channel %u enabled with control 0x%08" PRIx32
                  ": only a transfer started at once, without repeat or interrupt, is modelled",
                  channel, c.control);
    stop(RunEnd::Fault, why);
  }
  runDma(Arm9Dma::transferOf(c), Agent::Arm9Dma);
  c.control &= ~static_cast<std::uint32_t>(Arm9Dma::ENABLE);
}

// What the handheld's ARM7 refuses before it starts its DMA (arm7/slot_transfer.S): no units, an
// odd address, or anything but the slot's ROM window on exactly one side. (The other side must be
// main RAM; a transfer that reaches elsewhere stops the run in runDma, as a program fault.)
bool Console::refusedByArm7(const SlotTransfer& t) {
  const auto inSlotRom = [&t](std::uintptr_t a) {
    return a >= 0x08000000 && a < 0x0A000000 && 0x0A000000 - a >= std::uintptr_t{t.units} * 2;
  };
  return t.units == 0 || ((t.source | t.destination) & 1) != 0 || inSlotRom(t.source) == inSlotRom(t.destination);
}

void Console::runArm7Dma(const SlotTransfer& t) {
  slot_.arm7Exmemcnt = t.exmemcnt & 0x7F;
  runDma({t.source, t.destination, t.units, Width::Half, DmaTransfer::Step::Increment, DmaTransfer::Step::Increment},
         Agent::Arm7Dma);
}

bool Console::arm7SlotTransfer(std::uintptr_t source, std::uintptr_t destination, std::uint32_t units,
                               std::uint16_t exmemcnt) {
  HostWork host;
  closePlainReads();
  last_ = {};  // the program did something other than poll
  // The ARM9's end (hw/arm7_transfer.cpp) sends nothing once the transfers have stopped.
  if (slotTransfersStopped_) return false;
  const SlotTransfer transfer{source, destination, units, exmemcnt};
  if (arm7Serving != Arm7Serving::InTime) {
    clock_.advance(Clock::kBusHz / 10);
    slotTransfersStopped_ = true;  // the time-out
    if (arm7Serving == Arm7Serving::Late && !refusedByArm7(transfer)) {
      // Taken in the last moment before the ARM9 withdrew it: the DMA comes, whatever the program
      // does meanwhile, and the main-RAM side must still be the program's buffer when it does.
      lateTransfer_ = transfer;
      lateTransferAt_ = clock_.now() + kArm7LateCycles;
      nextEvent_ = std::min(nextEvent_, lateTransferAt_);
      const std::uintptr_t buffer = source >= 0x08000000 && source < 0x0A000000 ? destination : source;
      heap_.keepFromRelease(reinterpret_cast<const void*>(buffer), std::size_t{units} * 2);
    }
    return false;
  }
  clock_.advance(kArm7HandshakeCycles / 2);
  if (refusedByArm7(transfer)) {
    clock_.advance(kArm7HandshakeCycles / 2);
    return false;
  }
  runArm7Dma(transfer);
  clock_.advance(kArm7HandshakeCycles / 2);
  return true;
}

void Console::dataCache(CacheOp op, const void* base, std::size_t count) {
  HostWork host;
  closePlainReads();
  const auto start = reinterpret_cast<std::uintptr_t>(base);
  last_ = {clock_.now(), start, Width::Word, op == CacheOp::Invalidate, static_cast<std::uint32_t>(count), true,
           Agent::Arm9, op};
  if (trace_.active()) trace_.add(last_);
  if (op == CacheOp::Invalidate && (start % kCacheLineBytes != 0 || count % kCacheLineBytes != 0)) {
    char why[200];
    std::snprintf(why, sizeof why,
                  "data cache invalidate of %zu bytes at 0x%08" PRIxPTR
                  ": not whole cache lines, so the rest of a line would lose what the program wrote there",
                  count, start);
    stop(RunEnd::Fault, why);
  }
  const std::uintptr_t lines = (start % kCacheLineBytes + count + kCacheLineBytes - 1) / kCacheLineBytes;
  clock_.advance(lines);
}

}  // namespace sim
