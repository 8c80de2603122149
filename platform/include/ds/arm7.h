// Work the ARM9 hands to the ARM7: bitstreams on the GBA slot. A GBA EEPROM answers only
// DMA-made bitstreams, and on a DS they work when the ARM7 makes them with the slot handed to it
// (its own DMA3 is the one that reaches the slot). The ARM9 reaches the ARM7 through a mailbox in
// main RAM and IPCSYNC's nibbles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ds/mmio.h"

namespace ds {

// Has the ARM7 make one DMA transfer: its DMA3, `units` 16-bit units from `source` to
// `destination`, both addresses incrementing, started at once, after setting its own EXMEMCNT
// bits 0-6 to `exmemcnt` (EEPROM: 18-cycle first access, 6-cycle second). One side is the GBA
// slot's ROM window, the other a buffer in main RAM of whole cache lines: no DMA reaches the TCMs,
// and a buffer on the stack shares its lines with live frames, which the cache calls below would
// write back or drop. Anything else (no units, an odd address, the slot on both sides or neither)
// is refused.
// Before: the slot handed over (sysSetCartOwner(CartOwner::Arm7)), and a buffer the ARM7 reads
// cleaned from the data cache (DC_FlushRange). After: a buffer it wrote invalidated
// (DC_InvalidateRange) before the ARM9 reads it, and the slot taken back.
// Returns false when the ARM7 refused the request, or did not finish within 100 ms. Giving up
// cannot take a request back from an ARM7 that has already taken it: it may still make the
// transfer, late, reading or writing the buffer and the slot it named. So after a time-out the
// transfers stop (below), and the buffer must stay the ARM7's: never freed, never used again.
bool arm7SlotTransfer(Address source, Address destination, std::uint16_t units, std::uint16_t exmemcnt);

// Once stopped, by a time-out or by stopSlotTransfers(), the transfers stay stopped until the DS
// is switched off: every call returns false at once, and nothing reaches the ARM7 or the slot.
// stopSlotTransfers() is for a caller that has left a chip in a state only switching off ends.
void stopSlotTransfers();
bool slotTransfersStopped();

// The ARM9's data cache around memory a DMA reads or writes, in whole 32-byte lines: the range is
// widened to its lines, so give a line-aligned buffer that shares no line with other data.
void DC_FlushRange(const void* base, std::size_t bytes);  // dirty lines written back, then dropped
void DC_InvalidateRange(void* base, std::size_t bytes);   // lines dropped unwritten

}  // namespace ds
