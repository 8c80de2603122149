#!/usr/bin/env python3
"""The program's directory wherever a loader puts the command line, on the emulated handheld.

Loaders place the command line of the argument block at 0x02FFFE70 in different spots: DeSmuME
far above the program, flash-cartridge loaders right after the ARM9 binary ((end + 3) & ~3),
another emulator's direct boot at (end + 15) & ~15, and some at the top of main RAM, just below
the block. The rows after the binary lie where .bss will be, so the start-up must copy the line
before it clears .bss, sets up the heap or uses the stack.

Each placement is crossed with each program path: the root, a nested path with spaces, a path
longer than the gap between the binary's end and .bss, and a directory of 255 characters (the
longest the program follows). Each row is a boot of its own, with the ARM9 held at its entry
while the block and the line are written: DeSmuME's stub writes no registers (it answers "P" and
"G" and changes nothing), so a halted program cannot be sent back to its entry point. The boots
run side by side (--jobs), each emulator on its own display with its own keys and folders.

Checked in every row: save.sav lands in the program's directory and holds the cartridge's save,
every other save.sav on the card (each directory starts with one of its own) is byte for byte
what it was, and fsck.fat -n finds the card clean. Every row is run and the failing ones are
listed together.

Facts relied on besides those of program_dir_test.py: the DS card header holds the ARM9
binary's load address at 0x28 and its size at 0x2C, and its file offset at 0x20; the stub
answers "G" (r0-r15 then the CPSR, as "g" gives them) with "OK"; main RAM mirrors every 4 MiB up
to 0x02FFFFFF.
"""
import argparse
import hashlib
import os
import queue
import random
import shutil
import struct
import sys
import tempfile
import threading
import time

from card_copy_test import (EMULATOR_SAVE, SECTOR, card_volumes, check_fsck, expected_copy,
                            make_rom, make_save, run)
from desmume import DESMUME, Display, Emulator, Failure, missing_tools, stopped
from gdb_remote import GdbError, GdbRemote
from program_dir_test import ARGS_BLOCK, ARGS_MAGIC, find_wait, free_port, halt_range

KIND = "sram"  # the smallest dump: the rows are about where it goes, not what it holds
COPY_TIMEOUT = 60  # seconds from the continue to the halt, keys included
JOBS = 2  # emulators side by side, each on its own display: the boots mostly wait on the emulator
MAIN_RAM_TOP_BLOCK = ARGS_BLOCK  # the line ends just below the block


def symbols(elf, nm, *wanted):
    result = run([nm, "--defined-only", elf], "arm-none-eabi-nm")
    found = {}
    for line in result.stdout.decode().splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[2] in wanted:
            found[fields[2]] = int(fields[0], 16)
    missing = [name for name in wanted if name not in found]
    if missing:
        raise Failure(f"no {', '.join(missing)} in {elf}")
    return found


def arm9_binary(image):
    """The ARM9 binary's file offset, load address and size, from the card header."""
    with open(image, "rb") as f:
        header = f.read(0x30)
    offset, _, address, size = struct.unpack_from("<4I", header, 0x20)
    return offset, address, size


def directory_of_length(length):
    """Components making a directory path ("/a/b/...") of exactly LENGTH characters, each
    name at most 63 characters with a space in it."""
    sizes = []
    left = length - 1  # the leading slash
    while left > 0:
        sizes.append(min(63, left))
        left -= sizes[-1] + 1
    sizes[-1] += left + 1  # left is -1 (the last separator counted is none) or 0 (one short)
    components = [(f"Level {i} " + "abcdefghij" * 7)[:size] for i, size in enumerate(sizes)]
    assert len("/" + "/".join(components)) == length
    return components


def make_paths(gap):
    """The program's directories, as lists of components: the root, nested with spaces, a
    single name longer than the gap, and 255 characters."""
    return {
        "the root": [],
        "nested with spaces": ["My Games", "GBA Tools"],
        "longer than the gap": ["Homebrew " + "g" * max(gap, 16) + " Tools"],
        "255 characters": directory_of_length(255),
    }


