@ serve_slot_transfers: the ARM7's loop once the machine is quiet. It makes the DMA transfers
@ on the GBA slot that the ARM9 posts in the mailbox (slot_transfer_mailbox.h): GBA EEPROM
@ bitstreams need DMA, and on a DS it is the ARM7's DMA3, with the slot handed to it, that
@ reaches the slot. Between requests it sleeps in the BIOS halt until the ARM9's IPCSYNC
@ interrupt. Never returns.
@
@ Facts (GBATEK, DS Inter Process Communication; DS DMA Transfers; DS Memory Control;
@ DS Interrupts; BIOS Halt Functions): IPCSYNC 0x04000180: bits 0-3 read what the other
@ processor wrote to its bits 8-11; bit 14 lets the other one's write of bit 13 raise our IPC
@ sync interrupt (IE/IF bit 16). The halt (SWI 6) ends when IE & IF has a bit set, whatever
@ IME and the CPSR's I bit say, so the interrupt wakes us with no handler run; IF's bit is
@ acknowledged by writing 1, before the mailbox is looked at, so that a request posted just
@ before the halt still ends it. EXMEMCNT 0x04000204: the ARM7's own bits 0-6 are the slot's
@ timings for its accesses; bit 7 (the owner) is the ARM9's to set. DMA3: source 0x040000D4,
@ destination 0x040000D8, control 0x040000DC with the unit count in bits 0-15 (16-bit units,
@ both addresses incrementing and start at once are all 0) and bit 31 enable, which the DMA
@ clears when done. Main RAM 0x02000000-0x02FFFFFF (mirrored), the GBA slot's ROM window
@ 0x08000000-0x09FFFFFF.
#include "slot_transfer_mailbox.h"

        .equ    IO, 0x04000000
        .equ    IPCSYNC, 0x180                  @ from IO
        .equ    EXMEMCNT_FROM_IPCSYNC, 0x84     @ 0x04000204
        .equ    IE, 0x210
        .equ    IF, 0x214
        .equ    DMA3SAD, 0x0D4
        .equ    DMA3DAD, 0x0D8
        .equ    DMA3CNT, 0x0DC
        .equ    IRQ_IPC_SYNC, 0x10000
        .equ    IPCSYNC_IRQ_ENABLE, 0x4000
        .equ    DMA_ENABLE, 0x80000000
        .equ    EXMEMCNT_OURS, 0x7F             @ the timings; the rest is the ARM9's
        .equ    RAM_START, 0x02000000
        .equ    RAM_END, 0x03000000
        .equ    SLOT_ROM_START, 0x08000000
        .equ    SLOT_ROM_END, 0x0A000000

        .text
        .arm
        .global serve_slot_transfers

@ r4 IO, r5 the mailbox, r6 the posted mark, r7 IPCSYNC; r0-r3 the request being served.
serve_slot_transfers:
        mov     r4, #IO
        ldr     r5, =SLOT_TRANSFER_MAILBOX
        ldr     r6, =SLOT_TRANSFER_POSTED
        add     r7, r4, #IPCSYNC
        mov     r0, #IRQ_IPC_SYNC
        str     r0, [r4, #IE]

ready:
        ldr     r0, =(SLOT_TRANSFER_READY << 8) | IPCSYNC_IRQ_ENABLE
        strh    r0, [r7]
wait:
        mov     r0, #IRQ_IPC_SYNC
        str     r0, [r4, #IF]
        ldrh    r0, [r7]
        and     r0, r0, #0xF
        cmp     r0, #SLOT_TRANSFER_REQUEST
        ldreq   r0, [r5]
        cmpeq   r0, r6
        beq     take
        swi     #0x060000                       @ halt until the ARM9's interrupt
        b       wait

take:
        ldr     r0, [r5, #SLOT_TRANSFER_SOURCE]
        ldr     r1, [r5, #SLOT_TRANSFER_DESTINATION]
        ldr     r2, [r5, #SLOT_TRANSFER_UNITS]
        ldr     r3, [r5, #SLOT_TRANSFER_EXMEMCNT]
        mov     r8, #0
        str     r8, [r5]                        @ taken: never served twice

        @ Only a slot/main-RAM pair, halfword aligned, of 1-65535 units, each side inside its
        @ window: anything else could overwrite this program, its stacks or the I/O registers.
        mov     r2, r2, lsl #16
        movs    r2, r2, lsr #16
        beq     refused
        orr     r8, r0, r1
        tst     r8, #1
        bne     refused
        mov     r9, r2, lsl #1                  @ bytes
        mov     r10, r0
        bl      in_slot_rom
        bne     1f
        mov     r10, r1
        bl      in_ram
        beq     accepted
        b       refused
1:      mov     r10, r0
        bl      in_ram
        bne     refused
        mov     r10, r1
        bl      in_slot_rom
        bne     refused

accepted:
        ldrh    r8, [r7, #EXMEMCNT_FROM_IPCSYNC]
        bic     r8, r8, #EXMEMCNT_OURS
        and     r3, r3, #EXMEMCNT_OURS
        orr     r8, r8, r3
        strh    r8, [r7, #EXMEMCNT_FROM_IPCSYNC]
        ldrh    r8, [r7, #EXMEMCNT_FROM_IPCSYNC]
        str     r8, [r5, #SLOT_TRANSFER_ARM7_EXMEMCNT]

        str     r0, [r4, #DMA3SAD]
        str     r1, [r4, #DMA3DAD]
        orr     r2, r2, #DMA_ENABLE
        str     r2, [r4, #DMA3CNT]
2:      ldr     r2, [r4, #DMA3CNT]
        tst     r2, #DMA_ENABLE
        bne     2b
        ldr     r0, =(SLOT_TRANSFER_DONE << 8) | IPCSYNC_IRQ_ENABLE
        b       answer
refused:
        ldr     r0, =(SLOT_TRANSFER_REFUSED << 8) | IPCSYNC_IRQ_ENABLE
answer:
        strh    r0, [r7]
        @ The ARM9 goes back to idle as soon as it has read the answer (or has given up): a
        @ short wait, and READY only then, so that it never takes this answer for the next.
3:      ldrh    r0, [r7]
        and     r0, r0, #0xF
        cmp     r0, #SLOT_TRANSFER_REQUEST
        beq     3b
        b       ready

@ Z set when [r10, r10 + r9) lies inside the window; r9 is at most 0x1FFFE, so the window's end
@ less r9 cannot wrap. Use r11 and r12.
in_slot_rom:
        mov     r11, #SLOT_ROM_START
        mov     r12, #SLOT_ROM_END
        b       within
in_ram:
        mov     r11, #RAM_START
        mov     r12, #RAM_END
within:
        cmp     r10, r11
        blo     9f
        sub     r12, r12, r9
        cmp     r10, r12
        bhi     9f
        cmp     r10, r10                        @ inside: Z set
        bx      lr
9:      cmp     r12, #0                         @ outside: Z clear (r12 is never 0 here)
        bx      lr
        .pool
