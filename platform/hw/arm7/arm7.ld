/* The ARM7 program, loaded by the loader into the ARM7's memory at 0x037F8000. */
OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(_start)

MEMORY {
  wram : ORIGIN = 0x037F8000, LENGTH = 96K
}

SECTIONS {
  .text : { KEEP(*(.start)) *(.text .text.*) . = ALIGN(4); } > wram
  /DISCARD/ : { *(.ARM.attributes) *(.note.GNU-stack) }
}
