#!/usr/bin/env python3
"""Copy benchmarks: copy between two open 65535-block volumes, each beside
cp of the same bytes between host files in the same run, interleaved.
Prints the median of several runs, the ratio to cp and the peak memory
(maximum resident set) of the shell. Nothing is subtracted: the shell's
start and the opening of both images count, as cp's start does.

    bench/copy_bench.py BUILD_DIR [RUNS]

The cases:
  - one 16,776,704-byte tree file, copy /A/BIG.BIN /B, beside cp of the file
    and beside dd conv=fsync of it (the shell syncs the target image at the
    end of the command, cp never syncs);
  - 5000 small files of mixed sizes (most under 4 KB) in one directory,
    copy -r /A/DIR /B, beside cp -r of the host folder they came from.
"""

import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from transfer_bench import BIG, STRACE, host_calls, report, timed  # noqa: E402

FILES = 5000


def make_volume(mkvol, name, volume):
    if os.path.exists(name):
        os.remove(name)
    subprocess.run([mkvol, name, "65535", volume], check=True, stdout=subprocess.DEVNULL)


def run_shell(shell, image, commands, cwd=None):
    subprocess.run([shell, "-e", "-y", image, "-c", commands], check=True,
                   stdout=subprocess.DEVNULL, cwd=cwd)


def mixed_files(folder, count):
    """Files of random bytes: nine in ten under 4 KB (a tenth of those
    under 512 bytes, seedlings), the rest up to 32 KB. The sizes are the
    same from run to run."""
    rng = random.Random(5000)
    os.mkdir(folder)
    total = 0
    for n in range(count):
        if rng.random() < 0.9:
            size = rng.randint(1, 511) if rng.random() < 0.1 else rng.randint(512, 4095)
        else:
            size = rng.randint(4096, 32768)
        total += size
        with open(os.path.join(folder, "F%05d.BIN" % n), "wb") as f:
            f.write(os.urandom(size))
    return total


def same_tree(a, b):
    """Whether folders a and b hold the same names with the same bytes."""
    def files(folder):
        return {name: os.path.join(folder, name) for name in os.listdir(folder)}
    fa, fb = files(a), files(b)
    if fa.keys() != fb.keys():
        return False
    for name, path in fa.items():
        with open(path, "rb") as x, open(fb[name], "rb") as y:
            if x.read() != y.read():
                return False
    return True


def bench_case(label, runs, shell, mkvol, source, command, cp_argv, cp_out, files=1):
    ours, cp, memory = [], [], []
    for _ in range(runs):
        make_volume(mkvol, "b.po", "B")
        if os.path.isdir(cp_out):
            shutil.rmtree(cp_out)
        elif os.path.exists(cp_out):
            os.remove(cp_out)
        # Each command starts alike, after a sync: the one run straight
        # after the other would find the processor awake and the other's
        # pages still to be written back.
        os.sync()
        t, rss = timed([shell, "-e", "-y", source, "-c", "open b.po; " + command])
        ours.append(t)
        memory.append(rss)
        os.sync()
        cp.append(timed(cp_argv)[0])
    report(label, ours, cp, memory, files)
    if STRACE:
        make_volume(mkvol, "b.po", "B")
        opened = host_calls([shell, "-y", source, "-c", "open b.po"])
        copied = host_calls([shell, "-y", source, "-c", "open b.po; " + command])
        if opened and copied:
            each = " (%.1f a file)" % ((copied - opened) / files) if files > 1 else ""
            print("    host calls for the copy: %d%s" % (copied - opened, each))


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    build = os.path.abspath(args[0] if args else "build")
    runs = int(args[1]) if len(args) > 1 else 9
    shell = os.path.join(build, "prodos-shell")
    mkvol = os.path.join(build, "prodos-mkvol")
    work = tempfile.mkdtemp(prefix="prodos-copybench-")
    try:
        os.chdir(work)

        # One tree file of the largest size a fork holds without holes.
        with open("big.bin", "wb") as f:
            f.write(os.urandom(BIG))
        make_volume(mkvol, "big.po", "A")
        run_shell(shell, "big.po", "import big.bin")
        bench_case("copy of 16,776,704 bytes", runs, shell, mkvol, "big.po",
                   "copy /A/BIG.BIN /B", ["cp", "big.bin", "copy.bin"], "copy.bin")
        # The shell syncs the target image at the end of the command, which
        # cp never does: beside the same bytes copied and synced too.
        bench_case("copy of 16,776,704 bytes (beside dd conv=fsync)", runs, shell, mkvol,
                   "big.po", "copy /A/BIG.BIN /B",
                   ["dd", "if=big.bin", "of=copy.bin", "bs=1M", "conv=fsync", "status=none"],
                   "copy.bin")
        run_shell(shell, "b.po", "export BIG.BIN out.bin")
        with open("out.bin", "rb") as a, open("big.bin", "rb") as b:
            assert a.read() == b.read(), "the copy differs"
        os.remove("out.bin")

        # 5000 small files in one subdirectory.
        total = mixed_files("small", FILES)
        make_volume(mkvol, "many.po", "A")
        run_shell(shell, "many.po", "mkdir DIR; cd DIR; import %s/*" % os.path.abspath("small"))
        bench_case("copy -r of %d files (%.1f MB)" % (FILES, total / 1e6), runs, shell, mkvol,
                   "many.po", "copy -r /A/DIR /B", ["cp", "-r", "small", "copies"], "copies",
                   FILES)
        # Both directories out through the same export (which names the
        # host files its own way): the copy holds what the source holds.
        for image, folder in (("many.po", "from"), ("b.po", "to")):
            os.mkdir(folder)
            run_shell(shell, os.path.abspath(image), "cd DIR; exportdir", cwd=folder)
        assert len(os.listdir("to")) == FILES and same_tree("from", "to"), "the copies differ"
    finally:
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
