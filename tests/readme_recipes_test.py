#!/usr/bin/env python3
"""The README's developer part, followed as a new developer follows it: every command block from
"# For developers" to its end is a row of BLOCKS below, and is run, or where it is no command to
run headless, held to what it names. The rows are the blocks of each section in their order, and
each names the program its block starts with: a block added, left out or started with another
program fails the test until the table says how to take it, so that none is left unchecked.

How each block is taken:
- its command lines run one by one in bash, as printed (a line ending in a backslash goes on in
  the next), from the clone's root; each must end with an exit status the row allows, and the
  output must hold the row's words and no "Check FAILED";
- the runner's examples run instead in a folder of their own that holds the files the example
  names (made here: a ROM with a header, a chip's contents) and the clone's build-run/ as a link,
  which is all of the clone's root they reach; the files they write are compared with what the
  example says it makes;
- a line the row leaves out (the debugger session, which needs a person at gdb; scripts/test,
  which runs this test) is not run, but the programs and the build/ files it names must exist;
- a usage line (`slotcopy-sim [--rom FILE] ...`) must name exactly the options `--help` lists
  (apart from --help, --version and any that --help calls gone), and every option its section
  names must be one of those.

What "as printed on a fresh clone" can mean inside scripts/test: build/ is already there, made
by scripts/configure and built by scripts/test, so "scripts/configure" here configures that
build/ again with the very same options (the command a fresh clone starts with, on a tree it
has made before), and the builds that follow find their targets built. build-run/ is
scripts/run's own: the first run here builds it, later ones only what changed. A ctest run from
here writes its log into build/Testing as the outer one does; the tests it runs (FatPath) make
their files in temporary folders of their own.

Usage: readme_recipes_test.py --root CLONE --sim SLOTCOPY_SIM --inspect SLOTCOPY_INSPECT
"""

import argparse
import os
import random
import re
import shlex
import shutil
import subprocess
import sys
import tempfile


class Failure(Exception):
    pass


# The files the runner's examples take: a ROM whose header passes its checks, with the save
# library's string where a game keeps it, and a chip's contents.
def rom(code, library=b"", size=256 * 1024, seed=1):
    data = bytearray(random.Random(seed).randbytes(size))
    # No ID string by chance: none of the noise's bytes are the strings' first letters.
    data = bytearray(b ^ 0x80 if b in b"SFE" else b for b in data)
    data[0xA0:0xAC] = b"RECIPE TEST "
    data[0xAC:0xB0] = code.encode()
    data[0xB0:0xB2] = b"01"
    data[0xB2] = 0x96
    data[0xBC] = 0
    data[0xBD] = (-(sum(data[0xA0:0xBD]) + 0x19)) & 0xFF
    if library:
        data[size - 16:size - 16 + len(library)] = library
    return bytes(data)


def noise(size, seed):
    return random.Random(seed).randbytes(size)


class Block:
    """A row: the section a block is in, the program its first line starts, and how it is taken."""

    def __init__(self, section, program, skip=None, examples=None, produces=None, says=(), statuses=(0,),
                 usage=None):
        self.section = section
        self.program = program
        self.skip = skip or {}          # a line's start: why it is not run
        self.examples = examples        # None: run from the clone's root; else the files to make
        self.produces = produces or {}  # a file the block writes: the input file it must equal
        self.says = says                # words its output must hold
        self.statuses = statuses        # exit statuses each line may end with
        self.usage = usage              # a usage line of this program: held to its --help


# slotsave, back at its menu after the example's keys, waits for more: the runner ends the run
# there with 6.
SLOTSAVE_WAITS = (6,)

