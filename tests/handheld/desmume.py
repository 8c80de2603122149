"""DeSmuME under a private Xvfb display, for the emulator tests: starting both, reading and
comparing the screens, sending keys.

DeSmuME facts relied on: its window sits at (0, 0) of the display, 256 x 384 at 1:1, top screen
first; it shows a 5-bit channel v as v << 3; its SDL opens the display twice, closing the first
connection, so Xvfb runs with -noreset (otherwise the server resets in between and the second
connection is refused: "Error trying to initialize SDL"), and SDL is held to X11 (otherwise it
falls back to drawing the screens as coloured text into the log, with no window); a start that
still fails that way is retried; a crashed program leaves it running, so it is always ended by
its process id; keys reach it through xdotool once its window has the focus, and
follow the wall clock. With its gdb stub on it spins a core at full speed while the stub holds
the ARM9 at its entry, and a held ARM9 leaves it deaf to SIGTERM.
"""
import contextlib
import os
import shutil
import signal
import subprocess
import sys
import time

WIDTH, SCREEN_HEIGHT = 256, 192
CELL = 8
SDL_FLAKE = "Error trying to initialize SDL"
START_ATTEMPTS = 5
WINDOW_WAIT = 20  # seconds for a started emulator to show its window
DESMUME = "/usr/games/desmume-cli"

# DeSmuME's keyboard: x = A, z = B, Return = Start, Right Shift = Select, arrows = D-pad.
KEYS = {"a": "x", "b": "z", "start": "Return", "select": "Shift_R",
        "up": "Up", "down": "Down", "left": "Left", "right": "Right", "l": "q", "r": "w"}


class Failure(Exception):
    pass


def missing_tools(desmume, *tools):
    """The tools of a test that are not installed, for a message naming them."""
    return [tool for tool in (desmume, "Xvfb", "import", "convert", "xdotool") + tools if shutil.which(tool) is None]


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
        data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True, capture_output=True,
                              timeout=60).stdout
    except subprocess.CalledProcessError as e:
        raise Failure(f"cannot read {path}: {e.stderr.decode(errors='replace').strip()}")
    return to_15bit(*parse_ppm(data, path))


def read_expected(directory):
    """Both screens expected, from DIRECTORY/top and bottom (.png or .ppm), 256 x 192 each."""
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


def save_screenshot(shot, keep, name="shown.ppm"):
    if shot is None or not keep:
        return
    os.makedirs(keep, exist_ok=True)
    rows = b"".join(bytes(((c >> s & 31) << 3) for s in (0, 5, 10)) for line in shot for c in line)
    path = os.path.join(keep, name)
    with open(path, "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (WIDTH, 2 * SCREEN_HEIGHT) + rows)
    print(f"the screens as shown: {path}", file=sys.stderr)


def stop(process, grace=5):
    if process is None or process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


@contextlib.contextmanager
def stopped(pid):
    """Process PID stopped (SIGSTOP) for the length of a with block: its memory holds still while
    it is read or written through /proc, and an emulator spinning in its gdb stub's hold costs
    nothing meanwhile."""
    os.kill(pid, signal.SIGSTOP)
    try:
        deadline = time.monotonic() + 5
        while _state(pid) not in ("T", "t", None) and time.monotonic() < deadline:
            time.sleep(0.005)
        yield
    finally:
        with contextlib.suppress(ProcessLookupError):  # an emulator that died meanwhile says why elsewhere
            os.kill(pid, signal.SIGCONT)


def _state(pid):
    """The process's state letter from /proc (R, S, T...), or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rpartition(")")[2].split()[0]
    except (OSError, IndexError):
        return None


class Display:
    """A private Xvfb display for the length of a with block; `name` is its DISPLAY value."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "640x480x24",
                                      "-nolisten", "tcp", "-noreset"],
                                     pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            stop(self.xvfb)
            raise Failure("Xvfb did not start: " + self.xvfb.stderr.read().decode(errors="replace").strip())
        self.name = ":" + number
        return self

    def __exit__(self, *exc):
        stop(self.xvfb)
        return False

    def run(self, command, **kwargs):
        return subprocess.run(command, env=dict(os.environ, DISPLAY=self.name), capture_output=True,
                              timeout=30, **kwargs)

    def capture(self):
        """Both screens as shown, as rows of 15-bit colours (top screen first), or None."""
        result = self.run(["import", "-window", "root", "-crop", f"{WIDTH}x{2 * SCREEN_HEIGHT}+0+0",
                           "+repage", "-depth", "8", "ppm:-"])
        if result.returncode != 0:
            return None
        return to_15bit(*parse_ppm(result.stdout, "screenshot"))


