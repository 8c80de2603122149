#!/usr/bin/env python3
"""An owner's session with slotsave on the emulated handheld, end to end, over two cartridges and
one card: DeSmuME runs slotsave.nds with its R4 card, the keys pick the menu's entries, and the
card and the cartridges are checked from outside the program.

1. A 128 KiB flash game (DeSmuME's Macronix chip), the card empty: "Back up the save", then
   "Copy the game". The card then holds CODE.sav equal to the chip, CODE.gba equal to the ROM file
   (its real size, found on a bus that reads 0xFFFF past the ROM's end), and slotsave.log; nothing
   wrote the chip, so DeSmuME's save file for the cartridge is byte for byte what it was.
2. A 64 KiB flash game of another code (DeSmuME's Panasonic chip), the card from step 1 with the
   new game's CODE.sav added, which differs from its chip at every byte: "Restore CODE.sav" and A
   at the question. The cartridge (DeSmuME's save file) then equals that CODE.sav, CODE-2.sav on
   the card equals the chip's old save, the first game's files are untouched, and slotsave.log
   keeps step 1's lines with more after them.
Each step's screens, before the keys and after each action, are the ones the simulated console
shows for the same cartridge, card and keys (slotcopy-sim --program save), and fsck.fat -n finds
the card clean after each.

DeSmuME facts relied on besides those of desmume.py, card_copy_test.py and restore_card_test.py:
its flash program and erase commands reach the host save file, which is only checked where the
program must have written the chip or must not have; a card made from a directory with files
needs the repair program_dir_test.repair_card makes while the ARM9 is held at its entry.
"""
import argparse
import os
import random
import sys
import tempfile

import card_copy_test as copy
from desmume import DESMUME, Display, Emulator, Failure, missing_tools
from gdb_remote import GdbError, GdbRemote
from program_dir_test import free_port, repair_card
from restore_card_test import card_file, menu_address

PROGRAM_PATH = "fat:/slotsave.nds"
LOG = "slotsave.log"
ROM_BYTES = 256 * 1024
CONFIRM_AFTER_FRAMES = 120
SIM_SECONDS = "20"  # more than enough: back at its menu once the keys are over, the run ends
ACTION_FRAMES = 600  # between actions in the simulator's key script: each one is over by then

# The two cartridges: the simulator's chip for DeSmuME's, the game code, the title.
BACKED_UP = {"kind": "flash128k", "sim": "flash128k-macronix", "code": "JRNA", "title": b"JOURNEY A"}
RESTORED = {"kind": "flash64k", "sim": "flash64k", "code": "JRNB", "title": b"JOURNEY B"}

# The main menu's entries from the first, highlighted at the start and after a backup (the
# highlight stays on the entry that ran).
BACK_UP = ["a"]
COPY_GAME = ["down", "a"]
RESTORE = ["down", "down", "a"]


def cartridge_rom(cartridge, rng):
    """A ROM of ROM_BYTES naming the cartridge's save library only, with a GBA header that passes
    its checks: title, game code, maker, the fixed byte and the complement."""
    rom = bytearray(copy.make_rom(cartridge["kind"], rng))
    assert len(rom) == ROM_BYTES
    rom[0xA0:0xAC] = cartridge["title"].ljust(12, b"\0")
    rom[0xAC:0xB0] = cartridge["code"].encode()
    rom[0xB0:0xB2] = b"01"
    rom[0xB2] = 0x96
    rom[0xBC] = 0
    rom[0xBD] = (-sum(rom[0xA0:0xBD]) - 0x19) & 0xFF
    return bytes(rom)


def make_cartridge(workdir, name, cartridge, rng):
    """The ROM file and the chip's contents, each in WORKDIR/NAME; (rom path, save path, save)."""
    folder = os.path.join(workdir, name)
    os.makedirs(folder)
    rom_path, save_path = os.path.join(folder, copy.ROM_NAME), os.path.join(folder, "chip.sav")
    save = copy.make_save(cartridge["kind"], rng)
    write(rom_path, cartridge_rom(cartridge, rng))
    write(save_path, save)
    return rom_path, save_path, save


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def script(*actions, confirm=False):
    """The simulator's key script for the menu ACTIONS in turn, and A at the question."""
    steps = [" ".join(keys) for keys in actions]
    if confirm:
        steps.append(f"{CONFIRM_AFTER_FRAMES} a")
    return f" {ACTION_FRAMES} ".join(steps)


