#!/usr/bin/env python3
"""Copies a GBA cartridge's save on the emulated handheld, end to end: DeSmuME runs the image
with its R4 card over an empty directory and a cartridge in the GBA slot, the keys pick the
kind and start the copy, and once the top screen says "Done." the card is taken out of the
emulator and save.sav on it must hold exactly what the cartridge holds.

Checked for one kind (--kind sram, flash64k or flash128k):
- both screens, before the keys and at the end, are the ones the simulated console shows for
  the same cartridge and keys (slotcopy-sim, --sim);
- save.sav, read from the card with mcopy, equals the cartridge's save byte for byte, and
  nothing else is left on the card;
- fsck.fat -n finds the card clean;
- the cartridge's save file is unchanged.

DeSmuME facts relied on besides those of desmume.py: it looks for the cartridge's save as
"<last four characters of the ROM path>.sav" in its current directory, and picks the kind by
the library string in the ROM ("SRAM_", "FLASH1M_" for 128 KiB flash, "FLASH" for 64 KiB).
Its SRAM does not mirror: past the save file's end it reads 0xFF, so the 64 KiB the program
reads from a 32 KiB SRAM are the save and then 32 KiB of 0xFF. The card is a FAT32 volume in
the emulator's memory, written to by the program and never to the directory; it is found in
/proc/PID/mem by its boot sector.
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

from desmume import DESMUME, Display, Emulator, Failure, missing_tools, read_expected, stopped

BANK = 64 * 1024
SRAM = 32 * 1024
ERASED = 0xFF
ROM_BYTES = 256 * 1024

# What each kind puts in the cartridge, and the keys that pick it in the menu.
KINDS = {
    "sram": {"library": b"SRAM_V113", "save": SRAM, "keys": ["a"]},
    "flash64k": {"library": b"FLASH_V126", "save": BANK, "keys": ["down", "a"]},
    "flash128k": {"library": b"FLASH1M_V103", "save": 2 * BANK, "keys": ["down", "down", "a"]},
}
ROM_NAME = "game.gba"
EMULATOR_SAVE = ROM_NAME[-4:] + ".sav"

# The boot sector of a FAT32 volume: type string at 0x52, signature at 510; label at 0x47, the
# backup boot sector's number at 0x32.
FAT32_TYPE = b"FAT32   "
TYPE_AT, LABEL_AT, BACKUP_AT = 0x52, 0x47, 0x32
SECTOR = 512


def make_save(kind, rng):
    """A save in which no byte equals its neighbour or the erased value, and in which the
    second flash bank differs from the first at every offset: a byte copied from the wrong
    place, the wrong bank or from nothing shows."""
    size = KINDS[kind]["save"]
    data = bytearray(size)
    previous = ERASED
    for i in range(size):
        other_bank = data[i - BANK] if i >= BANK else ERASED
        value = previous
        while value in (previous, other_bank, ERASED):
            value = rng.randrange(256)
        data[i] = previous = value
    return bytes(data)


NARROW_RANGE = bytes(0x80 | (b & 0x3F) for b in range(256))  # any byte to one of 0x80-0xBF


def make_rom(kind, rng):
    """A ROM carrying the kind's library string and no other: bytes from a narrow range that
    spells none of them."""
    rom = bytearray(rng.randbytes(ROM_BYTES).translate(NARROW_RANGE))
    library = KINDS[kind]["library"]
    rom[0x1000:0x1000 + len(library)] = library
    return bytes(rom)



def setup_run(workdir, kind, rng):
    """A cartridge of KIND for one emulator run: the ROM file, the emulator's folder holding the
    cartridge's save where DeSmuME looks for it, and an empty folder for the card.
    Returns (rom path, emulator folder, card folder, save)."""
    cartridge, emulated, card = (os.path.join(workdir, name) for name in ("cartridge", "emulator", "card"))
    for folder in (cartridge, emulated, card):
        os.makedirs(folder)
    rom_path = os.path.join(cartridge, ROM_NAME)
    save = make_save(kind, rng)
    with open(rom_path, "wb") as f:
        f.write(make_rom(kind, rng))
    with open(os.path.join(emulated, EMULATOR_SAVE), "wb") as f:
        f.write(save)
    return rom_path, emulated, card, save

def expected_copy(kind, save):
    """What save.sav must hold: the save, and for SRAM then what DeSmuME reads past its end."""
    return save + bytes([ERASED]) * (BANK - len(save)) if kind == "sram" else save


def run(command, what, **kwargs):
    try:
        return subprocess.run(command, capture_output=True, timeout=120, **kwargs)
    except subprocess.TimeoutExpired:
        raise Failure(f"{what} did not finish within 120 s")


def simulated_screens(args, rom, save, keys, out, card):
    """Both screens of slotcopy-sim for the same cartridge after KEYS (none: the menu)."""
    os.makedirs(card, exist_ok=True)
    command = [args.sim, "--rom", rom, "--backup", f"{args.kind}:{save}", "--storage", card,
               "--keys", " ".join(keys), "--screens", out]
    if not keys:
        command += ["--max-seconds", "1"]  # the menu waits for keys until the time is up
    result = run(command, "slotcopy-sim")
    if result.returncode not in (0, 3) or not os.path.exists(os.path.join(out, "top.png")):
        raise Failure(f"slotcopy-sim failed ({result.returncode}): {result.stderr.decode(errors='replace')}")
    return read_expected(out)


def _card_mappings(pid):
    """The emulator's large anonymous read-write mappings, where the card may be: (low, high)."""
    with open(f"/proc/{pid}/maps") as maps:
        for line in maps:
            fields = line.split()
            low, high = (int(a, 16) for a in fields[0].split("-"))
            named = len(fields) > 5 and fields[5] != "[heap]"
            if fields[1].startswith("rw") and not named and high - low >= (1 << 20):
                yield low, high