PLACEMENTS = ["DeSmuME's own", "(end + 3) & ~3", "(end + 15) & ~15", "the top of main RAM"]


def placements(desmume_line, binary_end, line_bytes):
    return {
        "DeSmuME's own": desmume_line,
        "(end + 3) & ~3": (binary_end + 3) & ~3,
        "(end + 15) & ~15": (binary_end + 15) & ~15,
        "the top of main RAM": (MAIN_RAM_TOP_BLOCK - line_bytes) & ~3,
    }


def mtools_path(components):
    return "::/" + "/".join(components)


def card_saves(image_path, directories):
    """Every directory's save.sav on the card, None where there is none."""
    saves = {}
    for name, components in directories.items():
        path = mtools_path(components + ["save.sav"])
        out = image_path + ".read"
        result = run(["mcopy", "-n", "-o", "-i", image_path, path, out], "mcopy")
        if result.returncode != 0:
            saves[name] = None
            continue
        with open(out, "rb") as f:
            saves[name] = f.read()
        os.remove(out)
    return saves


def press_until_halt(emulator, gdb, timeout):
    """A until the ARM9 stops at the halt's breakpoint: the menu takes A however long the
    boot takes, and after "Done." the keys reach nothing."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        emulator.press("a", hold=0.3, gap=0.1)
        stop = gdb.receive(0.6)
        if stop is not None:
            return stop
    return None


def check_row(image_path, row_dir, directories, before, wanted):
    problems = []
    saves = card_saves(image_path, directories)
    for name, data in saves.items():
        if name == row_dir:
            if data != wanted:
                problems.append(f"save.sav in {name} is " + ("missing" if data is None else
                                                              f"not the cartridge's save ({len(data)} bytes)"))
        elif data != before[name]:
            problems.append(f"the save.sav of {name} changed")
    with open(image_path, "rb") as f:
        image = f.read()
    try:
        check_fsck(image_path, image)
    except Failure as failure:
        problems.append(str(failure))
    return problems


def run_row(args, display, emulated, card, directories, rom_path, place_name, line, halt, binary_end, image_path, check):
    """One boot with the line at the named placement; the row's problems. EMULATED and
    IMAGE_PATH's directory are the worker's own."""
    port = free_port()
    options = ["--slot1=R4", f"--slot1-fat-dir={card}", "--load-type=1", f"--gbaslot-rom={rom_path}",
               f"--arm9gdb={port}"]
    with Emulator(display, args.image, emulated, options, args.desmume) as emulator:
        gdb = GdbRemote(port)
        try:
            address, size = prepare_card(emulator.pid, os.path.dirname(image_path), card, directories)
            wait = find_wait(gdb, halt)
            gdb.set_breakpoint(wait)
            magic, desmume_line, _ = struct.unpack("<3I", gdb.read_memory(ARGS_BLOCK, 12))
            if magic != ARGS_MAGIC or desmume_line == 0:
                raise Failure(f"DeSmuME wrote no argument block (magic {magic:#x}, line {desmume_line:#x})")
            line_address = placements(desmume_line, binary_end, len(line))[place_name]
            gdb.write_memory(line_address, line)
            gdb.write_memory(ARGS_BLOCK, struct.pack("<3I", ARGS_MAGIC, line_address, len(line)))
            gdb.resume()
            if press_until_halt(emulator, gdb, COPY_TIMEOUT) is None:
                return [f"the ARM9 did not reach the halt within {COPY_TIMEOUT} s"]
            pc = gdb.registers()[0][15]
            if pc != wait:
                return [f"the ARM9 stopped at {pc:#x}, not at the halt's wait"]
        finally:
            gdb.close()
        with open(f"/proc/{emulator.pid}/mem", "rb", 0) as mem, open(image_path, "wb") as f:
            mem.seek(address)
            f.write(mem.read(size))
        emulator.kill()  # the stub holds the ARM9 at the halt
    return check()


def card_volume(pid):
    """The card in the emulator's memory and its address there (card_copy_test.card_volumes)."""
    volumes = card_volumes(pid, quick=True)
    if len(volumes) != 1:
        volumes = card_volumes(pid)
    if len(volumes) != 1:
        raise Failure(f"{len(volumes)} FAT32 volumes in the emulator's memory at the start, not one")
    return volumes[0]