def simulated(args, workdir, name, cartridge, rom_path, save_path, files, keys):
    """Both screens of the simulator with the cartridge, a card holding FILES (name: bytes) and the
    key script KEYS."""
    card, out = os.path.join(workdir, "sim-card-" + name), os.path.join(workdir, "sim-" + name)
    os.makedirs(card)
    for file_name, data in files.items():
        write(os.path.join(card, file_name), data)
    command = [args.sim, "--program", "save", "--path", PROGRAM_PATH, "--rom", rom_path,
               "--backup", f"{cartridge['sim']}:{save_path}", "--storage", card, "--keys", keys,
               "--screens", out, "--max-seconds", SIM_SECONDS]
    result = copy.run(command, "slotcopy-sim")
    # 6: the run ended with slotsave waiting in its menu once the script was over.
    if result.returncode != 6 or not os.path.exists(os.path.join(out, "top.png")):
        raise Failure(f"slotcopy-sim failed ({result.returncode}): {result.stderr.decode(errors='replace')}")
    return copy.read_expected(out)


def card_files(image_path, workdir):
    """Every file at the card's root by its lower-case name."""
    return {name: card_file(image_path, name, workdir) for name in copy.root_names(image_path)}


def check_taken_card(image_path, image, check, keep):
    try:
        check()
        copy.check_fsck(image_path, image)
    except Failure:
        copy.keep_file(image_path, keep)
        raise


def back_up_and_copy(args, workdir, rng):
    """Step 1; the card's files afterwards, by their names."""
    cartridge = BACKED_UP
    rom_path, save_path, save = make_cartridge(workdir, "cartridge-a", cartridge, rng)
    rom = read(rom_path)
    sim = lambda name, keys: simulated(args, workdir, "a-" + name, cartridge, rom_path, save_path, {}, keys)
    menu = sim("menu", "")
    backed_up = sim("backed-up", script(BACK_UP))
    copied = sim("copied", script(BACK_UP, COPY_GAME))

    emulated, card = os.path.join(workdir, "emulator-a"), os.path.join(workdir, "card-a")
    os.makedirs(emulated)
    os.makedirs(card)
    write(os.path.join(emulated, copy.EMULATOR_SAVE), save)
    options = ["--slot1=R4", f"--slot1-fat-dir={card}", "--load-type=1", f"--gbaslot-rom={rom_path}"]
    sav, gba = (cartridge["code"] + ext for ext in (".sav", ".gba"))
    image_path = os.path.join(workdir, "card-a.img")
    with Display() as display, Emulator(display, args.image, emulated, options, args.desmume) as emulator:
        emulator.wait_for_screens(menu, args.timeout, args.keep)
        for key in BACK_UP:
            emulator.press(key)
        emulator.wait_for_screens(backed_up, args.timeout, args.keep)
        for key in COPY_GAME:
            emulator.press(key)
        took = emulator.wait_for_screens(copied, args.timeout, args.keep)
        image = copy.take_card(emulator.pid, image_path, lambda path: gba.lower() in copy.root_names(path))

    files = {}

    def check():
        names = copy.root_names(image_path)
        wanted = sorted(n.lower() for n in (sav, gba, LOG))
        if names != wanted:
            raise Failure(f"after the backup and the copy the card holds {names}, not {wanted}")
        found = card_files(image_path, workdir)
        files.update({name: found[name.lower()] for name in (sav, gba, LOG)})
        if files[sav] != save:
            raise Failure(f"{sav} ({len(files[sav])} bytes) is not the 128 KiB chip's save")
        if files[gba] != rom:
            raise Failure(f"{gba} ({len(files[gba])} bytes) is not the {len(rom)}-byte ROM")
        if not files[LOG]:
            raise Failure(f"{LOG} is empty after two actions")

    check_taken_card(image_path, image, check, args.keep)
    if read(os.path.join(emulated, copy.EMULATOR_SAVE)) != save:
        raise Failure("backing up and copying the game changed the 128 KiB cartridge's save file")
    return files, took


