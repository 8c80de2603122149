@ The ARM7 program. The ARM9 does nearly all of the work (it owns the GBA slot and reads the
@ keys it needs from its own KEYINPUT), so the ARM7 leaves the machine quiet, whatever the
@ loader's menu had running, reads the real-time clock once for the dates of the card's files
@ (only the ARM7 reaches it), and then only serves the ARM9's requests for DMA on the GBA slot
@ (slot_transfer.S), asleep in between: no interrupt reaches a handler that is gone, no sound
@ plays on, no DMA or timer runs unasked.
@
@ Facts (GBATEK, DS Interrupts; DS Sound; DS DMA Transfers; DS Timers; BIOS Halt Functions):
@ IME 0x04000208, IE 0x04000210, IF 0x04000214 (writing 1 acknowledges); SOUNDCNT 0x04000500
@ (bit 15: master enable), channel n's control word at 0x04000400 + 16n (bit 31: playing),
@ capture control bytes SNDCAP0CNT/SNDCAP1CNT at 0x04000508/9; DMA channel n's control word at
@ 0x040000B8 + 12n; timer n's reload and control at 0x04000100 + 4n. BIOS Halt is SWI 6 and
@ wakes only for an interrupt enabled in IE. POWCNT2 at 0x04000304: bit 0 the speaker, bit 1
@ wireless. The ARM7's own WRAM is 0x03800000-0x0380FFFF; its BIOS keeps its variables from
@ 0x0380FFDC up, and starts the stacks at 0x0380FFDC (supervisor), 0x0380FFB0 (IRQ) and
@ 0x0380FF00 (system).
        .section .start, "ax"
        .arm
        .global _start
_start:
        @ Masked first: a loader's live interrupt would otherwise dispatch through its stale
        @ handler, on its stale stacks, before IME is clear.
        msr     cpsr_c, #0xD3                   @ supervisor mode, IRQ and FIQ masked
        @ Stacks of our own in our WRAM, not whatever the loader left: the BIOS halt runs on the
        @ supervisor stack, and anything called before it on the system one.
        ldr     sp, =0x0380FFDC
        msr     cpsr_c, #0xD2                   @ IRQ mode, masked
        ldr     sp, =0x0380FFB0
        msr     cpsr_c, #0xDF                   @ system mode, masked
        ldr     sp, =0x0380FF00

        mov     r0, #0x04000000
        mov     r1, #0
        str     r1, [r0, #0x208]                @ IME
        str     r1, [r0, #0x210]                @ IE
        mvn     r2, #0
        str     r2, [r0, #0x214]                @ IF: everything pending acknowledged

        add     r2, r0, #0x500
        strh    r1, [r2]                        @ SOUNDCNT: mixer off
        strh    r1, [r2, #0x08]                 @ both capture units off
        add     r2, r0, #0x400
        add     r3, r2, #0x100
1:      str     r1, [r2], #16                   @ each of the 16 channels stopped
        cmp     r2, r3
        bne     1b

        str     r1, [r0, #0x0B8]                @ DMA0CNT
        str     r1, [r0, #0x0C4]                @ DMA1CNT
        str     r1, [r0, #0x0D0]                @ DMA2CNT
        str     r1, [r0, #0x0DC]                @ DMA3CNT
        str     r1, [r0, #0x100]                @ TM0CNT (reload and control)
        str     r1, [r0, #0x104]                @ TM1CNT
        str     r1, [r0, #0x108]                @ TM2CNT
        str     r1, [r0, #0x10C]                @ TM3CNT

        add     r2, r0, #0x300
        strh    r1, [r2, #0x04]                 @ POWCNT2: speaker and wireless off

        bl      read_clock                      @ the date for the card's files (clock_read.cpp)
        b       serve_slot_transfers            @ never returns (slot_transfer.S)
