#!/usr/bin/env python3
"""Partitioned media: opening and listing every volume of a 2 GB CFFA card
image (sparse) whose first 8 slots hold full-size volumes of 65535 blocks,
beside opening the same 8 volumes as 8 separate images. Times the whole
process (start, open of everything with its scan, a listing of every
volume, quit), median of several runs, page cache warm.

    bench/partitions_bench.py BUILD_DIR [RUNS] [FILES]

BUILD_DIR needs prodos-shell and make_fixture (the tests' fixture builder);
each volume holds FILES files (default 1000) in subdirectories of 100.
Target: the card within 1.1 times the separate images.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

SLOT_BYTES = 65536 * 512
CARD_BYTES = 2 * 1024 ** 3
VOLUMES = 8
TARGET = 1.10
CHUNK = 64 * 1024


def named(volume, name):
    """The volume with its volume directory header renamed: eight volumes
    of one name would not open side by side as separate images."""
    data = bytearray(volume)
    at = 2 * 512 + 4
    data[at] = (data[at] & 0xF0) | len(name)
    data[at + 1:at + 16] = name.encode("ascii").ljust(15, b"\0")
    return bytes(data)


def write_sparse(path, pieces, size):
    """A file of `size` bytes holding `pieces` (offset, bytes), written
    only where the bytes are not zero: the rest is a hole."""
    with open(path, "wb") as f:
        for offset, data in pieces:
            for at in range(0, len(data), CHUNK):
                chunk = data[at:at + CHUNK]
                if chunk.count(0) != len(chunk):
                    f.seek(offset + at)
                    f.write(chunk)
        f.truncate(size)


def median_run(shell, args, script, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        done = subprocess.run([shell, *args], input=script, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
        if done.returncode != 0:
            sys.exit("prodos-shell failed (%d) on %s" % (done.returncode, " ".join(args)))
    return statistics.median(times)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 11
    files = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    shell = os.path.join(build, "prodos-shell")
    fixture = os.path.join(build, "make_fixture")
    with tempfile.TemporaryDirectory(prefix="prodos-partitions-") as work:
        base = os.path.join(work, "base.po")
        subprocess.run([fixture, "populated", base, str(files)], check=True)
        with open(base, "rb") as f:
            volume = f.read()
        names = ["V%d" % (n + 1) for n in range(VOLUMES)]
        separate = []
        pieces = []
        for slot, name in enumerate(names):
            data = named(volume, name)
            path = os.path.join(work, name.lower() + ".po")
            write_sparse(path, [(0, data)], len(data))
            separate.append(path)
            pieces.append((slot * SLOT_BYTES, data))
        card = os.path.join(work, "card.hdv")
        write_sparse(card, pieces, CARD_BYTES)
        on_disk = os.stat(card).st_blocks * 512
        results = {}
        for listing in ("dir", "dir -r"):
            script = "".join("%s /%s\n" % (listing, name) for name in names) + "quit\n"
            script = script.encode("ascii")
            median_run(shell, [card], script, 2)  # warm the page cache
            median_run(shell, separate, script, 2)
            card_time = median_run(shell, [card], script, runs)
            separate_time = median_run(shell, separate, script, runs)
            results[listing] = (card_time, separate_time)
        print("8 volumes of 65535 blocks, %d files each; a %d MB card image (%d MB on "
              "disk) beside 8 images; whole process, median of %d runs"
              % (files, CARD_BYTES // 2 ** 20, on_disk // 2 ** 20, runs))
        for listing, (card_time, separate_time) in results.items():
            ratio = card_time / separate_time
            print("open + %-7s every volume: card %7.2f ms, separate %7.2f ms, "
                  "%.3fx   target %.2fx: %s"
                  % (listing, card_time * 1000, separate_time * 1000, ratio, TARGET,
                     "met" if ratio <= TARGET else "MISSED"))


if __name__ == "__main__":
    main()
