#!/usr/bin/env python3
"""Boots a DS image in DeSmuME under a private Xvfb display, with no storage, and compares both
screens with expected ones, cell by cell (8 x 8 pixels) in 15-bit colour.

The expected screens are EXPECT/top.png and EXPECT/bottom.png (or .ppm), 256 x 192 each. The
screens are captured every half second until they match or the time is up; on a mismatch the
last capture is kept in --keep and the differing cells are listed.

DeSmuME facts relied on: its window sits at (0, 0) of the display, 256 x 384 at 1:1, top screen
first; it shows a 5-bit channel v as v << 3; about one start in ten dies at once with "Error
trying to initialize SDL" and is retried; a crashed program leaves it running, so it is always
ended by its process id.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

WIDTH, SCREEN_HEIGHT = 256, 192
CELL = 8
SDL_FLAKE = "Error trying to initialize SDL"
START_ATTEMPTS = 5


class Failure(Exception):
    pass


def parse_ppm(data, what):
    """Width, height and RGB bytes of a binary PPM (P6, maxval 255)."""
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise Failure(f"{what}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[at + 1:at + 1 + 3 * width * height]
    if len(pixels) != 3 * width * height:
        raise Failure(f"{what}: truncated image")
    return width, height, pixels


def to_15bit(width, height, rgb):
    """Rows of 15-bit colours (red in bits 0-4) from 8-bit RGB."""
    return [[(rgb[i] >> 3) | (rgb[i + 1] >> 3) << 5 | (rgb[i + 2] >> 3) << 10
             for i in range(3 * width * y, 3 * width * (y + 1), 3)] for y in range(height)]


def read_image(path):
    try:
        data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
    except subprocess.CalledProcessError as e:
        raise Failure(f"cannot read {path}: {e.stderr.decode(errors='replace').strip()}")
    return to_15bit(*parse_ppm(data, path))


def read_expected(directory):
    screens = {}
    for name in ("top", "bottom"):
        candidates = [os.path.join(directory, name + ext) for ext in (".png", ".ppm")]
        path = next((p for p in candidates if os.path.exists(p)), None)
        if path is None:
            raise Failure(f"no expected {name} screen in {directory} ({name}.png or {name}.ppm)")
        image = read_image(path)
        if len(image) != SCREEN_HEIGHT or len(image[0]) != WIDTH:
            raise Failure(f"{path} is {len(image[0])} x {len(image)}, not {WIDTH} x {SCREEN_HEIGHT}")
        screens[name] = image
    return screens


def differing_cells(expected, actual):
    """(row, column, expected colours, actual colours) of every cell whose pixels differ."""
    cells = []
    for row in range(SCREEN_HEIGHT // CELL):
        for column in range(WIDTH // CELL):
            ys = range(row * CELL, (row + 1) * CELL)
            xs = range(column * CELL, (column + 1) * CELL)
            if any(expected[y][x] != actual[y][x] for y in ys for x in xs):
                cells.append((row, column, colour_count(expected, xs, ys), colour_count(actual, xs, ys)))
    return cells


def colour_count(image, xs, ys):
    counts = {}
    for y in ys:
        for x in xs:
            counts[image[y][x]] = counts.get(image[y][x], 0) + 1
    return ", ".join(f"{c:04X}x{n}" for c, n in sorted(counts.items()))


def compare(expected, shot):
    return {name: differing_cells(expected[name], shot[offset:offset + SCREEN_HEIGHT])
            for name, offset in (("top", 0), ("bottom", SCREEN_HEIGHT))}


def report(differences, limit=12):
    lines = []
    for name, cells in differences.items():
        if not cells:
            continue
        lines.append(f"{name} screen: {len(cells)} of 768 cells differ")
        for row, column, want, got in cells[:limit]:
            lines.append(f"  row {row:2} column {column:2}: expected {want}; shown {got}")
        if len(cells) > limit:
            lines.append(f"  ... and {len(cells) - limit} more")
    return "\n".join(lines)


def stop(process, grace=5):
    if process is None or process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "640x480x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        stop(xvfb)
        raise Failure("Xvfb did not start: " + xvfb.stderr.read().decode(errors="replace").strip())
    return xvfb, ":" + number


def capture(display):
    result = subprocess.run(["import", "-display", display, "-window", "root", "-crop",
                             f"{WIDTH}x{2 * SCREEN_HEIGHT}+0+0", "+repage", "-depth", "8", "ppm:-"],
                            capture_output=True)
    if result.returncode != 0:
        return None
    return to_15bit(*parse_ppm(result.stdout, "screenshot"))


def run_emulator(args, display, expected, workdir):
    """Boots the image and watches it until the screens match; returns the time that took."""
    env = dict(os.environ, DISPLAY=display)
    command = [args.desmume, "--disable-sound", os.path.abspath(args.image)]
    for attempt in range(1, START_ATTEMPTS + 1):
        log_path = os.path.join(workdir, f"desmume-{attempt}.log")
        with open(log_path, "wb") as log:
            emulator = subprocess.Popen(command, cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                                        stdout=log, stderr=subprocess.STDOUT)
        started = time.monotonic()
        shot = None
        try:
            while time.monotonic() - started < args.timeout:
                time.sleep(0.5)
                if emulator.poll() is not None:
                    break
                shot = capture(display) or shot
                if shot is not None and not any(compare(expected, shot).values()):
                    return time.monotonic() - started
            else:
                save_screenshot(shot, args.keep)
                raise Failure(f"the screens did not match within {args.timeout:.0f} s\n"
                              + (report(compare(expected, shot)) if shot else "no screenshot could be taken"))
        finally:
            stop(emulator)
        with open(log_path, errors="replace") as log:
            output = log.read()
        if SDL_FLAKE in output and attempt < START_ATTEMPTS:
            print(f"DeSmuME failed to start (attempt {attempt}), retrying", file=sys.stderr)
            continue
        raise Failure(f"DeSmuME ended with status {emulator.returncode}:\n{output.strip()[-2000:]}")
    raise Failure("DeSmuME did not start")


def save_screenshot(shot, keep):
    if shot is None or not keep:
        return
    os.makedirs(keep, exist_ok=True)
    rows = b"".join(bytes(((c >> s & 31) << 3) for s in (0, 5, 10)) for line in shot for c in line)
    path = os.path.join(keep, "shown.ppm")
    with open(path, "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (WIDTH, 2 * SCREEN_HEIGHT) + rows)
    print(f"the screens as shown: {path}", file=sys.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", required=True, help="the .nds image to boot")
    parser.add_argument("--expect", required=True, help="directory with top and bottom screens expected")
    parser.add_argument("--timeout", type=float, default=45, help="seconds to wait for the screens to match")
    parser.add_argument("--keep", help="directory for the last screenshot when the screens differ")
    parser.add_argument("--desmume", default="/usr/games/desmume-cli")
    args = parser.parse_args()

    missing = [tool for tool in (args.desmume, "Xvfb", "import", "convert") if shutil.which(tool) is None]
    if missing:
        print("emulator test: missing " + ", ".join(missing) + " (scripts/deps.sh installs them)", file=sys.stderr)
        return 1
    if not os.path.isfile(args.image):
        print(f"emulator test: no image {args.image}", file=sys.stderr)
        return 1

    xvfb = None
    try:
        expected = read_expected(args.expect)
        xvfb, display = start_xvfb()
        with tempfile.TemporaryDirectory(prefix="emulator-test-") as workdir:
            took = run_emulator(args, display, expected, workdir)
        print(f"{os.path.basename(args.image)}: both screens as expected after {took:.1f} s")
        return 0
    except Failure as failure:
        print(f"emulator test, {os.path.basename(args.image)}: {failure}", file=sys.stderr)
        return 1
    finally:
        stop(xvfb)


if __name__ == "__main__":
    sys.exit(main())
