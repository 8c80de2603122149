#!/usr/bin/env python3
"""The card driver's calls for a 128 KiB flash copy on the emulated handheld, read through
DeSmuME's gdb stub once the program halts after "Done.".

The program writes the dump with fwrite, one call of 64 KiB per bank. Each must reach the
driver as one call of 128 sectors: not cut into the C library's 1 KiB stream buffer, nor into
the 4-sector bounce buffer a buffer that does not start a cache line goes through. So the data
region sees two calls of 128 sectors and, besides them, only single-sector directory writes;
save.sav must hold the cartridge's save byte for byte, and fsck.fat -n must find the card clean.

Facts relied on besides those of card_copy_test.py and program_dir_test.py: card_driver_counts
points at the driver's counts (dldi_device.h: DriverCounts, seven words in the order named
there); the stub removes a breakpoint on "z0,ADDR,4"; the menu reads its keys in
ChoiceView::update, which the program reaches once it is ready for them.
"""
import argparse
import os
import random
import struct
import sys
import tempfile

from card_copy_test import check_card, check_fsck, expected_copy, setup_run, take_card
from desmume import DESMUME, Display, Emulator, Failure, missing_tools
from gdb_remote import GdbError, GdbRemote
from loader_placement_test import press_until_halt, symbols
from program_dir_test import find_wait, free_port, halt_range

KIND = "flash128k"
MENU_UPDATE = "_ZN10ChoiceView6updateEv"
COUNTS = ["dataCalls", "dataSectors", "largestDataCall", "metadataCalls", "metadataSectors", "readCalls",
          "readSectors"]
BANK_SECTORS = 64 * 1024 // 512
BOOT_TIMEOUT = 60  # seconds to the menu
COPY_TIMEOUT = 60  # seconds from the keys to the halt


def run_test(args, workdir):
    rng = random.Random("slotcopy card calls")
    found = symbols(args.elf, args.nm, MENU_UPDATE, "card_driver_counts")
    halt = halt_range(args.elf, args.nm)
    rom_path, emulated, card, save = setup_run(workdir, KIND, rng)

    port = free_port()
    options = ["--slot1=R4", f"--slot1-fat-dir={card}", "--load-type=1", f"--gbaslot-rom={rom_path}",
               f"--arm9gdb={port}"]
    image_path = os.path.join(workdir, "card.img")
    with Display() as display, Emulator(display, args.image, emulated, options, args.desmume) as emulator:
        gdb = GdbRemote(port)
        try:
            gdb.set_breakpoint(found[MENU_UPDATE])
            gdb.resume()
            if gdb.receive(BOOT_TIMEOUT) is None:
                raise Failure(f"the menu did not read its keys within {BOOT_TIMEOUT} s")
            if gdb.command(b"z0,%x,4" % found[MENU_UPDATE]) != b"OK":
                raise Failure("the stub kept the menu's breakpoint")
            wait = find_wait(gdb, halt)
            gdb.set_breakpoint(wait)
            gdb.resume()
            emulator.press("down")
            emulator.press("down")
            if press_until_halt(emulator, gdb, COPY_TIMEOUT) is None:
                raise Failure(f"the ARM9 did not reach the halt within {COPY_TIMEOUT} s")
            pointer = struct.unpack("<I", gdb.read_memory(found["card_driver_counts"], 4))[0]
            counts = dict(zip(COUNTS, struct.unpack(f"<{len(COUNTS)}I", gdb.read_memory(pointer, 4 * len(COUNTS)))))
        finally:
            gdb.close()
        image = take_card(emulator.pid, image_path)
        emulator.kill()  # the stub holds the ARM9 at the halt
    check_card(image_path, KIND, expected_copy(KIND, save), args.keep)
    check_fsck(image_path, image)

    # Two calls carry the 256 sectors of the dump, the largest 128; every other data call is one
    # directory sector.
    others = counts["dataCalls"] - 2
    if counts["largestDataCall"] != BANK_SECTORS or counts["dataSectors"] - 2 * BANK_SECTORS != others or others < 0:
        raise Failure("the dump did not reach the driver as 2 calls of 128 sectors: " + describe(counts))
    return counts


def describe(counts):
    return ", ".join(f"{name} {value}" for name, value in counts.items())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", required=True, help="slotcopy.nds")
    parser.add_argument("--elf", required=True, help="the ARM9 program's ELF, for its symbols")
    parser.add_argument("--nm", default="arm-none-eabi-nm")
    parser.add_argument("--keep", help="directory for the card image or copy on a failure")
    parser.add_argument("--desmume", default=DESMUME)
    args = parser.parse_args()

    missing = missing_tools(args.desmume, "mcopy", "mdir", "fsck.fat", args.nm)
    if missing:
        print("card calls test: missing " + ", ".join(missing) + " (scripts/deps.sh installs them)", file=sys.stderr)
        return 1
    for path in (args.image, args.elf):
        if not os.path.isfile(path):
            print(f"card calls test: no {path}", file=sys.stderr)
            return 1
    try:
        with tempfile.TemporaryDirectory(prefix="card-calls-test-") as workdir:
            counts = run_test(args, workdir)
        print("128 KiB flash: save.sav is the cartridge's save; driver calls: " + describe(counts))
        return 0
    except (Failure, GdbError) as failure:
        print(f"card calls test: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
