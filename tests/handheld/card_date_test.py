#!/usr/bin/env python3
"""Dates on the emulated handheld's card: DeSmuME runs slotcopy with its R4 card and an SRAM
cartridge, the keys copy the save, and once "Done." shows the card is taken out of the emulator
and `mdir` must show save.sav dated by the emulated real-time clock, which DeSmuME sets from the
host's clock: within a few minutes of the test's own start and end. That clock is read by the
ARM7 and handed to the ARM9, which stamps the files it writes; without it they would read
1980-01-01 00:00.

DeSmuME takes the host's local time for its clock; where its build takes UTC instead, that is
accepted too (the test machine's zone is no fact of the program).
"""
import argparse
import datetime
import os
import random
import re
import shutil
import sys
import tempfile

from card_copy_test import (EMULATOR_SAVE, KINDS, check_fsck, keep_file, make_rom, make_save, run,
                            simulated_screens, take_card)
from desmume import DESMUME, Display, Emulator, Failure, missing_tools

# An entry of mdir's listing: name, extension, size, date and time (mtools' default format).
ENTRY = re.compile(r"^save\s+sav\s+\d+\s+(\d{4})-(\d\d)-(\d\d)\s+(\d+):(\d\d)", re.IGNORECASE | re.MULTILINE)
SLACK = datetime.timedelta(minutes=3)


def save_date(image_path):
    listing = run(["mdir", "-i", image_path, "::"], "mdir").stdout.decode(errors="replace")
    match = ENTRY.search(listing)
    if not match:
        raise Failure("mdir shows no save.sav with a date:\n" + listing)
    return datetime.datetime(*(int(g) for g in match.groups()))


def dated_copy(args, workdir):
    kind = "sram"
    rng = random.Random("slotcopy card date")
    cartridge = os.path.join(workdir, "cartridge")
    os.makedirs(cartridge)
    rom_path = os.path.join(cartridge, "game.gba")
    save_path = os.path.join(cartridge, "save.bin")
    save = make_save(kind, rng)
    with open(rom_path, "wb") as f:
        f.write(make_rom(kind, rng))
    with open(save_path, "wb") as f:
        f.write(save)
    sim_args = argparse.Namespace(sim=args.sim, kind=kind)
    keys = KINDS[kind]["keys"]
    menu = simulated_screens(sim_args, rom_path, save_path, [], os.path.join(workdir, "sim-menu"),
                             os.path.join(workdir, "sim-card-menu"))
    done = simulated_screens(sim_args, rom_path, save_path, keys, os.path.join(workdir, "sim-done"),
                             os.path.join(workdir, "sim-card"))

    emulated = os.path.join(workdir, "emulator")
    card = os.path.join(workdir, "card")
    os.makedirs(emulated)
    os.makedirs(card)
    shutil.copy(save_path, os.path.join(emulated, EMULATOR_SAVE))
    options = ["--slot1=R4", f"--slot1-fat-dir={card}", "--load-type=1", f"--gbaslot-rom={rom_path}"]
    started = datetime.datetime.now()
    started_utc = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
    with Display() as display:
        with Emulator(display, args.image, emulated, options, args.desmume) as emulator:
            emulator.wait_for_screens(menu, args.timeout, args.keep)
            for key in keys:
                emulator.press(key, hold=0.5)
            emulator.wait_for_screens(done, args.timeout, args.keep)
            image_path = os.path.join(workdir, "card.img")
            image = take_card(emulator.pid, image_path)
    ended = datetime.datetime.now()
    ended_utc = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)

    try:
        dated = save_date(image_path)
        within = [started - SLACK <= dated <= ended + SLACK, started_utc - SLACK <= dated <= ended_utc + SLACK]
        if not any(within):
            raise Failure(f"save.sav is dated {dated:%Y-%m-%d %H:%M}, not the emulated clock's time "
                          f"({started:%Y-%m-%d %H:%M} to {ended:%H:%M} local)")
        check_fsck(image_path, image)
    except Failure:
        keep_file(image_path, args.keep)
        raise
    return dated


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", required=True, help="the .nds image to run")
    parser.add_argument("--sim", required=True, help="slotcopy-sim, for the expected screens")
    parser.add_argument("--timeout", type=float, default=60, help="seconds to wait for each screen")
    parser.add_argument("--keep", help="directory for the last screenshot or the card image on a failure")
    parser.add_argument("--desmume", default=DESMUME)
    args = parser.parse_args()

    missing = missing_tools(args.desmume, "mdir", "fsck.fat")
    if missing:
        print("card date test: missing " + ", ".join(missing) + " (scripts/deps.sh installs them)", file=sys.stderr)
        return 1
    try:
        with tempfile.TemporaryDirectory(prefix="card-date-test-") as workdir:
            dated = dated_copy(args, workdir)
        print(f"save.sav on the card is dated {dated:%Y-%m-%d %H:%M}, the emulated clock's time")
        return 0
    except Failure as failure:
        print(f"card date test: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