def restore(args, workdir, rng, before):
    """Step 2 on a card holding BEFORE (step 1's files) and the new game's CODE.sav."""
    cartridge = RESTORED
    rom_path, save_path, old = make_cartridge(workdir, "cartridge-b", cartridge, rng)
    new = bytes(b ^ 0x5A for b in old)  # differs everywhere, and never erased
    sav, backup = cartridge["code"] + ".sav", cartridge["code"] + "-2.sav"
    files = dict(before, **{sav: new})
    sim = lambda name, keys: simulated(args, workdir, "b-" + name, cartridge, rom_path, save_path, files, keys)
    menu = sim("menu", "")
    question = sim("question", script(RESTORE))
    done = sim("restored", script(RESTORE, confirm=True))

    emulated, card = os.path.join(workdir, "emulator-b"), os.path.join(workdir, "card-b")
    os.makedirs(emulated)
    os.makedirs(card)
    write(os.path.join(emulated, copy.EMULATOR_SAVE), old)
    for name, data in files.items():
        write(os.path.join(card, name), data)
    port = free_port()
    options = ["--slot1=R4", f"--slot1-fat-dir={card}", "--load-type=1", f"--gbaslot-rom={rom_path}",
               f"--arm9gdb={port}"]
    image_path = os.path.join(workdir, "card-b.img")
    with Display() as display, Emulator(display, args.image, emulated, options, args.desmume) as emulator:
        gdb = GdbRemote(port)
        try:
            repair_card(emulator.pid, workdir)  # DeSmuME's own faults in the card it built
            # The menu's loop, entered before the keys and again when the restore is over.
            gdb.set_breakpoint(menu_address(args.elf, args.nm))
            gdb.resume()
            if gdb.receive(args.timeout) is None:
                raise Failure(f"slotsave did not reach its menu within {args.timeout:.0f} s")
            gdb.resume()
            emulator.wait_for_screens(menu, args.timeout, args.keep)
            for key in RESTORE:
                emulator.press(key)
            emulator.wait_for_screens(question, args.timeout, args.keep)
            emulator.press("a")
            if gdb.receive(args.timeout) is None:
                raise Failure(f"slotsave did not come back to its menu within {args.timeout:.0f} s")
            gdb.resume()
            # DeSmuME draws no frame while the stub holds the ARM9: the last lines show now.
            took = emulator.wait_for_screens(done, args.timeout, args.keep)
        finally:
            gdb.close()
        image = copy.take_card(emulator.pid, image_path, lambda path: backup.lower() in copy.root_names(path))

    def check():
        names = copy.root_names(image_path)
        wanted = sorted(n.lower() for n in list(files) + [backup])
        if names != wanted:
            raise Failure(f"after the restore the card holds {names}, not {wanted}")
        after = card_files(image_path, workdir)
        for name, data in files.items():
            if name != LOG and after[name.lower()] != data:
                raise Failure(f"{name} on the card changed")
        if after[backup.lower()] != old:
            raise Failure(f"{backup} is not the 64 KiB cartridge's old save")
        log = after[LOG.lower()]
        if not log.startswith(files[LOG]) or len(log) == len(files[LOG]):
            raise Failure(f"{LOG} lost step 1's lines or gained none for the restore")

    check_taken_card(image_path, image, check, args.keep)
    now = read(os.path.join(emulated, copy.EMULATOR_SAVE))
    if now != new:
        wrong = sum(1 for a, b in zip(now, new) if a != b)
        raise Failure(f"the 64 KiB cartridge holds {len(now)} bytes, {wrong} of them not {sav}'s")
    return took


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", required=True, help="slotsave.nds")
    parser.add_argument("--elf", required=True, help="its ARM9 program's ELF, for the menu's address")
    parser.add_argument("--nm", default="arm-none-eabi-nm")
    parser.add_argument("--sim", required=True, help="slotcopy-sim, for the expected screens")
    parser.add_argument("--timeout", type=float, default=60, help="seconds to wait for each screen")
    parser.add_argument("--keep", help="directory for the last screenshot or card image on a failure")
    parser.add_argument("--desmume", default=DESMUME)
    args = parser.parse_args()

    missing = missing_tools(args.desmume, "mcopy", "mdir", "fsck.fat", args.nm)
    if missing:
        print("slotsave journey: missing " + ", ".join(missing) + " (scripts/deps.sh installs them)", file=sys.stderr)
        return 1
    for path in (args.image, args.elf, args.sim):
        if not os.path.isfile(path):
            print(f"slotsave journey: no {path}", file=sys.stderr)
            return 1
    try:
        rng = random.Random("slotsave journey")
        with tempfile.TemporaryDirectory(prefix="slotsave-journey-") as workdir:
            files, copy_took = back_up_and_copy(args, workdir, rng)
            restore_took = restore(args, workdir, rng, files)
        print(f"128 KiB flash backed up and its game copied ({copy_took:.1f} s to the last screen), "
              f"64 KiB flash restored ({restore_took:.1f} s): the card and both cartridges as expected")
        return 0
    except (Failure, GdbError) as failure:
        print(f"slotsave journey: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
