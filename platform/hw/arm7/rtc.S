@ read_clock: reads the real-time clock's date and time and leaves them for the ARM9 (see
@ clock_handoff.h). A leaf that needs no stack: r0-r3 and r12 only, back through lr.
@
@ Facts (GBATEK, DS Real-Time Clock): only the ARM7 reaches the clock, through the serial
@ register RTC_CR at 0x04000138: bit 0 data, bit 1 clock, bit 2 chip select; bits 4-6 set bits
@ 0-2 as driven by the CPU. A transfer runs while chip select is high. Each bit moves while the
@ clock is low (the CPU drives the data bit, or reads it), then the clock rises; bytes go least
@ significant bit first. The command 0x65, sent so, reads the date and time register: seven
@ BCD bytes follow. The chip wants its clock slower than the ARM7 can toggle the register: a
@ short wait after each write keeps every phase above a microsecond.
#include "clock_handoff.h"

        .equ    RTC_CR, 0x04000138
        .equ    RTC_DATA, 0x01
        .equ    RTC_CLOCK, 0x02
        .equ    RTC_SELECT, 0x04
        .equ    RTC_DRIVE_ALL, 0x70             @ data, clock and select driven by the CPU
        .equ    RTC_DRIVE_LINES, 0x60           @ clock and select only: the chip drives data
        .equ    READ_DATE_TIME, 0x65
        .equ    WAIT_LOOPS, 16                  @ 3 cycles each at 33 MHz: about 1.5 us

        .text
        .arm
        .global read_clock

@ Writes r12 to RTC_CR (r0 holds its address), then waits. Uses r3.
.macro  rtc_write
        strb    r12, [r0]
        mov     r3, #WAIT_LOOPS
9:      subs    r3, r3, #1
        bne     9b
.endm

read_clock:
        ldr     r0, =RTC_CR

        @ Idle with the clock high, then select the chip.
        mov     r12, #(RTC_DRIVE_ALL | RTC_CLOCK)
        rtc_write
        mov     r12, #(RTC_DRIVE_ALL | RTC_CLOCK | RTC_SELECT)
        rtc_write

        @ The command, least significant bit first: data set with the clock low, then the clock up.
        mov     r1, #READ_DATE_TIME
        mov     r2, #8
1:      and     r12, r1, #RTC_DATA
        orr     r12, r12, #(RTC_DRIVE_ALL | RTC_SELECT)
        rtc_write
        orr     r12, r12, #RTC_CLOCK
        rtc_write
        mov     r1, r1, lsr #1
        subs    r2, r2, #1
        bne     1b

        @ The reply: 56 bits, each read with the clock low, into the hand-off bytes in order.
        ldr     r1, =(CLOCK_HANDOFF_ADDRESS + 4)
        mov     r2, #0                          @ bits read so far
2:      mov     r12, #(RTC_DRIVE_LINES | RTC_SELECT)
        rtc_write
        ldrb    r12, [r0]
        and     r12, r12, #RTC_DATA
        and     r3, r2, #7
        mov     r12, r12, lsl r3
        ldrb    r3, [r1, r2, lsr #3]
        tst     r2, #7
        moveq   r3, #0                          @ a byte's first bit: start it from nothing
        orr     r3, r3, r12
        strb    r3, [r1, r2, lsr #3]
        mov     r12, #(RTC_DRIVE_LINES | RTC_SELECT | RTC_CLOCK)
        rtc_write
        add     r2, r2, #1
        cmp     r2, #(8 * CLOCK_HANDOFF_BYTES)
        bne     2b

        @ Deselect, clock high again, and only then say the bytes are there.
        mov     r12, #(RTC_DRIVE_ALL | RTC_CLOCK)
        rtc_write
        ldr     r1, =CLOCK_HANDOFF_ADDRESS
        ldr     r12, =CLOCK_HANDOFF_MAGIC
        str     r12, [r1]
        bx      lr

        .pool
