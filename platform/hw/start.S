@ Start-up of the ARM9 program, entered in ARM state from the loader.
@
@ Facts from GBATEK (ARM CP15 System Control Coprocessor; DS Interrupts): the ARM946E-S's
@ protection unit takes up to eight regions (c6), each base | size code (2^(code+1) bytes) |
@ enable, with cacheable bits in c2, write-buffer bits in c3 and access permissions in c5 (3 =
@ read/write for everyone); higher regions win where they overlap. The DS BIOS sits at
@ 0xFFFF0000 with the exception vectors high (c1 bit 13). DTCM is placed by c9,c1,0 (base |
@ size code, 16 KiB = 5). The data cache is 4 KiB, four segments of 32 lines of 32 bytes.
@ IME is at 0x04000208; DMA channel n's control word at 0x040000B8 + 12n, timer n's reload and
@ control at 0x04000100 + 4n (GBATEK, DS DMA Transfers; DS Timers).

        .section .start, "ax"
        .arm
        .global _start
_start:
        @ No interrupt may arrive before the handler and its stack are in place. The CPSR's
        @ masks come first: until IME is clear, a loader's live interrupt would otherwise
        @ dispatch through its stale handler.
        msr     cpsr_c, #0xD3                   @ supervisor mode, IRQ and FIQ masked
        mov     r0, #0x04000000
        mov     r1, #0
        str     r1, [r0, #0x208]                @ IME

        @ A loader's menu may leave DMA channels and timers running: a DMA would go on writing
        @ into memory this program is about to use. All four of each stop before anything
        @ else touches memory.
        str     r1, [r0, #0x0B8]                @ DMA0CNT
        str     r1, [r0, #0x0C4]                @ DMA1CNT
        str     r1, [r0, #0x0D0]                @ DMA2CNT
        str     r1, [r0, #0x0DC]                @ DMA3CNT
        str     r1, [r0, #0x100]                @ TM0CNT (reload and control)
        str     r1, [r0, #0x104]                @ TM1CNT
        str     r1, [r0, #0x108]                @ TM2CNT
        str     r1, [r0, #0x10C]                @ TM3CNT

        @ Caches off, then both emptied by invalidation alone, without cleaning. A dirty line
        @ left in the data cache is the loader's: a loader has to write the image to memory
        @ before jumping to it (instructions are fetched from there), so whatever such a line
        @ holds is older than the image. Written back, it would put the loader's stale bytes
        @ over the program just loaded.
        mcr     p15, 0, r1, c7, c10, 4          @ drain the write buffer (writes already made)
        ldr     r0, =0x00002078                 @ protection unit, caches and TCMs off; vectors high
        mcr     p15, 0, r0, c1, c0, 0
        mov     r0, #0
        mcr     p15, 0, r0, c7, c5, 0           @ invalidate the instruction cache
        mcr     p15, 0, r0, c7, c6, 0           @ invalidate the data cache

        @ Region 0: the whole address space, uncached (I/O, video memory and the GBA slot
        @ must see every access). Region 1: main RAM, cached with write-back. Region 2: the
        @ BIOS, instruction-cached.
        ldr     r0, =0x00000000 | (31 << 1) | 1
        mcr     p15, 0, r0, c6, c0, 0
        ldr     r0, =0x02000000 | (21 << 1) | 1
        mcr     p15, 0, r0, c6, c1, 0
        ldr     r0, =0xFFFF0000 | (14 << 1) | 1
        mcr     p15, 0, r0, c6, c2, 0
        mov     r0, #0
        mcr     p15, 0, r0, c6, c3, 0
        mcr     p15, 0, r0, c6, c4, 0
        mcr     p15, 0, r0, c6, c5, 0
        mcr     p15, 0, r0, c6, c6, 0
        mcr     p15, 0, r0, c6, c7, 0
        mov     r0, #0b010
        mcr     p15, 0, r0, c2, c0, 0           @ data cacheable: main RAM
        mcr     p15, 0, r0, c3, c0, 0           @ write buffer: main RAM
        mov     r0, #0b110
        mcr     p15, 0, r0, c2, c0, 1           @ instruction cacheable: main RAM, BIOS
        ldr     r0, =0x333
        mcr     p15, 0, r0, c5, c0, 2           @ data access: read/write
        mcr     p15, 0, r0, c5, c0, 3           @ instruction access: read/write
        ldr     r0, =__dtcm_start
        orr     r0, r0, #(5 << 1)
        mcr     p15, 0, r0, c9, c1, 0
        ldr     r0, =0x00002078 | (1 << 0) | (1 << 2) | (1 << 12) | (1 << 16)
        mcr     p15, 0, r0, c1, c0, 0           @ protection unit, data cache, instruction cache, DTCM on

        @ Stacks: IRQ and supervisor (the BIOS's interrupt dispatcher and its calls) in DTCM,
        @ the program's own in main RAM. The program runs in system mode with IRQs unmasked;
        @ IME keeps them out until the handler is installed.
        msr     cpsr_c, #0xD2
        ldr     sp, =__sp_irq
        msr     cpsr_c, #0xD3
        ldr     sp, =__sp_svc

        @ The loader's command line may lie anywhere in main RAM, right after this binary
        @ included, where .bss, the heap and the program's stack are about to go. It is copied
        @ out first, on the supervisor stack in DTCM, so that nothing of ours has yet written
        @ to main RAM (loader_line.cpp).
        bl      keep_loader_line

        msr     cpsr_c, #0x1F
        ldr     sp, =__stack_top

        @ Initialised data (already in place when loaded where it runs) and zeroed data.
        ldr     r0, =__data_start
        ldr     r1, =__data_load
        ldr     r2, =__data_end
        cmp     r0, r1
        beq     4f
3:      cmp     r0, r2
        ldrlo   r3, [r1], #4
        strlo   r3, [r0], #4
        blo     3b
4:      ldr     r0, =__bss_start
        ldr     r1, =__bss_end
        mov     r2, #0
5:      cmp     r0, r1
        strlo   r2, [r0], #4
        blo     5b

        bl      platform_start                  @ video, interrupts, static constructors
        bl      main
        bl      _exit                           @ never returns
        .pool