PREPARED = {}  # the card DeSmuME builds at the start -> that card made ready; the same every boot


def prepare_card(pid, workdir, card, directories):
    """The card in the emulator's memory made ready while the ARM9 is held: repaired by
    fsck.fat -a (see program_dir_test.repair_card), and given with mtools what DeSmuME left out
    of it: it skips paths on the host too long for it, and with them files it had yet to add.
    DeSmuME builds the same card from the same folder every boot, so a card seen before is made
    ready the same way without doing the work again. The emulator is stopped meanwhile. Its
    address there and its size."""
    with stopped(pid):
        return _prepare_card(pid, workdir, card, directories)


def _prepare_card(pid, workdir, card, directories):
    address, image = card_volume(pid)
    key = hashlib.sha256(image).digest()
    ready = PREPARED.get(key)
    if ready is None:
        ready = PREPARED[key] = ready_card(image, workdir, card, directories)
    with open(f"/proc/{pid}/mem", "r+b", 0) as mem:
        for at in range(0, len(image), SECTOR):
            if image[at:at + SECTOR] != ready[at:at + SECTOR]:
                mem.seek(address + at)
                mem.write(ready[at:at + SECTOR])
    return address, len(image)


def ready_card(image, workdir, card, directories):
    path = os.path.join(workdir, "card-at-start.img")
    with open(path, "wb") as f:
        f.write(image)
    run(["fsck.fat", "-a", path], "fsck.fat -a")  # its status says it repaired something
    # Every save.sav and program copied again, each directory made where it is missing: a
    # directory DeSmuME cannot take also costs the card files it had not yet added.
    for components in directories.values():
        for depth in range(1, len(components) + 1):
            run(["mmd", "-i", path, mtools_path(components[:depth])], "mmd")  # fails where it exists
        for name in ("slotcopy.nds", "save.sav"):
            source = os.path.join(card, *components, name)
            result = run(["mcopy", "-o", "-i", path, source, mtools_path(components + [name])], "mcopy")
            if result.returncode != 0:
                raise Failure(f"mcopy could not put {name} on the card: {result.stderr.decode(errors='replace')}")
    with open(path, "rb") as f:
        ready = f.read()
    if run(["fsck.fat", "-n", path], "fsck.fat -n").returncode != 0 or len(ready) != len(image):
        raise Failure("fsck.fat cannot repair the card DeSmuME built")
    os.remove(path)
    return ready


