#!/usr/bin/env python3
"""The shell beside the host's own tools doing the same, in the same run:
export and import of a 16,776,704-byte file beside cp (the import also
beside a copy synced to the disk, `dd conv=fsync`, as the shell syncs the
image at the end of each command), exportdir -r of
250, 5000 and 21,291 small files beside cp -r, and the write-back of a
gzip image (800K and 32 MB) beside gzip -d and gzip of the same image.

    bench/yardstick_bench.py BUILD_DIR [RUNS] [--also OTHER_BUILD] [--quick]
                             [--only WORD] [--cadius CADIUS]

Whole processes, started from here one after another: the shell, then its
yardstick (then OTHER_BUILD's shell, with --also), and again, RUNS times
(default 11); each figure is the median, each ratio the median of the
ratios of the runs taken side by side, so that a machine whose speed
drifts moves both. The page cache is warm and nothing is left to write
back before each run (os.sync, not timed); a target is removed before each
run, not timed, unless the row is about an existing one. The min and max
ratio of the pairs are printed too: on a shared machine their spread is
the noise. --quick leaves out the 5000 and 21,291 files and the 32 MB
image; --only runs the rows whose label holds WORD (export, import,
exportdir, check, write-back). --cadius CADIUS runs `CADIUS EXTRACTFOLDER`
of the same folder beside each exportdir row, and adds `check` of a full
volume beside `CADIUS CHECKVOLUME` (a build of cadius, which is no Debian
package).
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_shell_bench import code, text  # noqa: E402  (made-up files)

import random  # noqa: E402

BIG = 16_776_704  # the largest file a tree holds
FULL = 21_291     # files of 1 KB that fill a 65535-block volume's subdirectory


CPU = {}  # the processor seconds (user and system) of the last run()


def run(argv, cwd=None):
    """Runs argv; returns its wall seconds, and leaves its processor
    seconds in CPU["last"]."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, cwd=cwd)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit("failed (status %d): %s" % (child.returncode, " ".join(argv)))
    CPU["last"] = usage.ru_utime + usage.ru_stime
    return elapsed


def run_all(commands):
    """Runs each argv in turn: (wall seconds, processor seconds) added up."""
    wall = cpu = 0.0
    for argv in commands:
        wall += run(argv)
        cpu += CPU["last"]
    return wall, cpu


def remove(*names):
    for name in names:
        if os.path.isdir(name) and not os.path.islink(name):
            shutil.rmtree(name)
        elif os.path.lexists(name):
            os.remove(name)


class Row:
    """One operation: `cases` are (label, prepare, commands) run in turn;
    `commands` is a list of argv run one after another (their times add)."""

    def __init__(self, label):
        self.label = label
        self.times = {}
        self.cpu = {}

    def add(self, name, wall, cpu):
        self.times.setdefault(name, []).append(wall)
        self.cpu.setdefault(name, []).append(cpu)

    def measure(self, cases, runs):
        for _ in range(runs):
            for name, prepare, commands in cases:
                prepare()
                os.sync()
                self.add(name, *run_all(commands))

    def print(self, names):
        ours, yardstick = names[0], names[1]

        def ratio(of, a, b):
            return statistics.median([x / y for x, y in zip(of[a], of[b])])

        pairs = [a / b for a, b in zip(self.times[ours], self.times[yardstick])]
        cells = ["%s %8.2f ms" % (n, statistics.median(self.times[n]) * 1000) for n in names
                 if n in self.times]
        line = "%-44s %s   ratio %.2f (pairs %.2f-%.2f; cpu %.2f)" % (
            self.label, "   ".join(cells), statistics.median(pairs), min(pairs), max(pairs),
            ratio(self.cpu, ours, yardstick))
        for other in names[2:]:
            if other in self.times:
                line += "   over %s %.2f (cpu %.2f)" % (other, ratio(self.times, ours, other),
                                                     ratio(self.cpu, ours, other))
        print(line, flush=True)


def small_tree(folder, count):
    """`folder`/SUB holding `count` files of 1 KB."""
    os.makedirs(os.path.join(folder, "SUB"))
    for n in range(count):
        with open(os.path.join(folder, "SUB", "F%05d.TXT" % n), "wb") as f:
            f.write(os.urandom(1024))


