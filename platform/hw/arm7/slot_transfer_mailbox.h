/* The mailbox through which the ARM9 asks the ARM7 for a DMA on the GBA slot (ds/arm7.h). Main
 * RAM is shared by both processors; these words sit in its last 4 KiB, outside the ARM9's image
 * and stack (arm9.ld ends them at 0x023FF000), after the clock's hand-off (clock_handoff.h), and
 * are addressed through the 0x02400000 mirror, which the ARM9 does not cache, so neither side
 * needs cache work for them. The ARM7 has no cache and sees main RAM at the same address.
 *   +0x00 SLOT_TRANSFER_POSTED, written last by the ARM9: the request below is complete; the
 *         ARM7 clears it when it takes the request
 *   +0x04 source, +0x08 destination: one in the GBA slot's ROM window, the other in main RAM
 *   +0x0C the number of 16-bit units (1-65535)
 *   +0x10 EXMEMCNT bits 0-6 for the ARM7's own register
 *   +0x14 written by the ARM7: its EXMEMCNT as it reads back after the write, for diagnosis
 * The handshake is IPCSYNC (0x04000180 on both buses): each side writes a state to its bits
 * 8-11 and reads the other's in its bits 0-3.
 *   ARM7: SLOT_TRANSFER_READY (waiting for a request), then SLOT_TRANSFER_DONE or
 *         SLOT_TRANSFER_REFUSED (not a slot/main-RAM pair, unaligned, no units, or past a
 *         window's end), kept until the ARM9 goes back to idle, then READY again.
 *   ARM9: SLOT_TRANSFER_IDLE, or SLOT_TRANSFER_REQUEST while a posted request waits for the answer.
 * The states are not 0 or 1, so that what a loader leaves in IPCSYNC reads as none of them.
 * Plain defines: read by the ARM7's assembly and the ARM9's C++ alike. */
#ifndef SLOTCOPY_SLOT_TRANSFER_MAILBOX_H
#define SLOTCOPY_SLOT_TRANSFER_MAILBOX_H

#define SLOT_TRANSFER_MAILBOX 0x027FF020
#define SLOT_TRANSFER_POSTED 0x37414D44 /* "DMA7" */
#define SLOT_TRANSFER_SOURCE 0x04
#define SLOT_TRANSFER_DESTINATION 0x08
#define SLOT_TRANSFER_UNITS 0x0C
#define SLOT_TRANSFER_EXMEMCNT 0x10
#define SLOT_TRANSFER_ARM7_EXMEMCNT 0x14

#define SLOT_TRANSFER_IDLE 0x0
#define SLOT_TRANSFER_REQUEST 0x7
#define SLOT_TRANSFER_READY 0xA
#define SLOT_TRANSFER_DONE 0xB
#define SLOT_TRANSFER_REFUSED 0xC

#endif