class Emulator:
    """DeSmuME running IMAGE on DISPLAY in WORKDIR (its current directory, which also gets its
    output), for the length of a with block; ended there by its process id."""

    def __init__(self, display, image, workdir, options=(), desmume=DESMUME):
        self.display = display
        self.command = [desmume, "--disable-sound", *options, os.path.abspath(image)]
        self.workdir = workdir
        self.process = None
        self.window = None
        self.log_path = None

    def __enter__(self):
        for attempt in range(1, START_ATTEMPTS + 1):
            self.log_path = os.path.join(self.workdir, f"desmume-{attempt}.log")
            with open(self.log_path, "wb") as log:
                self.process = subprocess.Popen(self.command, cwd=self.workdir,
                                                env=dict(os.environ, DISPLAY=self.display.name, SDL_VIDEODRIVER="x11"),
                                                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
            self.window = self._wait_for_window()
            if self.window is not None:
                return self
            stop(self.process)
            if SDL_FLAKE in self.log() and attempt < START_ATTEMPTS:
                print(f"DeSmuME failed to start (attempt {attempt}), retrying", file=sys.stderr)
                continue
            raise Failure(self.ended())
        raise Failure("DeSmuME did not start")

    def __exit__(self, *exc):
        stop(self.process)
        return False

    def kill(self):
        """Ends the emulator at once: one whose ARM9 the gdb stub holds ignores SIGTERM, and a
        polite stop would wait out its grace period for nothing."""
        self.process.kill()
        self.process.wait()

    @property
    def pid(self):
        return self.process.pid

    def log(self):
        with open(self.log_path, errors="replace") as log:
            return log.read()

    def ended(self):
        status = self.process.poll()
        how = f"ended with status {status}" if status is not None else "showed no window"
        # Lines drawn with terminal escapes are screen art, not messages.
        lines = [line for line in self.log().splitlines() if "\x1b" not in line and line.strip()]
        return f"DeSmuME {how}:\n" + "\n".join(lines[-20:])

    def _wait_for_window(self):
        deadline = time.monotonic() + WINDOW_WAIT
        while time.monotonic() < deadline and self.process.poll() is None:
            found = self.display.run(["xdotool", "search", "--name", "Desmume"])
            if found.returncode == 0 and found.stdout.split():
                return found.stdout.split()[0].decode()
            time.sleep(0.2)
        return None

    def wait_for_screens(self, expected, timeout, keep=None):
        """Captures the screens every half second until they are EXPECTED; the time that took.
        On a timeout the last capture goes to KEEP and the differing cells are named."""
        started = time.monotonic()
        shot = None
        while time.monotonic() - started < timeout:
            if self.process.poll() is not None:
                raise Failure(self.ended())
            shot = self.display.capture() or shot
            if shot is not None and not any(compare(expected, shot).values()):
                return time.monotonic() - started
            time.sleep(0.5)
        save_screenshot(shot, keep)
        raise Failure(f"the screens did not match within {timeout:.0f} s\n"
                      + (report(compare(expected, shot)) if shot else "no screenshot could be taken"))

    def press(self, key, hold=0.15, gap=0.15):
        """Holds a DS key (a, b, up, down...) for HOLD seconds, then lets go for GAP seconds."""
        name = KEYS[key]
        for step, pause in (("keydown", hold), ("keyup", gap)):
            result = self.display.run(["xdotool", "windowfocus", "--sync", self.window, step, name])
            if result.returncode != 0:
                raise Failure(f"xdotool {step} {name}: {result.stderr.decode(errors='replace').strip()}")
            time.sleep(pause)