def made_up_files(folder, total, seed):
    """Text and 6502 code of mixed sizes, `total` bytes or so, in folders
    D00, D01... of `folder`, 40 files each; returns the folders' names."""
    rng = random.Random(seed)
    os.mkdir(folder)
    made, n, folders = 0, 0, []
    while made < total:
        if n % 40 == 0:
            folders.append("D%02d" % (n // 40))
            os.mkdir(os.path.join(folder, folders[-1]))
        size = rng.choice((300, 2000, 6000, 15000, 40000, 120000))
        data = text(rng, size) if n % 2 == 0 else code(rng, size)
        name = "F%04d.%s" % (n % 40, "TXT" if n % 2 == 0 else "BIN")
        with open(os.path.join(folder, folders[-1], name), "wb") as f:
            f.write(data)
        made += size
        n += 1
    return folders


class Bench:
    """The builds measured and the rows asked for."""

    def __init__(self, build, also, runs, quick, only, cadius=None):
        self.shells = {"shell": os.path.join(build, "prodos-shell")}
        if also:
            self.shells["other"] = os.path.join(also, "prodos-shell")
        self.cadius = cadius
        self.mkvol = os.path.join(build, "prodos-mkvol")
        self.runs, self.quick, self.only = runs, quick, only
        self.names = ["shell", "yardstick"] + (["other"] if also else []) + (
            ["cadius"] if cadius else [])

    def wanted(self, label):
        return self.only is None or self.only in label

    def row(self, label, yardstick, prepare, shell_argv, runs=None, peer=None):
        """Each shell with `shell_argv` after `prepare`, beside `yardstick`
        (prepare, argv list), and `peer` (the same) where given."""
        if not self.wanted(label):
            return
        cases = [("shell", prepare, [[self.shells["shell"]] + shell_argv]),
                 ("yardstick",) + yardstick]
        if "other" in self.shells:
            cases.append(("other", prepare, [[self.shells["other"]] + shell_argv]))
        if peer:
            cases.append(("cadius",) + peer)
        row = Row(label)
        row.measure(cases, runs or self.runs)
        row.print(self.names)

    def mkvol_image(self, name, blocks=65535, volume="BENCH"):
        remove(name)
        subprocess.run([self.mkvol, name, str(blocks), volume], check=True,
                       stdout=subprocess.DEVNULL)

    def shell(self, image, commands):
        subprocess.run([self.shells["shell"], "-q", image, "-c", commands], check=True,
                       stdout=subprocess.DEVNULL)

    def big_file(self):
        with open("big.bin", "wb") as f:
            f.write(os.urandom(BIG))
        self.mkvol_image("big.po")
        self.shell("big.po", "import big.bin")
        self.row("export 16 MB, new target",
                 (lambda: remove("copy.bin"), [["cp", "big.bin", "copy.bin"]]),
                 lambda: remove("out.bin"), ["-q", "big.po", "-c", "export BIG.BIN out.bin"])
        shutil.copyfile("big.bin", "out.bin")
        shutil.copyfile("big.bin", "copy.bin")
        self.row("export 16 MB over an existing file",
                 (lambda: None, [["cp", "big.bin", "copy.bin"]]),
                 lambda: None, ["-q", "-y", "big.po", "-c", "export BIG.BIN out.bin"])
        # Into an image as prodos-mkvol makes it: blocks reserved, none written.
        self.row("import 16 MB into a fresh image",
                 (lambda: remove("copy.bin"), [["cp", "big.bin", "copy.bin"]]),
                 lambda: self.mkvol_image("fresh.po"),
                 ["-q", "fresh.po", "-c", "import big.bin"])
        # The shell syncs the image at the end of the command; cp leaves the
        # bytes to be written back later. The same bytes copied and synced:
        SYNCED = ["dd", "if=big.bin", "of=copy.bin", "bs=1M", "conv=fsync", "status=none"]
        self.row("import 16 MB into a fresh image, beside a synced copy",
                 (lambda: remove("copy.bin"), [SYNCED]),
                 lambda: self.mkvol_image("fresh.po"),
                 ["-q", "fresh.po", "-c", "import big.bin"])
        remove("big.bin", "big.po", "out.bin", "copy.bin", "fresh.po")

    def small_files(self):
        for count in (250,) if self.quick else (250, 5000, FULL):
            label = "exportdir -r of %d files of 1 KB" % count
            if not self.wanted(label):
                continue
            small_tree("tree", count)
            self.mkvol_image("many.po")
            self.shell("many.po", "mkdir SUB; cd SUB; import tree/SUB/*")
            peer = None
            if self.cadius:
                def fresh_folder():
                    remove("extracted")
                    os.mkdir("extracted")
                peer = (fresh_folder, [[self.cadius, "EXTRACTFOLDER", "many.po", "/BENCH/SUB",
                                        "extracted/"]])
            self.row(label, (lambda: remove("copies"), [["cp", "-r", "tree", "copies"]]),
                     lambda: remove("out"), ["-q", "many.po", "-c", "exportdir -r out"],
                     self.runs if count <= 5000 else max(5, self.runs // 2), peer)
            remove("out", "copies", "tree", "many.po")

    def check_full(self):
        """check of a full volume (21,291 files of 1 KB) beside cadius
        CHECKVOLUME, with --cadius."""
        label = "check of a full volume (%d files)" % FULL
        if not self.cadius or not self.wanted(label):
            return
        small_tree("tree", FULL)
        self.mkvol_image("full.po")
        self.shell("full.po", "mkdir SUB; cd SUB; import tree/SUB/*")
        remove("tree")
        self.row(label, (lambda: None, [[self.cadius, "CHECKVOLUME", "full.po"]]),
                 lambda: None, ["-q", "-r", "full.po", "-c", "check"])
        remove("full.po")

    def write_back(self):
        sizes = ((1600, "800K"),) + (() if self.quick else ((65535, "32 MB"),))
        for blocks, size in sizes:
            if not self.wanted(".gz write-back of a %s volume" % size):
                continue
            folders = made_up_files("files", blocks * 512 * 6 // 10, blocks)
            self.mkvol_image("v.po", blocks, "GZ")
            self.shell("v.po", "; ".join("mkdir %s; cd %s; import files/%s/*; cd /GZ"
                                         % (d, d, d) for d in folders))
            subprocess.run(["gzip", "-f", "v.po"], check=True)
            shutil.copyfile("v.po.gz", "w.po.gz")
            label = ".gz write-back of a %s volume (%d K packed)" % (
                size, os.path.getsize("v.po.gz") // 1024)
            turn = [0]

            def rename():
                # Every run changes the volume: a name goes back and forth.
                turn[0] += 1
                names = ["F0000.TXT", "RENAMED"]
                old, new = names if turn[0] % 2 else names[::-1]
                return ["-q", "v.po.gz", "-c", "cd D00; rename %s %s" % (old, new)]

            row = Row(label)
            for _ in range(self.runs):
                for name in self.names:
                    if name == "cadius":
                        continue  # no write-back of gzip images
                    os.sync()
                    if name == "yardstick":
                        remove("w.po")
                        row.add(name, *run_all([["gzip", "-d", "-f", "w.po.gz"],
                                                ["gzip", "w.po"]]))
                    else:
                        row.add(name, *run_all([[self.shells[name]] + rename()]))
            row.print(self.names)
            remove("v.po.gz", "w.po.gz", "w.po", "files")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]

    def option(name):
        if name not in sys.argv:
            return None
        value = sys.argv[sys.argv.index(name) + 1]
        args.remove(value)
        return value

    also = option("--also")
    only = option("--only")
    cadius = option("--cadius")
    build = os.path.abspath(args[0] if args else "build")
    runs = int(args[1]) if len(args) > 1 else 11
    bench = Bench(build, os.path.abspath(also) if also else None, runs,
                  "--quick" in sys.argv, only, os.path.abspath(cadius) if cadius else None)
    work = tempfile.mkdtemp(prefix="prodos-yardstick-")
    try:
        os.chdir(work)
        bench.big_file()
        bench.small_files()
        bench.check_full()
        bench.write_back()
    finally:
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