BLOCKS = [
    Block("The commands", "scripts/run",
          skip={"scripts/configure": "the first line of \"Run one test\", which runs it",
                "scripts/test": "the command this test runs under",
                "scripts/release": "scripts/test runs it after the tests, from the same build/"},
          says=["Check passed: save.sav", "Check passed: ZSCE.sav", "Check passed: ZSCE.gba"]),
    Block("Run one test", "scripts/configure", says=["100% tests passed"]),
    Block("Debug the handheld image", "cmake"),
    Block("Debug the handheld image", "xvfb-run",
          skip={"xvfb-run": "the debugger session itself: a person at gdb",
                "gdb-multiarch": "the debugger session itself",
                "kill %1": "ends the session's DeSmuME"}),
    Block("The runner, `slotcopy-sim`", "slotcopy-sim", usage="sim"),
    Block("The runner, `slotcopy-sim`", "mkdir",
          examples={"game.gba": rom("ZREC", b"FLASH_V126"), "game.sav": noise(64 * 1024, 2)},
          produces={"card/save.sav": "game.sav", "screens/top.png": None}, says=["|Done."]),
    Block("The runner, `slotcopy-sim`", "build-run/tools/slotcopy-sim",
          examples={"game.gba": rom("AXVE", b"FLASH1M_V103"), "game.sav": noise(128 * 1024, 3),
                    "card/AXVE.sav": noise(128 * 1024, 4)},
          produces={"after.sav": "card/AXVE.sav", "card/AXVE-2.sav": "game.sav"},
          says=["|Done. Verified."], statuses=SLOTSAVE_WAITS),
    Block("The runner, `slotcopy-sim`", "build-run/tools/slotcopy-sim",
          examples={"game.gba": rom("ALFE", b"EEPROM_V124"), "game.sav": noise(8192, 5), "card/": None},
          produces={"card/ALFE.sav": "game.sav"}, says=["|Saved ALFE.sav"], statuses=SLOTSAVE_WAITS),
    Block("slotcopy-inspect", "slotcopy-inspect", usage="inspect"),
]


def developer_part(readme):
    """(section, block text, line number) for every fenced block from "# For developers" on."""
    with open(readme, encoding="utf-8") as f:
        lines = f.read().split("\n")
    start = lines.index("# For developers")
    blocks, sections, section, fence = [], {}, None, None
    for number, line in enumerate(lines[start:], start + 1):
        if fence is not None:
            if line.startswith("```"):
                blocks.append((section, "\n".join(fence[1]), fence[0]))
                fence = None
            else:
                fence[1].append(line)
        elif line.startswith("```"):
            fence = (number, [])
        elif line.startswith("## "):
            section = line[3:]
            sections[section] = []
        if section is not None and fence is None and not line.startswith("```"):
            sections[section].append(line)
    return blocks, {name: "\n".join(text) for name, text in sections.items()}


def commands(text):
    """The block's command lines, a backslash's continuation joined to its line."""
    joined, pending = [], ""
    for line in text.split("\n"):
        if line.endswith("\\"):
            pending += line + "\n"
            continue
        joined.append(pending + line)
        pending = ""
    return [c for c in joined if c.strip()]


