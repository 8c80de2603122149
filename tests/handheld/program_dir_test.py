#!/usr/bin/env python3
"""save.sav beside the program, and the halt after "Done.", on the emulated handheld.

DeSmuME runs the image with its R4 card and an SRAM cartridge, its ARM9 held at the entry by
the gdb stub (--arm9gdb). Through the stub the loader's argument block gets the command line
of a program that sits in a nested directory with spaces in its names; a loader's menu is also
played by leaving timer 0 and a DMA channel running. The keys then copy the cartridge's save.

Checked:
- save.sav lands in that nested directory and holds the cartridge's save (mcopy), the root's own
  save.sav is byte for byte what it was, nothing else appears on the card, and fsck.fat -n finds
  it clean;
- the ARM9 reaches the wait for interrupt in the halt (found in the range of its symbol, from
  arm-none-eabi-nm; a breakpoint there) with interrupts masked in the CPSR and IME and IE clear,
  the screens then show "Done." as the simulated console does for the same run, and the ARM9
  stays asleep: the breakpoint is not hit again, and a 0x03 cannot stop a processor that
  executes nothing;
- the timer and the DMA channel the "loader" left running were stopped by the start-up;
- the cartridge's save file is unchanged.

Facts relied on besides those of desmume.py and card_copy_test.py: DeSmuME's loader writes the
argument block at 0x02FFFE70 (magic "_arg", command line address, length) with the command
line "fat:/<image name>"; its stub holds the ARM9 at the entry until a debugger connects,
answers "M" with an empty packet and "g" with r0-r15 then the CPSR, and stops the ARM9 on a
0x03 byte or a breakpoint ("Z0"), but only once it executes an instruction: an ARM9 asleep in a
wait for interrupt is not stopped. While the stub holds the ARM9 no frame is drawn.
"""
import argparse
import os
import random
import shutil
import socket
import struct
import sys
import tempfile

from card_copy_test import (EMULATOR_SAVE, card_volumes, check_written_card, expected_copy, make_rom, make_save,
                            run, simulated_screens, take_card)
from desmume import DESMUME, Display, Emulator, Failure, missing_tools, stopped
from gdb_remote import GdbError, GdbRemote

KIND = "sram"
KEYS = ["a"]
DIRECTORIES = ["My Games", "GBA Tools"]
PROGRAM_PATH = "fat:/" + "/".join(DIRECTORIES) + "/slotcopy.nds"
NESTED = "::/" + "/".join(DIRECTORIES)

ARGS_BLOCK = 0x02FFFE70
ARGS_MAGIC = 0x5F617267
HALT_SYMBOL = "_ZN2ds4haltEv"  # ds::halt()
WAIT_FOR_INTERRUPT = 0xEE070F90  # mcr p15, 0, Rd, c7, c0, 4, Rd masked out
CPSR_IRQ_MASKED = 0x80
SECTOR = 512
IME, IE = 0x04000208, 0x04000210
STAYS_ASLEEP = 3  # seconds the ARM9 must then spend without executing an instruction

# What the "loader" leaves running: timer 0 counting, and DMA channel 2 repeating at every
# vertical blank (a harmless copy of a few words inside the program's unused memory).
TM0CNT = 0x04000100
TIMER_RUNNING = 0x00800000  # control bit 7 (enable) in the upper half
DMA2 = 0x040000D4  # source, destination, control
DMA_SOURCE, DMA_DESTINATION = 0x02000000, 0x02380000
DMA_VBLANK_REPEAT = 0x80000000 | 0x08000000 | 0x02000000 | 4  # enable, at vertical blank, repeat, 4 units


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def halt_range(elf, nm):
    result = run([nm, "-S", "--defined-only", elf], "arm-none-eabi-nm")
    for line in result.stdout.decode().splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[3] == HALT_SYMBOL:
            start, size = int(fields[0], 16), int(fields[1], 16)
            return start, start + size
    raise Failure(f"no {HALT_SYMBOL} with a size in {elf}")


def word(gdb, address):
    return struct.unpack("<I", gdb.read_memory(address, 4))[0]


def play_loader(gdb):
    """The argument block pointed at the nested directory, and a timer and a DMA left running."""
    magic, line_address, length = struct.unpack("<3I", gdb.read_memory(ARGS_BLOCK, 12))
    if magic != ARGS_MAGIC or line_address == 0 or length == 0:
        raise Failure(f"DeSmuME wrote no argument block (magic {magic:#x}, line {line_address:#x}, length {length})")
    line = PROGRAM_PATH.encode() + b"\0"
    gdb.write_memory(line_address, line)
    gdb.write_memory(ARGS_BLOCK + 8, struct.pack("<I", len(line)))
    if gdb.read_memory(line_address, len(line)) != line or word(gdb, ARGS_BLOCK + 8) != len(line):
        raise Failure("the argument block could not be rewritten through the gdb stub")

    gdb.write_memory(DMA2, struct.pack("<3I", DMA_SOURCE, DMA_DESTINATION, DMA_VBLANK_REPEAT))
    gdb.write_memory(TM0CNT, struct.pack("<I", TIMER_RUNNING))
    if not word(gdb, TM0CNT) & TIMER_RUNNING or not word(gdb, DMA2 + 8) & 0x80000000:
        raise Failure("the timer and DMA could not be started through the gdb stub")


