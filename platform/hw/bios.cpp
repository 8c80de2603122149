// BIOS calls on the ARM9. In ARM state the BIOS takes the function number from bits 16-23 of
// the SWI comment field.
#include "ds/bios.h"

namespace ds {

void swiWaitForVBlank() {
  // VBlankIntrWait (0x05); needs the vertical-blank interrupt set up by the start-up code.
  asm volatile("swi #0x050000" ::: "r0", "r1", "r2", "r3", "r12", "lr", "memory");
}

void swiUnpackBits(const void* source, void* destination, const UnpackStruct* params) {
  // BitUnPack (0x10): r0 source, r1 destination, r2 parameters.
  register const void* r0 asm("r0") = source;
  register void* r1 asm("r1") = destination;
  register const UnpackStruct* r2 asm("r2") = params;
  asm volatile("swi #0x100000" : "+r"(r0), "+r"(r1), "+r"(r2) : : "r3", "r12", "lr", "memory");
}

}  // namespace ds
