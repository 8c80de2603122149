@ The ARM7 program. The ARM9 does all of the work (it owns the GBA slot and reads the keys it
@ needs from its own KEYINPUT), so the ARM7 only makes sure no interrupt set up by the loader
@ reaches a handler that is gone, and sleeps. IME 0x04000208, IE 0x04000210; BIOS Halt is SWI 6
@ and wakes only for an interrupt enabled in IE (GBATEK, DS Interrupts; BIOS Halt Functions).
        .section .start, "ax"
        .arm
        .global _start
_start:
        mov     r0, #0x04000000
        mov     r1, #0
        str     r1, [r0, #0x208]
        str     r1, [r0, #0x210]
1:      swi     #0x060000
        b       1b
