/* The ARM7 program, loaded by the loader into the ARM7's memory at 0x037F8000. Its start-up
 * neither copies initialised data nor clears any: the program keeps nothing writable of its own
 * beyond its stacks, and the link fails should that change. */
OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(_start)

MEMORY {
  wram : ORIGIN = 0x037F8000, LENGTH = 96K
}

SECTIONS {
  .text : { KEEP(*(.start)) *(.text .text.*) *(.rodata .rodata.*) . = ALIGN(4); } > wram
  .data : { *(.data .data.* .bss .bss.* COMMON) } > wram
  /DISCARD/ : { *(.ARM.attributes) *(.note.GNU-stack) *(.ARM.exidx*) *(.ARM.extab*) *(.comment) }
}

ASSERT(SIZEOF(.data) == 0, "the ARM7 program has writable data, which its start-up neither copies nor clears")