def find_wait(gdb, halt):
    """The address of the wait for interrupt (mcr p15, 0, Rd, c7, c0, 4) inside the halt."""
    code = gdb.read_memory(halt[0], halt[1] - halt[0])
    for at in range(0, len(code) - 3, 4):
        if struct.unpack_from("<I", code, at)[0] & 0xFFFF0FFF == WAIT_FOR_INTERRUPT:
            return halt[0] + at
    raise Failure(f"no wait for interrupt in {HALT_SYMBOL}")


def check_halt(gdb, wait, timeout):
    """The ARM9 reaches the wait with interrupts masked and every source off."""
    stop = gdb.receive(timeout)
    if stop is None:
        raise Failure(f"the ARM9 did not reach the halt's wait within {timeout:.0f} s of the keys")
    registers, cpsr = gdb.registers()
    pc = registers[15]
    if pc != wait:
        raise Failure(f"the ARM9 stopped at {pc:#010x} ({stop!r}), not at the halt's wait {wait:#010x}")
    if not cpsr & CPSR_IRQ_MASKED:
        raise Failure(f"at the halt's wait the CPSR is {cpsr:#010x}: interrupts are not masked")
    ime, ie = word(gdb, IME), word(gdb, IE)
    if ime != 0 or ie != 0:
        raise Failure(f"at the halt's wait IME is {ime:#x} and IE {ie:#010x}: interrupt sources left on")
    return pc, cpsr


def check_stays_asleep(gdb):
    """The ARM9 does not come out of the wait: a wake-up would bring it back to the breakpoint
    on the wait, and a processor that executes no instruction cannot even be stopped."""
    stop = gdb.receive(STAYS_ASLEEP)
    if stop is not None:
        pc = gdb.registers()[0][15]
        raise Failure(f"the ARM9 woke from the halt's wait (stopped again at {pc:#010x}, {stop!r})")
    stop = gdb.interrupt(STAYS_ASLEEP)
    if stop is not None:
        registers, cpsr = gdb.registers()
        raise Failure(f"the ARM9 still runs instructions (PC {registers[15]:#010x}, CPSR {cpsr:#010x})")


def check_quiet(gdb):
    if word(gdb, TM0CNT) & TIMER_RUNNING:
        raise Failure(f"timer 0 still runs (TM0CNT {word(gdb, TM0CNT):#010x}): the start-up did not stop it")
    if word(gdb, DMA2 + 8) & 0x80000000:
        raise Failure(f"DMA 2 is still enabled (DMA2CNT {word(gdb, DMA2 + 8):#010x}): the start-up did not stop it")


def repair_card(pid, workdir):
    """DeSmuME builds a card from a directory with files in it with the second FAT left as it
    was, the free cluster count of an empty volume and a blank label, which fsck.fat rightly
    calls faults. They are repaired (fsck.fat -a) in the emulator's memory while the ARM9 is
    held at its entry (and the emulator stopped), so that what fsck.fat finds at the end is the
    program's doing."""
    with stopped(pid):
        _repair_card(pid, workdir)


def _repair_card(pid, workdir):
    volumes = card_volumes(pid, quick=True)
    if len(volumes) != 1:
        volumes = card_volumes(pid)
    if len(volumes) != 1:
        raise Failure(f"{len(volumes)} FAT32 volumes in the emulator's memory at the start, not one")
    address, image = volumes[0]
    path = os.path.join(workdir, "card-at-start.img")
    with open(path, "wb") as f:
        f.write(image)
    run(["fsck.fat", "-a", path], "fsck.fat -a")  # its status says it repaired something
    with open(path, "rb") as f:
        repaired = f.read()
    if run(["fsck.fat", "-n", path], "fsck.fat -n").returncode != 0 or len(repaired) != len(image):
        raise Failure("fsck.fat cannot repair the card DeSmuME built")
    with open(f"/proc/{pid}/mem", "r+b", 0) as mem:
        for at in range(0, len(image), SECTOR):
            if image[at:at + SECTOR] != repaired[at:at + SECTOR]:
                mem.seek(address + at)
                mem.write(repaired[at:at + SECTOR])
    os.remove(path)


def names(image_path, directory):
    listing = run(["mdir", "-b", "-i", image_path, directory], "mdir")
    if listing.returncode != 0:
        return None
    return sorted(os.path.basename(n.rstrip("/")).lower() for n in listing.stdout.decode().splitlines() if n.strip())


def read_from_card(image_path, path, out):
    result = run(["mcopy", "-n", "-o", "-i", image_path, path, out], "mcopy")
    if result.returncode != 0:
        raise Failure(f"mcopy could not read {path}: {result.stderr.decode(errors='replace')}")
    with open(out, "rb") as f:
        return f.read()


