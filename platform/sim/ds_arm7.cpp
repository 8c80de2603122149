// The work the ARM9 hands to the ARM7, and the ARM9's data cache calls, on the console.
#include "console.h"
#include "ds/arm7.h"

namespace ds {

bool arm7SlotTransfer(Address source, Address destination, std::uint16_t units, std::uint16_t exmemcnt) {
  // The ARM7's DMA3 counts 16 bits: 0 is one more than the field holds.
  return sim::Console::current().arm7SlotTransfer(source, destination, units ? units : 0x10000u, exmemcnt);
}

void DC_FlushRange(const void* base, std::size_t bytes) {
  sim::Console::current().dataCache(sim::CacheOp::Flush, base, bytes);
}

void DC_InvalidateRange(void* base, std::size_t bytes) {
  sim::Console::current().dataCache(sim::CacheOp::Invalidate, base, bytes);
}

}  // namespace ds
