#!/usr/bin/env python3
"""Peak memory (maximum resident set, from GNU time) of whole runs of the
shell on a full 65535-block volume of 21,291 files of 1 KB in one
subdirectory: open, check, the listing of the subdirectory and of the
whole tree, every file deleted and every file renamed (one script each);
and the write-back of a 32 MB .po.gz (a 65535-block volume 60% full of
made-up text and 6502 code) after a rename. Each figure is the largest of
RUNS runs (default 3), with the median time beside it.

    bench/memory_bench.py BUILD_DIR [RUNS] [--also OTHER_BUILD]

With --also, OTHER_BUILD's shell runs each case too, in turn with BUILD_DIR's.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from yardstick_bench import made_up_files  # noqa: E402

FULL = 21_291  # files of 1 KB that fill a 65535-block volume's subdirectory
TIME = "/usr/bin/time"


def peak(argv, stdin_path=None):
    """(peak resident KB, seconds) of one run."""
    report = tempfile.NamedTemporaryFile(mode="r", suffix=".rss")
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    start = time.perf_counter()
    done = subprocess.run([TIME, "-q", "-f", "%M", "-o", report.name, *argv], stdin=stdin,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if stdin_path:
        stdin.close()
    if done.returncode != 0:
        sys.exit("failed (status %d): %s" % (done.returncode, " ".join(argv)))
    return int(report.read().split()[-1]), elapsed


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    also = None
    if "--also" in sys.argv:
        also = os.path.abspath(sys.argv[sys.argv.index("--also") + 1])
        args.remove(sys.argv[sys.argv.index("--also") + 1])
    if not os.path.exists(TIME):
        sys.exit("needs GNU time (%s)" % TIME)
    build = os.path.abspath(args[0] if args else "build")
    runs = int(args[1]) if len(args) > 1 else 3
    shells = [os.path.join(build, "prodos-shell")]
    if also:
        shells.append(os.path.join(also, "prodos-shell"))
    mkvol = os.path.join(build, "prodos-mkvol")
    work = tempfile.mkdtemp(prefix="prodos-memory-")
    try:
        os.chdir(work)
        os.mkdir("files")
        for n in range(FULL):
            with open("files/F%05d.TXT" % n, "wb") as f:
                f.write(os.urandom(1024))
        subprocess.run([mkvol, "full.po", "65535", "FULL"], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run([shells[0], "-q", "full.po", "-c", "mkdir SUB; cd SUB; import files/*"],
                       check=True, stdout=subprocess.DEVNULL)
        shutil.rmtree("files")
        names = ["F%05d.TXT" % n for n in range(FULL)]
        with open("delete.txt", "w") as f:
            f.write("cd SUB\n" + "".join("delete -f %s\n" % n for n in names))
        with open("rename.txt", "w") as f:
            f.write("cd SUB\n" + "".join("rename %s R%s\n" % (n, n[1:]) for n in names))

        folders = made_up_files("gz", 65535 * 512 * 6 // 10, 65535)
        subprocess.run([mkvol, "v.po", "65535", "GZ"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([shells[0], "-q", "v.po", "-c", "; ".join(
            "mkdir %s; cd %s; import gz/%s/*; cd /GZ" % (d, d, d) for d in folders)],
            check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["gzip", "-f", "v.po"], check=True)
        shutil.rmtree("gz")
        volume_bytes = 65535 * 512

        cases = [
            ("open a full volume", ["-q", "full.po", "-c", "stat"], None, None),
            ("check it", ["-q", "full.po", "-c", "check"], None, None),
            ("list its 21,291 files", ["-q", "full.po", "-c", "cd SUB; dir"], None, None),
            ("list the whole tree", ["-q", "full.po", "-c", "dir -r"], None, None),
            ("delete every file", ["-q", "-n", "work.po"], "delete.txt", "full.po"),
            ("rename every file", ["-q", "-n", "work.po"], "rename.txt", "full.po"),
        ]
        turn = [0]

        def gz_rename():
            turn[0] += 1
            old, new = ("F0000.TXT", "RENAMED") if turn[0] % 2 else ("RENAMED", "F0000.TXT")
            return ["-q", "v.po.gz", "-c", "cd D00; rename %s %s" % (old, new)]

        print("peak resident set, largest of %d runs (median time)" % runs)
        for label, argv, script, copy_of in cases + [
                ("write-back of a 32 MB .po.gz (%d K packed)"
                 % (os.path.getsize("v.po.gz") // 1024), None, None, None)]:
            cells, first = [], None
            for shell in shells:
                peaks, times = [], []
                for _ in range(runs):
                    if copy_of:
                        shutil.copyfile(copy_of, "work.po")
                    got, seconds = peak([shell] + (argv or gz_rename()), script)
                    peaks.append(got)
                    times.append(seconds)
                first = first if first is not None else max(peaks)
                cells.append("%7.1f MB (%7.1f ms)" % (max(peaks) * 1024 / 1e6,
                                                      statistics.median(times) * 1000))
            extra = ""
            if argv is None:
                extra = "   %.2f times the volume" % (first * 1024 / volume_bytes)
            print("%-46s %s%s" % (label, "   ".join(cells), extra), flush=True)
    finally:
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
