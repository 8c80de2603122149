#!/usr/bin/env python3
"""The GBA-slot DMA the ARM7 makes for the ARM9, on the emulated handheld: slot_transfer_probe.nds
runs its transfers once at start-up (slot_transfer_probe.cpp) and halts; its results and buffers
are read through DeSmuME's gdb stub and compared with the cartridge's ROM file.

Two boots of the probe:
- the ARM7 running its program. With the slot handed over, the transfer brings the ROM's
  halfwords, exactly as many as asked; with the slot kept by the ARM9 it reads zeros (DeSmuME
  emulates the owner bit) and still ends. Requests that are not a slot/main-RAM pair, unaligned,
  of no units or past the ROM window's end are refused at once, with the buffer untouched, and
  the ARM7 serves the next request afterwards.
- an ARM7 that never serves: the image's ARM7 program with its branch to serve_slot_transfers
  turned into a branch to itself (an ARM7 of some other program, or one that hangs). The first
  call gives up after its 100 ms, measured by the probe on a timer the call does not use; every
  later one is refused at once, since an ARM7 that took a request late could still make it; the
  buffers stay untouched. (DeSmuME's --arm7gdb stub holds nothing: its ARM7 runs on regardless.)

DeSmuME facts relied on besides those of desmume.py: --arm9gdb holds the ARM9 at its entry until
a debugger continues it; the stub stops at a breakpoint ("Z0") and answers memory reads there.
It picks the cartridge's save kind by library strings in the ROM; the ROM here carries none.
The image's header gives the ARM7 program's file offset, load address and size at 0x30, 0x38
and 0x3C; nothing checks the program's bytes.
"""
import argparse
import os
import random
import struct
import sys
import tempfile

from card_copy_test import NARROW_RANGE
from desmume import DESMUME, Display, Emulator, Failure, missing_tools
from gdb_remote import GdbError, GdbRemote
from loader_placement_test import symbols
from program_dir_test import free_port, halt_range

ROM_BYTES = 256 * 1024
BUFFER_UNITS, UNITS = 320, 300  # as in slot_transfer_probe.cpp
FIRST_OFFSET, LAST_OFFSET = 0x1000, 0x3F000
FILL = 0xA55A
FINISHED = 0x600DF00D
RESULTS = ["finished", "ownedAnswer", "ownedTicks", "ownedArm9Exmemcnt", "ownedArm7Exmemcnt", "unownedAnswer",
           "unownedTicks", "unownedArm7Exmemcnt", "noUnits", "oddSource", "slotToSlot", "ramToRam", "intoArm7Memory", "pastWindowEnd",
           "refusedTicks", "toSlotAnswer", "lastAnswer", "lastTicks"]
REFUSALS = ["noUnits", "oddSource", "slotToSlot", "ramToRam", "intoArm7Memory", "pastWindowEnd"]
BUFFERS = ["slot_transfer_owned", "slot_transfer_unowned", "slot_transfer_refused", "slot_transfer_last"]
TICKS_PER_SECOND = 33513982 / 1024
TIMEOUT_TICKS = 0.100 * TICKS_PER_SECOND
ANSWERED_TICKS = 0.010 * TICKS_PER_SECOND  # far below the time-out: answered, not given up on
SLOT_ARM7 = 0x0080  # EXMEMCNT bit 7
HALT_WAIT = 60  # seconds for the probe to reach its halt


def make_rom(rng):
    """Random halfwords spelling no save library's name, so that DeSmuME puts no save chip in."""
    return rng.randbytes(ROM_BYTES).translate(NARROW_RANGE)


def halfwords(data):
    return list(struct.unpack(f"<{len(data) // 2}H", data))


def branch(at, target):
    """The ARM instruction B TARGET placed at AT."""
    return 0xEA000000 | ((target - at - 8) >> 2 & 0x00FFFFFF)


def without_serving(args, out):
    """The image with its ARM7 branching to itself where it would go to serve_slot_transfers."""
    serve = symbols(args.arm7, args.nm, "serve_slot_transfers")["serve_slot_transfers"]
    with open(args.image, "rb") as f:
        image = bytearray(f.read())
    offset, _, address, size = struct.unpack_from("<4I", image, 0x30)
    calls = [at for at in range(offset, offset + size, 4)
             if struct.unpack_from("<I", image, at)[0] == branch(address + at - offset, serve)]
    if len(calls) != 1:
        raise Failure(f"{len(calls)} branches to serve_slot_transfers in the image's ARM7 program, not one")
    struct.pack_into("<I", image, calls[0], branch(0, 0))
    with open(out, "wb") as f:
        f.write(image)
    return out


def boot_probe(args, workdir, rom_path, image):
    """One boot of IMAGE to the probe's halt; its results and buffers."""
    found = symbols(args.elf, args.nm, "slot_transfer_results", *BUFFERS)
    halt = halt_range(args.elf, args.nm)
    port = free_port()
    options = [f"--gbaslot-rom={rom_path}", f"--arm9gdb={port}"]
    with Display() as display, Emulator(display, image, workdir, options, args.desmume) as emulator:
        gdb = GdbRemote(port)
        try:
            gdb.set_breakpoint(halt[0])
            gdb.resume()
            if gdb.receive(HALT_WAIT) is None:
                raise Failure(f"the probe did not reach its halt within {HALT_WAIT} s")
            raw = gdb.read_memory(found["slot_transfer_results"], 4 * len(RESULTS))
            results = dict(zip(RESULTS, struct.unpack(f"<{len(RESULTS)}I", raw)))
            buffers = {name: halfwords(gdb.read_memory(found[name], 2 * BUFFER_UNITS)) for name in BUFFERS}
        finally:
            gdb.close()
        emulator.kill()  # the stub holds the ARM9 at the breakpoint
    if results["finished"] != FINISHED:
        raise Failure(f"the probe halted before its last row: {describe(results)}")
    return results, buffers