def options_of_help(program):
    """The options `program --help` lists: (live, gone)."""
    result = subprocess.run([program, "--help"], capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure(f"{program} --help exited with {result.returncode}")
    live, gone = set(), set()
    for line in result.stdout.split("\n"):
        m = re.match(r"\s+(?:-\w,)?(--[a-z][a-z0-9-]*)(.*)", line)
        if m:
            (gone if "(gone" in m.group(2) else live).add(m.group(1))
    return live, gone


# An option where the text names one: "--rom", not the middle of "fat:/a--b".
OPTION = r"(?<![\w/:-])(--[a-z][a-z0-9-]*)"


def check_usage(block, text, section_text, program):
    live, gone = options_of_help(program)
    listed = set(re.findall(OPTION, text))
    wanted = live - {"--help", "--version"}
    if listed != wanted:
        raise Failure(f"the usage line lists {sorted(listed - wanted)} that --help does not, and leaves out "
                      f"{sorted(wanted - listed)} that it lists")
    named = set(re.findall(OPTION, section_text))
    stale = sorted(n for n in named if n in gone or n not in live)
    if stale:
        raise Failure(f"section \"{block.section}\" names {stale}, which {os.path.basename(program)} --help "
                      "does not list or calls gone")


def check_names(line, root):
    """A line not run: its program and the build/ files it names exist."""
    words = shlex.split(line, comments=True)
    program = words[0]
    if shutil.which(program) is None and not os.access(os.path.join(root, program), os.X_OK):
        raise Failure(f"'{program}' (in: {line}) is no program here")
    for word in words[1:]:
        if word.startswith(("build/", "/")) and not os.path.exists(os.path.join(root, word)):
            raise Failure(f"'{word}' (in: {line}) does not exist")


# The blocks' temporary directory, one of this run's own, so that the demonstration's folders
# and the like are gone with it.
ENVIRONMENT = dict(os.environ)


def run_block(block, text, root):
    if block.examples is None:
        cwd, scratch = root, None
    else:
        scratch = tempfile.mkdtemp(prefix="readme-recipe-")
        cwd = scratch
        os.symlink(os.path.join(root, "build-run"), os.path.join(scratch, "build-run"))
        for name, data in block.examples.items():
            path = os.path.join(scratch, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if data is not None:
                with open(path, "wb") as f:
                    f.write(data)
    try:
        output = ""
        for command in commands(text):
            reason = next((why for start, why in block.skip.items() if command.startswith(start)), None)
            if reason:
                check_names(command, root)
                print(f"  not run ({reason}): {command}")
                continue
            print(f"  $ {command}", flush=True)
            result = subprocess.run(["bash", "-c", command], cwd=cwd, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, text=True, errors="replace", env=ENVIRONMENT)
            output += result.stdout
            if result.returncode not in block.statuses:
                raise Failure(f"exited with {result.returncode}:\n{result.stdout[-3000:]}")
        missing = [words for words in block.says if words not in output]
        if missing or "Check FAILED" in output:
            raise Failure(f"the output does not say {missing or 'only Check passed'}:\n{output[-3000:]}")
        for made, source in block.produces.items():
            path = os.path.join(cwd, made)
            if not os.path.isfile(path):
                raise Failure(f"it made no {made}")
            if source is not None and open(path, "rb").read() != block.examples[source]:
                raise Failure(f"{made} does not hold what {source} held")
    finally:
        if scratch:
            shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--sim", required=True, help="slotcopy-sim, for its --help")
    parser.add_argument("--inspect", required=True, help="slotcopy-inspect, for its --help")
    args = parser.parse_args()
    programs = {"sim": args.sim, "inspect": args.inspect}
    blocks, sections = developer_part(os.path.join(args.root, "README.md"))

    temporary = tempfile.mkdtemp(prefix="readme-recipes-")
    ENVIRONMENT["TMPDIR"] = temporary
    try:
        return check_blocks(blocks, sections, args.root, programs)
    finally:
        shutil.rmtree(temporary, ignore_errors=True)


def check_blocks(blocks, sections, root, programs):
    failures = []
    found = [(section, text.split()[0] if text.split() else "") for section, text, _ in blocks]
    wanted = [(block.section, block.program) for block in BLOCKS]
    if found != wanted:
        raise SystemExit("FAILED: the README's blocks, by section and program, are\n  " +
                         "\n  ".join(f"{s}: {p}" for s, p in found) +
                         "\nand BLOCKS in tests/readme_recipes_test.py takes\n  " +
                         "\n  ".join(f"{s}: {p}" for s, p in wanted))
    for block, (section, text, line) in zip(BLOCKS, blocks):
        print(f"README.md:{line} ({section}): {text.splitlines()[0]}", flush=True)
        try:
            if block.usage:
                check_usage(block, text, sections[section], programs[block.usage])
            else:
                run_block(block, text, root)
        except Failure as e:
            failures.append(f"README.md:{line} ({section}): {e}")
    for failure in failures:
        print("FAILED: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
