#!/usr/bin/env python3
"""Restores a save onto the emulated handheld's GBA cartridge, end to end: DeSmuME runs
slotsave.nds with its R4 card holding CODE.sav (the cartridge's game code) that differs from the
cartridge's save at every byte, the keys pick "Restore CODE.sav" and confirm, and the cartridge
and the card are then checked from outside the program.

Checked for one kind (--kind sram, flash64k or flash128k):
- the screens before the keys, at the question, and at the end are the ones the simulated
  console shows for the same cartridge and keys (slotcopy-sim --program save);
- flash: the emulator's save file for the cartridge (what DeSmuME keeps of the chip) now equals
  CODE.sav, and CODE-2.sav on the card equals the cartridge's old save;
- SRAM: DeSmuME's SRAM ignores writes, so the program's test write does not take: the ROM names
  SRAM and the chip disagrees, so the program knows no kind and does nothing, as the simulator
  does for a window that ignores writes (a cartridge with no save chip): the cartridge's save is
  unchanged and the card holds no backup; the message stays until B brings the menu back;
- the same through the ARM9's SRAM window, read through DeSmuME's gdb stub once the program is
  back at its menu (for 128 KiB flash, each bank after a bank select sent through the stub);
- CODE.sav on the card is unchanged, only slotsave.log is new beside it, and fsck.fat -n finds it
  clean (the
  faults DeSmuME builds into a card made from a directory with files are repaired first, while
  the ARM9 waits at its entry).

DeSmuME's 64 KiB flash answers as Panasonic's chip and its 128 KiB flash as Macronix's: the
simulated cartridges are those. Neither is ever busy there, so time-outs, status reads and the
faults are the simulator's alone (tests/restore_test.cpp).
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile

import card_copy_test as copy
from desmume import DESMUME, Display, Emulator, Failure, missing_tools
from gdb_remote import GdbRemote
from program_dir_test import free_port, repair_card

KINDS = {
    # DeSmuME's kind and the simulator's cartridge for the same screens.
    "sram": {"sim": "none"},
    "flash64k": {"sim": "flash64k"},
    "flash128k": {"sim": "flash128k-macronix"},
}
# "Restore CODE.sav", the main menu's third entry.
KEYS = ["down", "down", "a"]
GAME_CODE = "RSTR"
SAVE_NAME = GAME_CODE + ".sav"
BACKUP_NAME = GAME_CODE + "-2.sav"
CONFIRM_AFTER_FRAMES = 120
# The menu's loop: entered once before the keys and again when the restore is over.
MENU_SYMBOL = "_ZN4Menu3runEv"
SRAM_WINDOW = 0x0A000000
BANK = 64 * 1024


def window(gdb):
    """The SRAM window as the stopped ARM9 reads it."""
    return gdb.read_memory(SRAM_WINDOW, BANK)


def menu_address(elf, nm):
    result = subprocess.run([nm, "--defined-only", elf], capture_output=True, check=False)
    for line in result.stdout.decode().splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[2] == MENU_SYMBOL:
            return int(fields[0], 16) & ~1
    raise Failure(f"no {MENU_SYMBOL} in {elf}")


def with_header(rom):
    """The ROM with a GBA header that passes its checks: title, game code, the fixed byte and
    the complement."""
    rom = bytearray(rom)
    rom[0xA0:0xAC] = b"RESTORETEST\0"
    rom[0xAC:0xB0] = GAME_CODE.encode()
    rom[0xB0:0xB2] = b"01"
    rom[0xB2] = 0x96
    rom[0xBC] = 0
    rom[0xBD] = (-sum(rom[0xA0:0xBD]) - 0x19) & 0xFF
    return bytes(rom)


def select_bank(gdb, bank):
    """The flash bank-select command, one byte store at a time through the stub."""
    for offset, value in ((0x5555, 0xAA), (0x2AAA, 0x55), (0x5555, 0xB0), (0x0000, bank)):
        gdb.write_memory(SRAM_WINDOW + offset, bytes([value]))


def cartridge_as_seen(gdb, kind, size):
    """The cartridge's memory read through the stub once the program is stopped: the window,
    and for 128 KiB flash each bank after a bank select sent through the stub."""
    if kind != "flash128k":
        return window(gdb)[:size]
    banks = []
    for bank in (0, 1):
        select_bank(gdb, bank)
        banks.append(window(gdb))
    return b"".join(banks)


def simulated_screens(args, rom_path, old_path, new, keys, out, card, confirm):
    """Both screens of the simulator after KEYS, and A once the question shows when CONFIRM."""
    os.makedirs(card, exist_ok=True)
    with open(os.path.join(card, SAVE_NAME), "wb") as f:
        f.write(new)
    backup = KINDS[args.kind]["sim"]
    if backup != "none":
        backup += ":" + old_path
    script = " ".join(keys) + (f" {CONFIRM_AFTER_FRAMES} a" if confirm else "")
    command = [args.sim, "--program", "save", "--path", "fat:/slotsave.nds", "--rom", rom_path,
               "--backup", backup, "--storage", card, "--keys", script, "--screens", out,
               "--max-seconds", "10"]
    result = copy.run(command, "slotcopy-sim")
    # 6: the run ended with slotsave waiting for a key once the script was over.
    if result.returncode != 6 or not os.path.exists(os.path.join(out, "top.png")):
        raise Failure(f"slotcopy-sim failed ({result.returncode}): {result.stderr.decode(errors='replace')}")
    return copy.read_expected(out)


def card_file(image_path, name, workdir):
    out = os.path.join(workdir, "from-card-" + name)
    result = copy.run(["mcopy", "-n", "-o", "-i", image_path, "::" + name, out], "mcopy")
    if result.returncode != 0:
        raise Failure(f"mcopy could not read {name}: {result.stderr.decode(errors='replace')}")
    with open(out, "rb") as f:
        return f.read()


def restore_on_emulator(args, workdir):
    rng = random.Random(f"slotrestore {args.kind}")
    cartridge = os.path.join(workdir, "cartridge")
    os.makedirs(cartridge)
    rom_path = os.path.join(cartridge, copy.ROM_NAME)
    old_path = os.path.join(cartridge, "old.sav")
    old = copy.make_save(args.kind, rng)
    new = bytes(b ^ 0x5A for b in old)  # differs everywhere, and never erased
    with open(rom_path, "wb") as f:
        f.write(with_header(copy.make_rom(args.kind, rng)))
    with open(old_path, "wb") as f:
        f.write(old)

    keys = KEYS
    restored = args.kind != "sram"
    sim = lambda name, keys, confirm: simulated_screens(args, rom_path, old_path, new, keys,
                                                        os.path.join(workdir, "sim-" + name),
                                                        os.path.join(workdir, "sim-card-" + name), confirm)
    menu = sim("menu", [], False)
    question = sim("question", keys, False)
    # A refusal stays on the screen until a key: B then brings the menu back.
    held = None if restored else sim("held", keys, False)
    done = sim("done", keys, True) if restored else sim("done", keys + ["60", "b"], False)

    emulated = os.path.join(workdir, "emulator")
    card = os.path.join(workdir, "card")
    os.makedirs(emulated)
    os.makedirs(card)
    with open(os.path.join(emulated, copy.EMULATOR_SAVE), "wb") as f:
        f.write(old)
    with open(os.path.join(card, SAVE_NAME), "wb") as f:
        f.write(new)
    port = free_port()
    options = ["--slot1=R4", f"--slot1-fat-dir={card}", "--load-type=1", f"--gbaslot-rom={rom_path}",
               f"--arm9gdb={port}"]
    with Display() as display:
        with Emulator(display, args.image, emulated, options, args.desmume) as emulator:
            gdb = GdbRemote(port)
            try:
                repair_card(emulator.pid, workdir)  # DeSmuME's own faults in the card it built
                # The ARM9 answers the stub only at a breakpoint: the menu's loop, entered once
                # before the keys and again when the restore is over.
                gdb.set_breakpoint(menu_address(args.elf, args.nm))
                gdb.resume()
                if gdb.receive(args.timeout) is None:
                    raise Failure(f"the program did not reach its menu within {args.timeout:.0f} s")
                gdb.resume()
                emulator.wait_for_screens(menu, args.timeout, args.keep)
                for key in keys:
                    emulator.press(key)
                if restored:
                    emulator.wait_for_screens(question, args.timeout, args.keep)
                    emulator.press("a")
                else:
                    emulator.wait_for_screens(held, args.timeout, args.keep)
                    emulator.press("b")
                if gdb.receive(args.timeout) is None:
                    raise Failure(f"the program did not come back to its menu within {args.timeout:.0f} s")
                seen = cartridge_as_seen(gdb, args.kind, len(old))
                gdb.resume()
                # DeSmuME draws no frame while the stub holds the ARM9: the last lines show now.
                took = emulator.wait_for_screens(done, args.timeout, args.keep)
            finally:
                gdb.close()
            image_path = os.path.join(workdir, "card.img")
            image = copy.take_card(emulator.pid, image_path,
                                   lambda path: "slotsave.log" in copy.root_names(path))

    def check_card():
        names = copy.root_names(image_path)
        expected_names = sorted(n.lower() for n in ([BACKUP_NAME, SAVE_NAME, "slotsave.log"] if restored
                                                    else [SAVE_NAME, "slotsave.log"]))
        if names != expected_names:
            raise Failure(f"the card holds {names}, not {expected_names}")
        if card_file(image_path, SAVE_NAME, workdir) != new:
            raise Failure(f"{SAVE_NAME} on the card changed")
        if restored and card_file(image_path, BACKUP_NAME, workdir) != old:
            raise Failure(f"{BACKUP_NAME} is not the cartridge's old save")

    try:
        check_card()
        copy.check_fsck(image_path, image)
    except Failure:
        copy.keep_file(image_path, args.keep)
        raise
    with open(os.path.join(emulated, copy.EMULATOR_SAVE), "rb") as f:
        now = f.read()
    wanted = new if restored else old
    if seen != wanted:
        wrong = sum(1 for a, b in zip(seen, wanted) if a != b)
        raise Failure(f"through the gdb stub the cartridge reads {wrong} bytes unlike the "
                      f"{'restored' if restored else 'old'} save")
    if now != wanted:
        wrong = sum(1 for a, b in zip(now, wanted) if a != b)
        raise Failure(f"the cartridge holds {len(now)} bytes, {wrong} of them not the "
                      f"{'restored' if restored else 'old'} save's")
    return took


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", required=True, help="slotsave.nds")
    parser.add_argument("--elf", required=True, help="its ARM9 program's ELF, for the menu's address")
    parser.add_argument("--nm", default="arm-none-eabi-nm")
    parser.add_argument("--sim", required=True, help="slotcopy-sim, for the expected screens")
    parser.add_argument("--kind", required=True, choices=sorted(KINDS))
    parser.add_argument("--timeout", type=float, default=60, help="seconds to wait for each screen")
    parser.add_argument("--keep", help="directory for the last screenshot or card image on a failure")
    parser.add_argument("--desmume", default=DESMUME)
    args = parser.parse_args()

    missing = missing_tools(args.desmume, "mcopy", "mdir", "fsck.fat", args.nm)
    if missing:
        print("restore test: missing " + ", ".join(missing) + " (scripts/deps.sh installs them)", file=sys.stderr)
        return 1
    for path in (args.image, args.sim):
        if not os.path.isfile(path):
            print(f"restore test: no {path}", file=sys.stderr)
            return 1
    try:
        with tempfile.TemporaryDirectory(prefix="restore-test-") as workdir:
            took = restore_on_emulator(args, workdir)
        print(f"{args.kind}: the cartridge and the card are as expected; the end screen after {took:.1f} s")
        return 0
    except Failure as failure:
        print(f"restore test, {args.kind}: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