def run_test(args, workdir):
    rng = random.Random("slotcopy loader placement")
    found = symbols(args.elf, args.nm, "__bss_start")
    _, load_address, binary_size = arm9_binary(args.image)
    binary_end = load_address + binary_size
    gap = found["__bss_start"] - ((binary_end + 3) & ~3)
    halt = halt_range(args.elf, args.nm)

    cartridge = os.path.join(workdir, "cartridge")
    os.makedirs(cartridge)
    rom_path = os.path.join(cartridge, "game.gba")
    save = make_save(KIND, rng)
    with open(rom_path, "wb") as f:
        f.write(make_rom(KIND, rng))
    wanted = expected_copy(KIND, save)

    directories = make_paths(gap)
    card = os.path.join(workdir, "card")
    before = {}
    for name, components in directories.items():
        folder = os.path.join(card, *components)
        os.makedirs(folder, exist_ok=True)
        shutil.copy(args.image, os.path.join(folder, "slotcopy.nds"))
        before[name] = bytes(rng.randrange(256) for _ in range(1000 + 3000 * len(before)))
        with open(os.path.join(folder, "save.sav"), "wb") as f:
            f.write(before[name])

    rows = []
    for path_name, components in directories.items():
        line = ("fat:/" + "".join(c + "/" for c in components) + "slotcopy.nds").encode() + b"\0"
        for place_name in PLACEMENTS:
            name = f"{place_name} x {path_name}"
            if not args.only or args.only in name:
                rows.append((len(rows) + 1, name, path_name, place_name, line))
    waiting = queue.Queue()
    for row in rows:
        waiting.put(row)
    failures = []
    lock = threading.Lock()

    def worker(number):
        """Takes rows until none are left, each on the worker's own display, in its own folders."""
        own = os.path.join(workdir, f"worker-{number}")
        emulated = os.path.join(own, "emulator")
        os.makedirs(emulated)
        with open(os.path.join(emulated, EMULATOR_SAVE), "wb") as f:
            f.write(save)
        image_path = os.path.join(own, "card.img")
        with Display() as display:
            while True:
                try:
                    row_number, name, path_name, place_name, line = waiting.get_nowait()
                except queue.Empty:
                    return
                try:
                    problems = run_row(args, display, emulated, card, directories, rom_path, place_name, line, halt,
                                       binary_end, image_path,
                                       lambda: check_row(image_path, path_name, directories, before, wanted))
                except (Failure, GdbError) as failure:
                    problems = [str(failure)]
                with lock:
                    print(("FAIL " if problems else "ok   ") + name + "".join("\n    " + p for p in problems), flush=True)
                    if problems:
                        failures.append(name + ":\n    " + "\n    ".join(problems))
                        if args.keep and os.path.exists(image_path):
                            os.makedirs(args.keep, exist_ok=True)
                            shutil.copy(image_path, os.path.join(args.keep, f"card-row-{row_number}.img"))

    def guarded(number):
        try:
            worker(number)
        except Exception as error:  # a worker that cannot start leaves its rows to the others
            with lock:
                failures.append(f"worker {number}: {error}")

    threads = [threading.Thread(target=guarded, args=(n,)) for n in range(max(1, min(args.jobs, len(rows))))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    missed = waiting.qsize()
    if missed:
        failures.append(f"{missed} rows were not run")
    if failures:
        raise Failure(f"{len(failures)} of {rows} rows failed (the binary ends at {binary_end:#x}, .bss starts "
                      f"at {found['__bss_start']:#x}):\n  " + "\n  ".join(failures))
    return len(rows), binary_end, found["__bss_start"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", required=True, help="slotcopy.nds")
    parser.add_argument("--elf", required=True, help="the ARM9 program's ELF, for its symbols")
    parser.add_argument("--nm", default="arm-none-eabi-nm")
    parser.add_argument("--keep", help="directory for the card image of each failing row")
    parser.add_argument("--only", help="runs only the rows whose name holds this text")
    parser.add_argument("--jobs", type=int, default=JOBS, help="emulators side by side")
    parser.add_argument("--desmume", default=DESMUME)
    args = parser.parse_args()

    missing = missing_tools(args.desmume, "mcopy", "mmd", "fsck.fat", args.nm)
    if missing:
        print("loader placement test: missing " + ", ".join(missing) + " (scripts/deps.sh installs them)",
              file=sys.stderr)
        return 1
    for path in (args.image, args.elf):
        if not os.path.isfile(path):
            print(f"loader placement test: no {path}", file=sys.stderr)
            return 1
    try:
        with tempfile.TemporaryDirectory(prefix="loader-placement-test-") as workdir:
            rows, end, bss = run_test(args, workdir)
        print(f"{rows} rows: save.sav in the program's directory and every other save.sav untouched "
              f"(the binary ends at {end:#x}, .bss starts at {bss:#x})")
        return 0
    except (Failure, GdbError) as failure:
        print(f"loader placement test: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