def _volume_at(data, start):
    """The volume whose FAT32 boot sector starts at START in DATA, if it fits there, else None."""
    if data[start + TYPE_AT:start + TYPE_AT + len(FAT32_TYPE)] != FAT32_TYPE:
        return None
    if data[start + 510:start + 512] != b"\x55\xaa":
        return None
    sector_bytes = struct.unpack_from("<H", data, start + 11)[0]
    size = sector_bytes * struct.unpack_from("<I", data, start + 32)[0]
    return size if sector_bytes == SECTOR and size > 0 else None


MAPPING_HEAD = 4096  # bytes at the start of a mapping where an allocation's header may sit


def card_volumes(pid, quick=False):
    """Volumes in the emulator's memory that may be the card, with their addresses there: each
    FAT32 boot sector, in a large anonymous read-write mapping, whose volume fits in that
    mapping (the first in a mapping only: a backup boot sector follows it).

    QUICK looks only just past the start of each mapping. DeSmuME allocates the card in one
    piece, so its boot sector sits right after the allocation's header there; the whole search
    reads about a gigabyte, so callers try the quick one first and fall back to it."""
    found = []
    with open(f"/proc/{pid}/mem", "rb", 0) as mem:
        for low, high in _card_mappings(pid):
            try:
                mem.seek(low)
                data = mem.read(min(MAPPING_HEAD + SECTOR, high - low) if quick else high - low)
            except OSError:
                continue
            starts = range(0, MAPPING_HEAD, 16) if quick else (
                at - TYPE_AT for at in _find_all(data, FAT32_TYPE) if at >= TYPE_AT)
            for start in starts:
                size = _volume_at(data, start)
                if size is None or start + size > high - low:
                    continue
                if quick:
                    mem.seek(low + start)
                    found.append((low + start, mem.read(size)))
                else:
                    found.append((low + start, data[start:start + size]))
                break
    return found


def _find_all(data, needle):
    at = data.find(needle)
    while at >= 0:
        yield at
        at = data.find(needle, at + 1)


def card_images(pid, quick=False):
    return [image for _, image in card_volumes(pid, quick)]


def root_names(image_path):
    listing = run(["mdir", "-b", "-i", image_path, "::"], "mdir")
    return sorted(os.path.basename(n).lower() for n in listing.stdout.decode().split())


def take_card(pid, image_path, written=None):
    """The card, written to IMAGE_PATH. With a card directory that is not empty DeSmuME may
    leave a copy of the volume as it built it in its heap; the card is then the one the
    program wrote on: where `written(image_path)` holds, by default save.sav at the root. The
    emulator is stopped while its memory is read."""
    with stopped(pid):
        return _take_card(pid, image_path, written or (lambda path: "save.sav" in root_names(path)))


def _take_card(pid, image_path, written):
    # The quick search first, and only a card it finds that the program wrote on.
    quick = [image for image in card_images(pid, quick=True) if _written_image(image, image_path, written)]
    if len(quick) == 1:
        with open(image_path, "wb") as f:
            f.write(quick[0])
        return quick[0]
    images = card_images(pid)
    if not images:
        raise Failure("no FAT32 card image in the emulator's memory")
    candidates = []
    for image in images:
        with open(image_path, "wb") as f:
            f.write(image)
        if len(images) == 1 or written(image_path):
            candidates.append(image)
    if len(candidates) != 1:
        raise Failure(f"{len(images)} FAT32 volumes in the emulator's memory, {len(candidates)} the program wrote")
    with open(image_path, "wb") as f:
        f.write(candidates[0])
    return candidates[0]


def _written_image(image, image_path, written):
    with open(image_path, "wb") as f:
        f.write(image)
    return written(image_path)


def check_written_card(image_path, image, check_contents, emulated, save, keep):
    """The card's contents (check_contents()) and fsck.fat, keeping the image on a failure;
    then the cartridge's own save, which the copy must leave as it was."""
    try:
        check_contents()
        check_fsck(image_path, image)
    except Failure:
        keep_file(image_path, keep)
        raise
    with open(os.path.join(emulated, EMULATOR_SAVE), "rb") as f:
        if f.read() != save:
            raise Failure("the cartridge's save changed")