def check_buffer(problems, what, buffer, expected):
    """EXPECTED for the first UNITS halfwords, the fill after them."""
    wanted = expected + [FILL] * (BUFFER_UNITS - UNITS)
    wrong = [i for i in range(BUFFER_UNITS) if buffer[i] != wanted[i]]
    if wrong:
        i = wrong[0]
        problems.append(f"{what}: {len(wrong)} of {BUFFER_UNITS} halfwords differ, the first at {i}: "
                        f"{buffer[i]:#06x}, not {wanted[i]:#06x}")


def check_served(results, buffers, rom):
    rom_units = halfwords(rom)
    problems = []
    for answer in ("ownedAnswer", "unownedAnswer", "toSlotAnswer", "lastAnswer"):
        if results[answer] != 1:
            problems.append(f"{answer} is {results[answer]}, not done")
    if not results["ownedArm9Exmemcnt"] & SLOT_ARM7:
        problems.append(f"the ARM9's EXMEMCNT {results['ownedArm9Exmemcnt']:#06x} did not hand the slot over")
    check_buffer(problems, "the slot handed over", buffers["slot_transfer_owned"],
                 rom_units[FIRST_OFFSET // 2:FIRST_OFFSET // 2 + UNITS])
    check_buffer(problems, "the slot kept by the ARM9", buffers["slot_transfer_unowned"], [0] * UNITS)
    check_buffer(problems, "after the refusals", buffers["slot_transfer_last"],
                 rom_units[LAST_OFFSET // 2:LAST_OFFSET // 2 + UNITS])
    for refusal in REFUSALS:
        if results[refusal] != 0:
            problems.append(f"{refusal} was carried out, not refused")
    if buffers["slot_transfer_refused"] != [FILL] * BUFFER_UNITS:
        problems.append("a refused request wrote into its buffer")
    for ticks in ("ownedTicks", "unownedTicks", "refusedTicks", "lastTicks"):
        if results[ticks] >= ANSWERED_TICKS:
            problems.append(f"{ticks} {milliseconds(results[ticks])}: not answered at once")
    return problems


def check_unanswered(results, buffers):
    problems = []
    for answer in ("ownedAnswer", "unownedAnswer", "toSlotAnswer", "lastAnswer", *REFUSALS):
        if results[answer] != 0:
            problems.append(f"{answer} is {results[answer]}, not given up")
    if not TIMEOUT_TICKS <= results["ownedTicks"] < 1.5 * TIMEOUT_TICKS:
        problems.append(f"ownedTicks {milliseconds(results['ownedTicks'])}: not the 100 ms time-out")
    for ticks in ("unownedTicks", "lastTicks", "refusedTicks"):
        if results[ticks] >= ANSWERED_TICKS:
            problems.append(f"{ticks} {milliseconds(results[ticks])}: waited again after the first time-out")
    for name in BUFFERS:
        if buffers[name] != [FILL] * BUFFER_UNITS:
            problems.append(f"{name} changed with no ARM7 to fill it")
    return problems


def milliseconds(ticks):
    return f"{1000 * ticks / TICKS_PER_SECOND:.2f} ms"


def describe(results):
    return ", ".join(f"{name} {value:#x}" for name, value in results.items())


def run_test(args, workdir):
    rng = random.Random("slotcopy slot transfer")
    rom = make_rom(rng)
    rom_path = os.path.join(workdir, "game.gba")
    with open(rom_path, "wb") as f:
        f.write(rom)

    served, buffers = boot_probe(args, workdir, rom_path, args.image)
    problems = check_served(served, buffers, rom)
    silent = without_serving(args, os.path.join(workdir, "silent.nds"))
    held, buffers = boot_probe(args, workdir, rom_path, silent)
    problems += [f"ARM7 not serving: {p}" for p in check_unanswered(held, buffers)]
    if problems:
        raise Failure("\n".join(problems))
    return served, held


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", required=True, help="slot_transfer_probe.nds")
    parser.add_argument("--elf", required=True, help="the probe's ARM9 ELF, for its symbols")
    parser.add_argument("--arm7", required=True, help="the ARM7 program's ELF, for its symbols")
    parser.add_argument("--nm", default="arm-none-eabi-nm")
    parser.add_argument("--desmume", default=DESMUME)
    args = parser.parse_args()

    missing = missing_tools(args.desmume, args.nm)
    if missing:
        print("slot transfer test: missing " + ", ".join(missing) + " (scripts/deps.sh installs them)", file=sys.stderr)
        return 1
    for path in (args.image, args.elf, args.arm7):
        if not os.path.isfile(path):
            print(f"slot transfer test: no {path}", file=sys.stderr)
            return 1
    try:
        with tempfile.TemporaryDirectory(prefix="slot-transfer-test-") as workdir:
            served, held = run_test(args, workdir)
        print(f"ARM7 serving: a transfer {milliseconds(served['ownedTicks'])}, a refusal at most "
              f"{milliseconds(served['refusedTicks'])}; the ARM7's EXMEMCNT after its write: "
              f"{served['ownedArm7Exmemcnt']:#06x} with the slot handed over (the ARM9's "
              f"{served['ownedArm9Exmemcnt']:#06x}), {served['unownedArm7Exmemcnt']:#06x} without")
        print(f"ARM7 not serving: the time-out after {milliseconds(held['ownedTicks'])}, every later call "
              f"refused within {milliseconds(max(held['unownedTicks'], held['lastTicks'], held['refusedTicks']))}")
        return 0
    except (Failure, GdbError) as failure:
        print(f"slot transfer test: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
