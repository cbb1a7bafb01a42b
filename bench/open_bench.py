#!/usr/bin/env python3
"""Opening a volume: the scan at open walks every directory and every
file's index blocks. Times the whole process (start, open with its scan,
quit) on a 65535-block volume holding N files in subdirectories of 100,
median of several runs, page cache warm.

    bench/open_bench.py BUILD_DIR [RUNS]

BUILD_DIR needs prodos-shell and make_fixture (the tests' fixture builder).
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

COUNTS = (0, 1000, 2500, 5000)
TARGETS = {1000: 0.050, 5000: 0.150}  # seconds


def median_open(shell, image, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        done = subprocess.run([shell, image], input=b"quit\n", stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
        if done.returncode != 0:
            sys.exit("prodos-shell failed on %s" % image)
    return statistics.median(times)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    shell = os.path.join(build, "prodos-shell")
    fixture = os.path.join(build, "make_fixture")
    with tempfile.TemporaryDirectory(prefix="prodos-open-") as work:
        results = {}
        for count in COUNTS:
            image = os.path.join(work, "v%d.po" % count)
            subprocess.run([fixture, "populated", image, str(count)], check=True)
            median_open(shell, image, 3)  # warm the page cache
            results[count] = median_open(shell, image, runs)
        base = results[0]
        print("open of a 65535-block volume, whole process, median of %d runs" % runs)
        for count in COUNTS:
            extra = results[count] - base
            per_file = " %6.2f us a file" % (extra / count * 1e6) if count else ""
            target = TARGETS.get(count)
            mark = "   target %3.0f ms: %s" % (target * 1000, "met" if results[count] < target
                                                 else "MISSED") if target else ""
            print("%6d files  %7.2f ms  (+%6.2f ms over an empty volume)%s%s"
                  % (count, results[count] * 1000, extra * 1000, per_file, mark))


if __name__ == "__main__":
    main()
