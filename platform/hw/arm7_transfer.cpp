// The ARM9's end of the GBA-slot DMA the ARM7 makes (ds/arm7.h), and the data cache around its
// buffers. The request goes through the mailbox and IPCSYNC states of slot_transfer_mailbox.h;
// the ARM7's end is arm7/slot_transfer.S.
//
// The time-out counts scanlines on VCOUNT (0x04000006, 0-262, one line every 2,130 cycles of the
// 33,513,982 Hz bus: 63.6 us), which runs whatever the program does with timers and interrupts
// (GBATEK, DS Video Stuff; DS Inter Process Communication).
#include "ds/arm7.h"

#include "arm7/slot_transfer_mailbox.h"
#include "cache.h"

namespace ds {

namespace {

constexpr Address REG_VCOUNT = 0x04000006;
constexpr Address REG_IPCSYNC = 0x04000180;
constexpr std::uint16_t IPCSYNC_RAISE_IRQ = 0x2000;  // written: the ARM7's IPC sync interrupt
constexpr unsigned kLinesPerFrame = 263;
// 100 ms is 1,573.4 lines (0.1 s x 33,513,982 Hz / 2,130): 1,574, and one more for the line
// already under way when the clock starts, which counts whole at its first step.
constexpr unsigned kTimeoutLines = 1575;

// Scanlines since it was made, summed over VCOUNT's steps: polled at least once a frame, which
// every wait below does many times over.
class LineClock {
 public:
  LineClock() : last_(mmio::read16(REG_VCOUNT)) {}

  bool expired() {
    const unsigned now = mmio::read16(REG_VCOUNT);
    lines_ += (now + kLinesPerFrame - last_) % kLinesPerFrame;
    last_ = now;
    return lines_ >= kTimeoutLines;
  }

 private:
  unsigned last_;
  unsigned lines_ = 0;
};

unsigned arm7State() { return mmio::read16(REG_IPCSYNC) & 0xF; }

void tellArm7(unsigned state, std::uint16_t extra = 0) {
  mmio::write16(REG_IPCSYNC, static_cast<std::uint16_t>(state << 8 | extra));
}

void mailbox(unsigned offset, std::uint32_t value) { mmio::write32(SLOT_TRANSFER_MAILBOX + offset, value); }

// Set at the first time-out, and by the caller; cleared only by switching the DS off.
bool stopped = false;

}  // namespace

bool arm7SlotTransfer(Address source, Address destination, std::uint16_t units, std::uint16_t exmemcnt) {
  if (stopped) return false;
  LineClock clock;
  // READY only once the ARM7 has gone back to waiting after any earlier answer: a request
  // posted before would be taken for that one's. An ARM7 that never gets there is hung or busy
  // with something it will finish at a time nobody knows: no request goes to it after that.
  while (arm7State() != SLOT_TRANSFER_READY) {
    if (clock.expired()) {
      stopped = true;
      return false;
    }
  }
  mailbox(SLOT_TRANSFER_SOURCE, static_cast<std::uint32_t>(source));
  mailbox(SLOT_TRANSFER_DESTINATION, static_cast<std::uint32_t>(destination));
  mailbox(SLOT_TRANSFER_UNITS, units);
  mailbox(SLOT_TRANSFER_EXMEMCNT, exmemcnt);
  mailbox(0, SLOT_TRANSFER_POSTED);
  tellArm7(SLOT_TRANSFER_REQUEST, IPCSYNC_RAISE_IRQ);

  unsigned answer = arm7State();
  while (answer != SLOT_TRANSFER_DONE && answer != SLOT_TRANSFER_REFUSED) {
    if (clock.expired()) {
      // Withdrawn, the posted mark first: an ARM7 that looks at the mailbox after this finds
      // nothing to take, whatever IPCSYNC says then. One that has taken the request already
      // makes its transfer whenever it gets to it; only the caller's keeping the buffer, and
      // sending nothing more, makes that harmless.
      mailbox(0, 0);
      tellArm7(SLOT_TRANSFER_IDLE);
      stopped = true;
      return false;
    }
    answer = arm7State();
  }
  tellArm7(SLOT_TRANSFER_IDLE);
  return answer == SLOT_TRANSFER_DONE;
}

void stopSlotTransfers() { stopped = true; }

bool slotTransfersStopped() { return stopped; }

void DC_FlushRange(const void* base, std::size_t bytes) {
  // Clean and invalidate: the DMA's reader sees what the processor wrote, and no line is left
  // that a later read could take instead of what a DMA puts there meanwhile.
  hw::cleanAndInvalidateDataCache(const_cast<void*>(base), bytes);
}

void DC_InvalidateRange(void* base, std::size_t bytes) { hw::invalidateDataCache(base, bytes); }

}  // namespace ds
