/* Where the ARM7 leaves the real-time clock's date and time for the ARM9, which cannot reach the
 * clock: a word of main RAM outside the ARM9's image and stack (arm9.ld ends them at 0x023FF000),
 * addressed through the 0x02FFF000 mirror, which the ARM9 does not cache, so that it reads what
 * the ARM7 wrote.
 *   +0  CLOCK_HANDOFF_MAGIC, written last: the seven bytes below are complete
 *   +4  the clock's reply as it came, BCD: year (2000-2099), month, day, day of week, hour (bit 6:
 *       PM), minute, second
 * Plain defines: read by the ARM7's assembly and the ARM9's C++ alike. */
#ifndef SLOTCOPY_CLOCK_HANDOFF_H
#define SLOTCOPY_CLOCK_HANDOFF_H

#define CLOCK_HANDOFF_ADDRESS 0x02FFF000
#define CLOCK_HANDOFF_MAGIC 0x37435452 /* "RTC7" */
#define CLOCK_HANDOFF_BYTES 7

#endif
