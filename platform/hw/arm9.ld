/* The ARM9 program: loaded by the loader into main RAM at 0x02000000 and run from there.
 *
 * Main RAM is 4 MiB; its last 4 KiB hold what the firmware and loaders leave for both
 * processors (the cartridge header copy at 0x027FFE00 and its mirror), so we stop short of it.
 * The stack of the program sits at the top of the rest, the heap grows from the end of the
 * program towards it. DTCM (16 KiB, placed by the start-up code through CP15) holds the stacks
 * of the IRQ and supervisor modes, and its last 8 bytes are the BIOS's: the interrupt check
 * flags at +0x3FF8 and the interrupt handler's address at +0x3FFC (GBATEK, BIOS Halt Functions;
 * ARM CP15 Tightly Coupled Memory). DTCM goes to 0x0B000000, above the GBA slot's windows
 * (0x08000000-0x0AFFFFFF), where it shadows nothing the program uses. */
OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(_start)

MEMORY {
  ram  : ORIGIN = 0x02000000, LENGTH = 0x003FF000
  dtcm : ORIGIN = 0x0B000000, LENGTH = 16K
}

__dtcm_start = ORIGIN(dtcm);
__dtcm_end = ORIGIN(dtcm) + LENGTH(dtcm);
__irq_flags = __dtcm_end - 8;
__irq_handler = __dtcm_end - 4;
__sp_irq = __dtcm_end - 0x40;
__sp_svc = __sp_irq - 0x800;

__stack_top = ORIGIN(ram) + LENGTH(ram);
__stack_size = 128K;
__heap_limit = __stack_top - __stack_size;

SECTIONS {
  .text : {
    KEEP(*(.start))
    *(.text .text.* .gnu.linkonce.t.*)
    *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
    . = ALIGN(4);
  } > ram

  /* The storage driver's area, which loaders patch in the image file (dldi_stub.S); 64-byte
   * aligned for the drivers' sake. */
  .dldi : ALIGN(64) {
    KEEP(*(.dldi))
  } > ram

  .rodata : {
    *(.rodata .rodata.* .gnu.linkonce.r.*)
    . = ALIGN(4);
  } > ram

  .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) } > ram
  .ARM.exidx : {
    __exidx_start = .;
    *(.ARM.exidx* .gnu.linkonce.armexidx.*)
    __exidx_end = .;
  } > ram

  .preinit_array : {
    __preinit_array_start = .;
    KEEP(*(.preinit_array))
    __preinit_array_end = .;
  } > ram
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) SORT_BY_INIT_PRIORITY(.ctors.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
  } > ram
  /* Destructors of static objects never run (the program never ends), but the libraries
   * still bring their tables. */
  .fini_array : { KEEP(*(SORT_BY_INIT_PRIORITY(.fini_array.*) .fini_array .dtors)) } > ram

  .data : {
    __data_start = .;
    *(.data .data.* .gnu.linkonce.d.*)
    . = ALIGN(4);
    __data_end = .;
  } > ram
  __data_load = LOADADDR(.data);

  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* .gnu.linkonce.b.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > ram

  . = ALIGN(8);
  __end__ = .;
  end = __end__;

  /* Written from the start-up's first steps on and never cleared: in DTCM, where no loader puts
   * anything of its own, below the stacks at its top (loader_line.cpp). */
  .dtcm_noinit (NOLOAD) : {
    *(.dtcm_noinit .dtcm_noinit.*)
    . = ALIGN(4);
    __dtcm_noinit_end = .;
  } > dtcm
}

ASSERT(__end__ <= __heap_limit, "the ARM9 program does not fit in main RAM below its stack")
ASSERT(__dtcm_noinit_end + 8K <= __sp_svc, "what the start-up keeps in DTCM leaves the supervisor stack under 8 KiB")
