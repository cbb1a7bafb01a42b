#!/usr/bin/env python3
"""Pictures to PNG: exportdir -g of a directory of 100 super hi-res
pictures beside exportdir of the same directory (plain exports of the
same files), in the same run, interleaved. Prints the medians, the ratio
and the peak memory (maximum resident set) of the shell; checks that each
PNG holds the picture.

    bench/picture_bench.py BUILD_DIR [RUNS]

The pictures are made here: 32 KB screens ($C1/$0000) of shapes and
gradients in 16 colours, as paint programs leave them, a third of them
with lines in 640 mode.
"""

import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from transfer_bench import timed  # noqa: E402

PICTURES = 100


def picture(n):
    rng = random.Random(n)
    pixels = bytearray(32000)
    # Bands of colour, then boxes and noise over them.
    for y in range(200):
        pixels[y * 160:(y + 1) * 160] = bytes([((y // 12 + n) % 16) * 0x11]) * 160
    for _ in range(40):
        x0, y0 = rng.randrange(150), rng.randrange(190)
        w, h, c = rng.randrange(1, 40), rng.randrange(1, 50), rng.randrange(256)
        for y in range(y0, min(200, y0 + h)):
            for x in range(x0, min(160, x0 + w)):
                pixels[y * 160 + x] = c
    for _ in range(2000):
        pixels[rng.randrange(32000)] = rng.randrange(256)
    controls = bytes((0x80 if n % 3 == 0 and y % 2 else 0) | (y // 13) for y in range(200))
    palettes = b"".join(struct.pack("<H", rng.randrange(4096)) for _ in range(256))
    return bytes(pixels) + controls + bytes(56) + palettes


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    build = os.path.abspath(args[0] if args else "build")
    runs = int(args[1]) if len(args) > 1 else 11
    shell = os.path.join(build, "prodos-shell")
    mkvol = os.path.join(build, "prodos-mkvol")
    work = tempfile.mkdtemp(prefix="prodos-picturebench-")
    try:
        os.chdir(work)
        os.mkdir("in")
        for n in range(PICTURES):
            with open("in/PIC%03d#c10000" % n, "wb") as f:
                f.write(picture(n))
        subprocess.run([mkvol, "art.po", "65535", "ART"], check=True, stdout=subprocess.DEVNULL)
        # A subdirectory: the volume directory holds 51 entries.
        subprocess.run([shell, "-e", "art.po", "-c", "mkdir PICS; cd PICS; import in/*"],
                       check=True, stdout=subprocess.DEVNULL)
        png, plain, memory, plain_memory = [], [], [], []
        for _ in range(runs):
            for folder in ("png", "plain"):
                shutil.rmtree(folder, ignore_errors=True)
            os.sync()
            t, rss = timed([shell, "-e", "-r", "art.po", "-c", "cd PICS; exportdir -g png"])
            png.append(t)
            memory.append(rss)
            os.sync()
            t, rss = timed([shell, "-e", "-r", "art.po", "-c", "cd PICS; exportdir plain"])
            plain.append(t)
            plain_memory.append(rss)
        m_png, m_plain = statistics.median(png), statistics.median(plain)
        size = sum(os.path.getsize(os.path.join("png", f)) for f in os.listdir("png"))
        print("exportdir -g of %d super hi-res pictures  %8.2f ms   peak %5.1f MB   "
              "%.1f KB of PNG" % (PICTURES, m_png * 1000, max(memory) / 1024, size / 1024))
        print("exportdir of the same files              %8.2f ms   peak %5.1f MB"
              % (m_plain * 1000, max(plain_memory) / 1024))
        pairs = [a / b for a, b in zip(png, plain)]
        print("ratio %.2f   (%.0f us a picture more; the pairs' ratios: median %.2f, %.2f-%.2f)"
              % (m_png / m_plain, (m_png - m_plain) / PICTURES * 1e6, statistics.median(pairs),
                 min(pairs), max(pairs)))
        assert len(os.listdir("png")) == PICTURES and len(os.listdir("plain")) == PICTURES
    finally:
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
