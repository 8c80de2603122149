#!/usr/bin/env python3
"""Boots a DS image in DeSmuME under a private Xvfb display, with no storage, and compares both
screens with expected ones, cell by cell (8 x 8 pixels) in 15-bit colour.

The expected screens are EXPECT/top.png and EXPECT/bottom.png (or .ppm), 256 x 192 each. The
screens are captured every half second until they match or the time is up; on a mismatch the
last capture is kept in --keep and the differing cells are listed.
"""
import argparse
import os
import sys
import tempfile

from desmume import DESMUME, Display, Emulator, Failure, missing_tools, read_expected


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", required=True, help="the .nds image to boot")
    parser.add_argument("--expect", required=True, help="directory with top and bottom screens expected")
    parser.add_argument("--timeout", type=float, default=45, help="seconds to wait for the screens to match")
    parser.add_argument("--keep", help="directory for the last screenshot when the screens differ")
    parser.add_argument("--desmume", default=DESMUME)
    args = parser.parse_args()

    missing = missing_tools(args.desmume)
    if missing:
        print("emulator test: missing " + ", ".join(missing) + " (scripts/deps.sh installs them)", file=sys.stderr)
        return 1
    if not os.path.isfile(args.image):
        print(f"emulator test: no image {args.image}", file=sys.stderr)
        return 1

    try:
        expected = read_expected(args.expect)
        with Display() as display, tempfile.TemporaryDirectory(prefix="emulator-test-") as workdir:
            with Emulator(display, args.image, workdir, desmume=args.desmume) as emulator:
                took = emulator.wait_for_screens(expected, args.timeout, args.keep)
        print(f"{os.path.basename(args.image)}: both screens as expected after {took:.1f} s")
        return 0
    except Failure as failure:
        print(f"emulator test, {os.path.basename(args.image)}: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
