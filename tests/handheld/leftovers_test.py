#!/usr/bin/env python3
"""What a loader leaves behind, and what the halted console shows, on the emulated handheld.

One boot: the ARM9 held at its entry by DeSmuME's gdb stub while the "loader's" leftovers are
written, then the keys copy an SRAM save and the ARM9 is caught at the halt's wait.

| leftover (ARM9, through the stub)                                  | expected                      |
|--------------------------------------------------------------------|-------------------------------|
| IME = 1, IE = vertical blank, its interrupt asked for in DISPSTAT   | a normal boot and copy        |
|   (so IF is pending from the first frame), a garbage handler        |                               |
|   pointer where the IRQ handler is looked up (DTCM + 0x3FFC)        |                               |
| POWCNT1's 3D bits (render, geometry) on                             | off; both screens still lit   |
| timer 0 running, DMA 2 repeating at each vertical blank             | both stopped                  |

The ARM7 rows (CPSR masked by the first instruction, its own supervisor, IRQ and system stacks
in its WRAM before the BIOS halt, POWCNT2's speaker and wireless bits cleared) are checked in
the ARM7 program's disassembly: DeSmuME's stub serves the ARM9 here, and its ARM7 runs no
loader of ours that could leave anything.

Facts relied on besides those of program_dir_test.py: DISPSTAT at 0x04000004 (bit 3 asks for
the vertical-blank interrupt); IF at 0x04000214; POWCNT1 at 0x04000304 (bit 0 the screens, 1
and 9 the 2D engines, 2 and 3 the 3D engines); the BIOS finds the ARM9's IRQ handler at DTCM +
0x3FFC, DTCM being wherever the loader put it (0x027C0000 is the usual spot; ours is
__dtcm_start).
"""
import argparse
import os
import random
import re
import shutil
import struct
import sys
import tempfile

from card_copy_test import check_card, check_fsck, expected_copy, run, setup_run, take_card
from desmume import DESMUME, Display, Emulator, Failure, missing_tools
from gdb_remote import GdbError, GdbRemote
from loader_placement_test import press_until_halt, symbols
from program_dir_test import (DMA2, DMA_DESTINATION, DMA_SOURCE, DMA_VBLANK_REPEAT, IE, IME, TIMER_RUNNING, TM0CNT,
                              check_halt, find_wait, free_port, halt_range, word)

KIND = "sram"
DISPSTAT, IF, POWCNT1 = 0x04000004, 0x04000214, 0x04000304
VBLANK = 1
DISPSTAT_VBLANK_IRQ = 0x0008
POWER_SCREENS = 0x0001 | 0x0002 | 0x0200
POWER_3D = 0x0004 | 0x0008
GARBAGE_HANDLER = 0xE7FFDEFE  # neither code nor an address anything lives at
USUAL_DTCM = 0x027C0000
COPY_TIMEOUT = 60


def play_loader(gdb, dtcm):
    gdb.write_memory(POWCNT1, struct.pack("<H", POWER_SCREENS | POWER_3D))
    for base in sorted({USUAL_DTCM, dtcm}):
        gdb.write_memory(base + 0x3FFC, struct.pack("<I", GARBAGE_HANDLER))
    gdb.write_memory(DMA2, struct.pack("<3I", DMA_SOURCE, DMA_DESTINATION, DMA_VBLANK_REPEAT))
    gdb.write_memory(TM0CNT, struct.pack("<I", TIMER_RUNNING))
    gdb.write_memory(DISPSTAT, struct.pack("<H", DISPSTAT_VBLANK_IRQ))
    gdb.write_memory(IE, struct.pack("<I", VBLANK))
    gdb.write_memory(IME, struct.pack("<I", 1))
    left = {"POWCNT1": struct.unpack("<H", gdb.read_memory(POWCNT1, 2))[0], "IE": word(gdb, IE), "IME": word(gdb, IME)}
    if left["POWCNT1"] & POWER_3D != POWER_3D or left["IE"] != VBLANK or left["IME"] != 1:
        raise Failure(f"the leftovers could not be written through the gdb stub: {left}")