def check_card(image_path, save, root_save, workdir):
    if names(image_path, "::/") != ["my games", "save.sav"]:
        raise Failure(f"the card's root holds {names(image_path, '::/')}")
    if names(image_path, NESTED) != ["save.sav", "slotcopy.nds"]:
        raise Failure(f"{NESTED} holds {names(image_path, NESTED)}, not save.sav beside slotcopy.nds")
    copied = read_from_card(image_path, NESTED + "/save.sav", os.path.join(workdir, "nested.sav"))
    wanted = expected_copy(KIND, save)
    if copied != wanted:
        raise Failure(f"save.sav in {NESTED} ({len(copied)} bytes) is not the cartridge's save ({len(wanted)} bytes)")
    if read_from_card(image_path, "::/save.sav", os.path.join(workdir, "root.sav")) != root_save:
        raise Failure("the root's own save.sav changed")


def run_test(args, workdir):
    rng = random.Random("slotcopy program directory")
    halt = halt_range(args.elf, args.nm)
    cartridge = os.path.join(workdir, "cartridge")
    os.makedirs(cartridge)
    rom_path = os.path.join(cartridge, "game.gba")
    save_path = os.path.join(cartridge, "save.bin")
    save = make_save(KIND, rng)
    with open(rom_path, "wb") as f:
        f.write(make_rom(KIND, rng))
    with open(save_path, "wb") as f:
        f.write(save)

    menu = simulated_screens(argparse.Namespace(sim=args.sim, kind=KIND), rom_path, save_path, [],
                             os.path.join(workdir, "sim-menu"), os.path.join(workdir, "sim-card-menu"))
    done = simulated_screens(argparse.Namespace(sim=args.sim, kind=KIND), rom_path, save_path, KEYS,
                             os.path.join(workdir, "sim-done"), os.path.join(workdir, "sim-card"))

    card = os.path.join(workdir, "card")
    nested = os.path.join(card, *DIRECTORIES)
    os.makedirs(nested)
    shutil.copy(args.image, os.path.join(nested, "slotcopy.nds"))
    root_save = bytes(rng.randrange(256) for _ in range(20000))
    with open(os.path.join(card, "save.sav"), "wb") as f:
        f.write(root_save)

    emulated = os.path.join(workdir, "emulator")
    os.makedirs(emulated)
    shutil.copy(save_path, os.path.join(emulated, EMULATOR_SAVE))
    port = free_port()
    options = ["--slot1=R4", f"--slot1-fat-dir={card}", "--load-type=1", f"--gbaslot-rom={rom_path}",
               f"--arm9gdb={port}"]
    with Display() as display:
        with Emulator(display, args.image, emulated, options, args.desmume) as emulator:
            gdb = GdbRemote(port)
            try:
                repair_card(emulator.pid, workdir)
                wait = find_wait(gdb, halt)
                gdb.set_breakpoint(wait)
                play_loader(gdb)
                gdb.resume()
                emulator.wait_for_screens(menu, args.timeout, args.keep)
                for key in KEYS:
                    emulator.press(key, hold=0.5)  # long enough to also start the copy
                # DeSmuME draws no frame while the stub holds the ARM9: "Done.", written just
                # before the halt, shows once it runs again.
                asleep = check_halt(gdb, wait, args.timeout)
                check_quiet(gdb)
                gdb.resume()
                emulator.wait_for_screens(done, args.timeout, args.keep)
                check_stays_asleep(gdb)
            finally:
                gdb.close()
            image_path = os.path.join(workdir, "card.img")
            image = take_card(emulator.pid, image_path,
                              lambda path: "save.sav" in (names(path, NESTED) or []))

    check_written_card(image_path, image, lambda: check_card(image_path, save, root_save, workdir),
                       emulated, save, args.keep)
    return asleep


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", required=True, help="slotcopy.nds")
    parser.add_argument("--elf", required=True, help="the ARM9 program's ELF, for the halt's address")
    parser.add_argument("--sim", required=True, help="slotcopy-sim, for the expected screens")
    parser.add_argument("--nm", default="arm-none-eabi-nm")
    parser.add_argument("--timeout", type=float, default=60, help="seconds to wait for each screen")
    parser.add_argument("--keep", help="directory for the last screenshot or the card image on a failure")
    parser.add_argument("--desmume", default=DESMUME)
    args = parser.parse_args()

    missing = missing_tools(args.desmume, "mcopy", "mdir", "fsck.fat", args.nm)
    if missing:
        print("program directory test: missing " + ", ".join(missing) + " (scripts/deps.sh installs them)",
              file=sys.stderr)
        return 1
    for path in (args.image, args.elf, args.sim):
        if not os.path.isfile(path):
            print(f"program directory test: no {path}", file=sys.stderr)
            return 1
    try:
        with tempfile.TemporaryDirectory(prefix="program-dir-test-") as workdir:
            pc, cpsr = run_test(args, workdir)
        print(f"save.sav in {NESTED}, the root's save.sav untouched; the ARM9 asleep in its halt at "
              f"{pc:#x} (CPSR {cpsr:#x}), not woken in {STAYS_ASLEEP} s")
        return 0
    except (Failure, GdbError) as failure:
        print(f"program directory test: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
