#!/usr/bin/env python3
"""Checks the storage driver's area in built .nds images: found once by its magic, inside the
ARM9 program with all the space it offers, and starting on a 64-byte boundary both in memory
(where the loader relocates the driver to) and in the file (where the loader patches it).

Header fields used (little-endian): 0x020 ARM9 program's file offset, 0x028 its load address,
0x02C its size. The area starts with the word 0xBF8DA5ED and " Chishm" with its NUL; the byte
at 0x0F is the log2 of the space it offers.
"""
import struct
import sys

MAGIC = struct.pack("<I", 0xBF8DA5ED) + b" Chishm\0"
ALIGNMENT = 64


def check(path):
    with open(path, "rb") as f:
        data = f.read()
    offset, _, load, size = struct.unpack_from("<4I", data, 0x20)
    program = data[offset:offset + size]
    found = [i for i in range(len(program)) if program.startswith(MAGIC, i)]
    if len(found) != 1:
        return f"{len(found)} driver areas in the ARM9 program, not one"
    at = found[0]
    space = 1 << program[at + 0x0F]
    if at + space > len(program):
        return f"the area offers {space} bytes but only {len(program) - at} follow it in the program"
    address, file_offset = load + at, offset + at
    if address % ALIGNMENT or file_offset % ALIGNMENT:
        return f"the area is at {address:#x} (file offset {file_offset:#x}), not {ALIGNMENT}-byte aligned"
    print(f"{path}: driver area at {address:#x} (file offset {file_offset:#x}), {space} bytes")
    return None


def main():
    failures = [f"{path}: {problem}" for path in sys.argv[1:] for problem in [check(path)] if problem]
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures or len(sys.argv) < 2 else 0


if __name__ == "__main__":
    sys.exit(main())