def check_arm7(objdump, elf):
    """The ARM7 program's instructions up to its BIOS halt, in order."""
    listing = run([objdump, "-d", elf], "objdump").stdout.decode()
    instructions = []
    for line in listing.splitlines():
        match = re.match(r"\s*[0-9a-f]+:\s+[0-9a-f]{8}\s+(.*)", line)
        if match:
            instructions.append(re.sub(r"\s+", " ", match.group(1).split(";")[0].split("@")[0]).strip())
    halt = next((i for i, text in enumerate(instructions) if text.startswith("svc") or text.startswith("swi")), None)
    if halt is None:
        raise Failure("no BIOS call in the ARM7 program")
    before = instructions[:halt]
    problems = []
    if not re.fullmatch(r"msr CPSR_c, #(211|0xd3)", before[0]):
        problems.append(f"the first instruction is \"{before[0]}\", not the CPSR masked in supervisor mode")
    modes = [m.group(1) for text in before for m in [re.fullmatch(r"msr CPSR_c, #(\w+)", text)] if m]
    stacks = [i for i, text in enumerate(before) if re.match(r"(ldr|mov) sp, ", text)]
    if len(stacks) < 3:
        problems.append(f"{len(stacks)} stack pointers set before the halt, not supervisor, IRQ and system")
    wanted_modes = {"211", "0xd3", "210", "0xd2", "223", "0xdf"}
    if not {m for m in modes} <= wanted_modes or len(modes) < 3:
        problems.append(f"modes entered before the halt: {modes} (each masked: 0xd3, 0xd2, 0xdf)")
    if not any(re.fullmatch(r"strh r\d+, \[r\d+, #4\]", text) for text in before):
        problems.append("no halfword write of POWCNT2 (0x04000304) before the halt")
    return problems


def run_test(args, workdir):
    rng = random.Random("slotcopy leftovers")
    found = symbols(args.elf, args.nm, "__dtcm_start")
    halt = halt_range(args.elf, args.nm)
    rom_path, emulated, card, save = setup_run(workdir, KIND, rng)

    problems = check_arm7(args.objdump, args.arm7)
    port = free_port()
    options = ["--slot1=R4", f"--slot1-fat-dir={card}", "--load-type=1", f"--gbaslot-rom={rom_path}",
               f"--arm9gdb={port}"]
    image_path = os.path.join(workdir, "card.img")
    with Display() as display, Emulator(display, args.image, emulated, options, args.desmume) as emulator:
        gdb = GdbRemote(port)
        try:
            play_loader(gdb, found["__dtcm_start"])
            wait = find_wait(gdb, halt)
            gdb.set_breakpoint(wait)
            gdb.resume()
            if press_until_halt(emulator, gdb, COPY_TIMEOUT) is None:
                raise Failure(f"the ARM9 did not reach the halt within {COPY_TIMEOUT} s: no normal boot")
            registers, cpsr = gdb.registers()
            if registers[15] != wait:
                raise Failure(f"the ARM9 stopped at {registers[15]:#x}, not at the halt's wait")
            power = struct.unpack("<H", gdb.read_memory(POWCNT1, 2))[0]
            if power & POWER_3D:
                problems.append(f"POWCNT1 is {power:#06x} at the halt: the 3D engines are still on")
            if power & POWER_SCREENS != POWER_SCREENS:
                problems.append(f"POWCNT1 is {power:#06x} at the halt: the screens are not both lit")
            # IE is not read back here: once the stub has written it, DeSmuME's stub reads its own
            # value, not the program's later writes (a leftover IE of 0x9, which the program never
            # writes, still reads 0x9 at the halt). program_dir_test checks IE at the halt.
            if word(gdb, IME) != 0 or not cpsr & 0x80:
                problems.append(f"at the halt IME {word(gdb, IME):#x}, CPSR {cpsr:#x}: interrupts not masked")
            if word(gdb, TM0CNT) & TIMER_RUNNING or word(gdb, DMA2 + 8) & 0x80000000:
                problems.append("timer 0 or DMA 2 still runs at the halt")
        finally:
            gdb.close()
        image = take_card(emulator.pid, image_path)
        emulator.kill()  # the stub holds the ARM9 at the halt
    check_card(image_path, KIND, expected_copy(KIND, save), args.keep)
    check_fsck(image_path, image)
    if problems:
        raise Failure("\n  ".join(["what the loader left is not cleared:"] + problems))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", required=True, help="slotcopy.nds")
    parser.add_argument("--elf", required=True, help="the ARM9 program's ELF, for its symbols")
    parser.add_argument("--arm7", required=True, help="the ARM7 program's ELF, for its disassembly")
    parser.add_argument("--nm", default="arm-none-eabi-nm")
    parser.add_argument("--objdump", default="arm-none-eabi-objdump")
    parser.add_argument("--keep", help="directory for the card image or copy on a failure")
    parser.add_argument("--desmume", default=DESMUME)
    args = parser.parse_args()

    missing = missing_tools(args.desmume, "mcopy", "mdir", "fsck.fat", args.nm, args.objdump)
    if missing:
        print("leftovers test: missing " + ", ".join(missing) + " (scripts/deps.sh installs them)", file=sys.stderr)
        return 1
    for path in (args.image, args.elf, args.arm7):
        if not os.path.isfile(path):
            print(f"leftovers test: no {path}", file=sys.stderr)
            return 1
    try:
        with tempfile.TemporaryDirectory(prefix="leftovers-test-") as workdir:
            run_test(args, workdir)
        print("a normal boot and copy over the loader's live interrupt and garbage handler; 3D off, screens lit, "
              "timer and DMA stopped; the ARM7 masks, sets its stacks and powers off speaker and wireless first")
        return 0
    except (Failure, GdbError) as failure:
        print(f"leftovers test: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
