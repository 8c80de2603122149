#!/usr/bin/env python3
"""slotsave backing up an EEPROM game on the emulated handheld, where nothing answers: DeSmuME
takes a ROM naming the EEPROM library as an EEPROM cartridge but does not emulate the chip, so
its part of the ROM window is a bus nothing drives (every halfword 0xFFFF there). The game code
is one the table lists at 512 bytes, so "Back up the save" reads at that size at once.

slotsave must refuse ("No EEPROM answered at this size.") rather than store the bus as a
verified save; a second "Back up the save" must send nothing ("EEPROM reading stopped after an
earlier failure"). The screens before the keys and after each press are the ones the simulated
console shows for the same ROM with no chip on the cartridge (whose bus reads as the address
there: another pattern of the same undriven bus); the card then holds slotsave.log alone, and
fsck.fat -n finds it clean.

DeSmuME facts relied on besides those of desmume.py and card_copy_test.py: it picks the save kind
by library strings in the ROM and has no EEPROM.
"""
import argparse
import os
import random
import sys
import tempfile

import card_copy_test as copy
from desmume import DESMUME, Display, Emulator, Failure, missing_tools

PROGRAM_PATH = "fat:/slotsave.nds"
ROM_BYTES = 256 * 1024
GAME_CODE = "FADE"  # listed at 512 bytes
TITLE = b"NO EEPROM"
LIBRARY = b"EEPROM_V124"
LOG = "slotsave.log"
SIM_SECONDS = "20"
ACTION_FRAMES = 600  # between the two presses in the simulator's key script
BACK_UP = "a"  # the main menu's first entry, highlighted whenever it shows


def eeprom_rom(rng):
    """A ROM naming the EEPROM library and no other, with a GBA header that passes its checks."""
    rom = bytearray(rng.randbytes(ROM_BYTES).translate(copy.NARROW_RANGE))
    rom[0x1000:0x1000 + len(LIBRARY)] = LIBRARY
    rom[0xA0:0xAC] = TITLE.ljust(12, b"\0")
    rom[0xAC:0xB0] = GAME_CODE.encode()
    rom[0xB0:0xB2] = b"01"
    rom[0xB2] = 0x96
    rom[0xBC] = 0
    rom[0xBD] = (-sum(rom[0xA0:0xBD]) - 0x19) & 0xFF
    return bytes(rom)


def simulated(args, workdir, name, rom_path, keys):
    """Both screens of the simulator: the ROM on a cartridge without a chip, an empty card."""
    card, out = os.path.join(workdir, "sim-card-" + name), os.path.join(workdir, "sim-" + name)
    os.makedirs(card)
    command = [args.sim, "--program", "save", "--path", PROGRAM_PATH, "--rom", rom_path, "--backup", "none",
               "--storage", card, "--keys", keys, "--screens", out, "--max-seconds", SIM_SECONDS]
    result = copy.run(command, "slotcopy-sim")
    if result.returncode != 6 or not os.path.exists(os.path.join(out, "top.png")):
        raise Failure(f"slotcopy-sim failed ({result.returncode}): {result.stderr.decode(errors='replace')}")
    with open(os.path.join(out, "top.txt")) as f:
        return copy.read_expected(out), f.read()


def run_test(args, workdir):
    rom_path = os.path.join(workdir, copy.ROM_NAME)
    with open(rom_path, "wb") as f:
        f.write(eeprom_rom(random.Random("slotsave no EEPROM")))
    menu, _ = simulated(args, workdir, "menu", rom_path, "")
    refused, refused_text = simulated(args, workdir, "refused", rom_path, BACK_UP)
    # A refusal stays until a key brings the menu back; that key does nothing else.
    dismissed, _ = simulated(args, workdir, "dismissed", rom_path, f"{BACK_UP} {ACTION_FRAMES} b")
    stopped, stopped_text = simulated(args, workdir, "stopped", rom_path,
                                      f"{BACK_UP} {ACTION_FRAMES} b 30 {BACK_UP}")
    # The expected screens say what they must, or the comparison below proves nothing.
    for text, line in ((refused_text, "No EEPROM answered at this size."),
                       (stopped_text, "EEPROM reading stopped after")):
        if line not in text:
            raise Failure(f"the simulator's screen lacks {line!r}:\n{text}")

    emulated, card = os.path.join(workdir, "emulator"), os.path.join(workdir, "card")
    os.makedirs(emulated)
    os.makedirs(card)
    options = ["--slot1=R4", f"--slot1-fat-dir={card}", "--load-type=1", f"--gbaslot-rom={rom_path}"]
    image_path = os.path.join(workdir, "card.img")
    with Display() as display, Emulator(display, args.image, emulated, options, args.desmume) as emulator:
        emulator.wait_for_screens(menu, args.timeout, args.keep)
        emulator.press(BACK_UP)
        emulator.wait_for_screens(refused, args.timeout, args.keep)
        emulator.press("b")
        emulator.wait_for_screens(dismissed, args.timeout, args.keep)
        emulator.press(BACK_UP)
        took = emulator.wait_for_screens(stopped, args.timeout, args.keep)
        image = copy.take_card(emulator.pid, image_path, lambda path: LOG in copy.root_names(path))

    try:
        names = copy.root_names(image_path)
        if names != [LOG]:
            raise Failure(f"after two refused backups the card holds {names}, not [{LOG!r}]")
        copy.check_fsck(image_path, image)
    except Failure:
        copy.keep_file(image_path, args.keep)
        raise
    return took


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", required=True, help="slotsave.nds")
    parser.add_argument("--sim", required=True, help="slotcopy-sim, for the expected screens")
    parser.add_argument("--timeout", type=float, default=60, help="seconds to wait for each screen")
    parser.add_argument("--keep", help="directory for the last screenshot or card image on a failure")
    parser.add_argument("--desmume", default=DESMUME)
    args = parser.parse_args()

    missing = missing_tools(args.desmume, "mdir", "fsck.fat")
    if missing:
        print("slotsave no EEPROM: missing " + ", ".join(missing) + " (scripts/deps.sh installs them)", file=sys.stderr)
        return 1
    for path in (args.image, args.sim):
        if not os.path.isfile(path):
            print(f"slotsave no EEPROM: no {path}", file=sys.stderr)
            return 1
    try:
        with tempfile.TemporaryDirectory(prefix="slotsave-no-eeprom-") as workdir:
            took = run_test(args, workdir)
        print(f"EEPROM game with no EEPROM: refused, then nothing sent ({took:.1f} s to the last screen); "
              f"the card holds {LOG} alone")
        return 0
    except Failure as failure:
        print(f"slotsave no EEPROM: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
