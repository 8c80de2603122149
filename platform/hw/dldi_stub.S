@ The storage driver's place in the image (DLDI).
@
@ Loaders and emulators find this area by its magic word and string, check its name and the
@ space it offers, copy their card driver over it and relocate the driver to the address at
@ 0x40. Until then every entry below reports failure, so an unpatched image simply finds no
@ storage. Layout, offsets from the start (4-aligned in the file): 0x00 magic, 0x04 " Chishm",
@ 0x0C version, 0x0D driver size (log2), 0x0E sections to fix up, 0x0F space allocated
@ (log2), 0x10 name (48 bytes), 0x40..0x5C run-time address, data end, glue, GOT and bss
@ ranges, 0x60 I/O type, 0x64 features, 0x68 the six entries: startup, isInserted,
@ readSectors, writeSectors, clearStatus, shutdown.
@
@ The area starts on a 64-byte boundary: drivers are linked expecting their own alignment, and
@ the ARMv5 doubleword loads and stores (ldrd/strd) some use are unpredictable when misaligned.
@ The image's ARM9 program is loaded at 0x02000000 from file offset 0x200, so the area is as
@ aligned in the file as in memory.

        .equ    DLDI_SPACE_LOG2, 15                     @ 32 KiB: room for any card's driver

        .section .dldi, "awx"
        .arm
        .balign 64
        .global dldi_area
dldi_area:
        .word   0xBF8DA5ED
        .asciz  " Chishm"
        .byte   1                                       @ version
        .byte   DLDI_SPACE_LOG2                         @ the stub fills the whole area
        .byte   0                                       @ nothing to fix up
        .byte   DLDI_SPACE_LOG2
name:   .asciz  "Default (No interface)"
        .space  48 - (. - name)
        .word   dldi_area                               @ where the driver will run
        .word   stub_end                                @ end of its data
        .word   stub_end, stub_end                      @ glue
        .word   stub_end, stub_end                      @ GOT
        .word   stub_end, stub_end                      @ bss
        .ascii  "DLDI"                                  @ I/O type
        .word   0                                       @ features: none
        .word   no_card, no_card, no_card, no_card, no_card, no_card

no_card:
        mov     r0, #0
        bx      lr
stub_end:
        .space  (1 << DLDI_SPACE_LOG2) - (. - dldi_area)
