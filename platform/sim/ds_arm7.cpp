// The work the ARM9 hands to the ARM7, and the ARM9's data cache calls, on the console.
#include "console.h"
#include "ds/arm7.h"

namespace ds {

bool arm7SlotTransfer(Address source, Address destination, std::uint16_t units, std::uint16_t exmemcnt) {
  return sim::Console::current().arm7SlotTransfer(source, destination, units, exmemcnt);
}

void stopSlotTransfers() { sim::Console::current().stopSlotTransfers(); }

bool slotTransfersStopped() { return sim::Console::current().slotTransfersStopped(); }

void DC_FlushRange(const void* base, std::size_t bytes) {
  sim::Console::current().dataCache(sim::CacheOp::Flush, base, bytes);
}

void DC_InvalidateRange(void* base, std::size_t bytes) {
  sim::Console::current().dataCache(sim::CacheOp::Invalidate, base, bytes);
}

}  // namespace ds
