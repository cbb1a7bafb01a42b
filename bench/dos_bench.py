#!/usr/bin/env python3
"""DOS 3.3 disks beside ProDOS volumes of the same size: list and export
every file of a full 140K DOS disk, in DOS order (.dsk) and as a WOZ, and
the same work on a 140K ProDOS volume holding the same files (.po and
.woz), in the same run, interleaved. Prints the median of several runs, the
time per file, and the ratio of DOS to ProDOS; times include starting the
program. The target: a DOS file no slower than a ProDOS one.

    bench/dos_bench.py BUILD_DIR [RUNS]

BUILD_DIR holds prodos-shell and prodos-mkvol. The files (made up here:
text, BASIC-like bytes, code) are imported by the shell itself, as text,
binary and plain files, until the DOS catalog or the disk is full; the
ProDOS volume gets the same host files.
"""

import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def make_files(folder, count, rng):
    names = []
    for n in range(count):
        kind = n % 3
        size = rng.randrange(200, 1400)
        if kind == 0:
            name = "NOTE%d.TXT" % n
            data = b"".join(b"LINE %d OF A NOTE\n" % i for i in range(size // 18))
        elif kind == 1:
            name = "CODE%d#062000" % n
            data = bytes(rng.randrange(256) for _ in range(size))
        else:
            name = "DATA%d#f20000" % n
            data = bytes((i * 7 + n) & 0xFF for i in range(size))
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        names.append(name)
    return names


def shell(build, folder, script, *images):
    done = subprocess.run([os.path.join(build, "prodos-shell"), "-q", *images],
                          input=script.encode(), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, cwd=folder)
    if done.returncode not in (0, 4):
        sys.exit("prodos-shell failed: " + done.stdout.decode(errors="replace")[-400:])
    return done.stdout.decode(errors="replace")


def build_images(build, folder, files):
    mkvol = os.path.join(build, "prodos-mkvol")
    for image in ("dos.dsk", "dos.woz"):
        subprocess.run([mkvol, "--dos", image], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL)
    for image in ("pro.po", "pro.woz"):
        subprocess.run([mkvol, image, "280", "PRO"], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL)
    imports = "".join("import in/%s\n" % name for name in files)
    counts = {}
    for image in ("dos.dsk", "dos.woz", "pro.po", "pro.woz"):
        shell(build, folder, imports + "quit\n", image)
        said = shell(build, folder, "exportdir -p count\nquit\n", image)
        shutil.rmtree(os.path.join(folder, "count"), ignore_errors=True)
        exported = [line for line in said.splitlines() if line.endswith(" exported.")]
        counts[image] = int(exported[-1].split()[0]) if exported else 0
    return counts


def timed(build, folder, image):
    out = os.path.join(folder, "out")
    shutil.rmtree(out, ignore_errors=True)
    start = time.perf_counter()
    shell(build, folder, "dir\nexportdir -p out\nquit\n", image)
    elapsed = time.perf_counter() - start
    shutil.rmtree(out, ignore_errors=True)
    return elapsed


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    rng = random.Random(32)
    folder = tempfile.mkdtemp(prefix="dos-bench-")
    try:
        os.mkdir(os.path.join(folder, "in"))
        # 105 entries fill a DOS catalog; a ProDOS root of 280 blocks holds 51.
        files = make_files(os.path.join(folder, "in"), 51, rng)
        counts = build_images(build, folder, files)
        images = ["dos.dsk", "pro.po", "dos.woz", "pro.woz"]
        times = {image: [] for image in images}
        for _ in range(runs):
            for image in images:
                times[image].append(timed(build, folder, image))
        print("%-9s %6s %10s %12s" % ("image", "files", "median s", "ms per file"))
        per_file = {}
        for image in images:
            median = statistics.median(times[image])
            per_file[image] = median / max(counts[image], 1) * 1000
            print("%-9s %6d %10.4f %12.3f" % (image, counts[image], median, per_file[image]))
        for dos, pro in (("dos.dsk", "pro.po"), ("dos.woz", "pro.woz")):
            print("%s / %s per file: %.2f" % (dos, pro, per_file[dos] / per_file[pro]))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