def check_card(image_path, kind, expected, keep):
    names = root_names(image_path)
    if names != ["save.sav"]:
        raise Failure(f"the card holds {names or 'nothing'}, not just save.sav")
    copied = os.path.join(os.path.dirname(image_path), "save.sav")
    result = run(["mcopy", "-n", "-o", "-i", image_path, "::save.sav", copied], "mcopy")
    if result.returncode != 0:
        raise Failure(f"mcopy could not read save.sav: {result.stderr.decode(errors='replace')}")
    with open(copied, "rb") as f:
        got = f.read()
    if got != expected:
        first = next((i for i in range(min(len(got), len(expected))) if got[i] != expected[i]),
                     min(len(got), len(expected)))
        wrong = sum(1 for a, b in zip(got, expected) if a != b)
        keep_file(copied, keep)
        raise Failure(f"save.sav ({len(got)} bytes) is not the {kind} save ({len(expected)} bytes): "
                      f"first difference at offset {first:#x}, {wrong} bytes differ")


def check_fsck(image_path, image):
    """fsck.fat -n on the card. DeSmuME leaves the label of its boot sector eleven spaces,
    which fsck.fat takes for a fault: that field, in both boot sectors, gets the usual
    "NO NAME" first, and only there."""
    backup = struct.unpack_from("<H", image, BACKUP_AT)[0]
    image = bytearray(image)
    for sector in (0, backup) if backup else (0,):
        label = sector * SECTOR + LABEL_AT
        if image[label:label + 11] == b" " * 11:
            image[label:label + 11] = b"NO NAME    "
    checked = image_path + ".fsck"
    with open(checked, "wb") as f:
        f.write(image)
    result = run(["fsck.fat", "-n", checked], "fsck.fat")
    os.remove(checked)
    if result.returncode != 0:
        raise Failure("fsck.fat -n finds the card faulty:\n" + result.stdout.decode(errors="replace")
                      + result.stderr.decode(errors="replace"))


def keep_file(path, keep):
    if keep:
        os.makedirs(keep, exist_ok=True)
        shutil.copy(path, keep)
        print(f"kept: {os.path.join(keep, os.path.basename(path))}", file=sys.stderr)


def copy_on_emulator(args, workdir):
    rng = random.Random(f"slotcopy {args.kind}")
    cartridge = os.path.join(workdir, "cartridge")
    os.makedirs(cartridge)
    rom_path = os.path.join(cartridge, ROM_NAME)
    save_path = os.path.join(cartridge, "save.bin")
    save = make_save(args.kind, rng)
    with open(rom_path, "wb") as f:
        f.write(make_rom(args.kind, rng))
    with open(save_path, "wb") as f:
        f.write(save)

    keys = KINDS[args.kind]["keys"]
    menu = simulated_screens(args, rom_path, save_path, [], os.path.join(workdir, "sim-menu"),
                             os.path.join(workdir, "sim-card-menu"))
    done = simulated_screens(args, rom_path, save_path, keys, os.path.join(workdir, "sim-done"),
                             os.path.join(workdir, "sim-card"))

    emulated = os.path.join(workdir, "emulator")
    card = os.path.join(workdir, "card")
    os.makedirs(emulated)
    os.makedirs(card)
    shutil.copy(save_path, os.path.join(emulated, EMULATOR_SAVE))
    options = ["--slot1=R4", f"--slot1-fat-dir={card}", "--load-type=1", f"--gbaslot-rom={rom_path}"]
    with Display() as display:
        with Emulator(display, args.image, emulated, options, args.desmume) as emulator:
            emulator.wait_for_screens(menu, args.timeout, args.keep)
            for key in keys:
                # A is held long enough to also start the copy, which waits for it.
                emulator.press(key, hold=0.5 if key == "a" else 0.15)
            took = emulator.wait_for_screens(done, args.timeout, args.keep)
            image_path = os.path.join(workdir, "card.img")
            image = take_card(emulator.pid, image_path)

    check_written_card(image_path, image,
                       lambda: check_card(image_path, args.kind, expected_copy(args.kind, save), args.keep),
                       emulated, save, args.keep)
    return took


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", required=True, help="the .nds image to run")
    parser.add_argument("--sim", required=True, help="slotcopy-sim, for the expected screens")
    parser.add_argument("--kind", required=True, choices=sorted(KINDS))
    parser.add_argument("--timeout", type=float, default=60, help="seconds to wait for each screen")
    parser.add_argument("--keep", help="directory for the last screenshot, card image or copy on a failure")
    parser.add_argument("--desmume", default=DESMUME)
    args = parser.parse_args()

    missing = missing_tools(args.desmume, "mcopy", "mdir", "fsck.fat")
    if missing:
        print("card copy test: missing " + ", ".join(missing) + " (scripts/deps.sh installs them)", file=sys.stderr)
        return 1
    for path in (args.image, args.sim):
        if not os.path.isfile(path):
            print(f"card copy test: no {path}", file=sys.stderr)
            return 1

    try:
        with tempfile.TemporaryDirectory(prefix="card-copy-test-") as workdir:
            took = copy_on_emulator(args, workdir)
        print(f"{args.kind}: save.sav on the card is the cartridge's save; \"Done.\" after {took:.1f} s")
        return 0
    except Failure as failure:
        print(f"card copy test, {args.kind}: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
