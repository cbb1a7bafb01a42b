#!/usr/bin/env python3
"""Export and import benchmarks, each beside cp of the same bytes in the
same run, interleaved. Prints the median of several runs, the ratio to cp,
the peak memory (maximum resident set) of the shell, and with strace the
host calls per file.

    bench/transfer_bench.py BUILD_DIR [RUNS] [--quick]

--quick leaves out the 5000- and 21,291-file imports.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BIG = 16_776_704  # the largest file a tree holds
FULL = 21_291     # files of 1 KB that fill a 65535-block volume's subdirectory
TIME = os.path.exists("/usr/bin/time")
STRACE = shutil.which("strace")


def timed(argv, stdin=b"", cwd=None):
    """Runs argv; returns (seconds, peak resident KB). The peak comes from
    GNU time, so that the resident set of this Python process, which a child
    counts until it runs the program, does not count."""
    report = tempfile.NamedTemporaryFile(mode="r", suffix=".rss")
    wrapped = ["/usr/bin/time", "-q", "-f", "%M", "-o", report.name, *argv] if TIME else argv
    start = time.perf_counter()
    done = subprocess.run(wrapped, input=stdin, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, cwd=cwd)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("failed: %s" % " ".join(argv))
    peak = int(report.read().split()[-1]) if TIME else 0
    return elapsed, peak


def host_calls(argv, stdin=b"", cwd=None):
    """The number of system calls the program makes (strace -c)."""
    if not STRACE:
        return None
    out = tempfile.NamedTemporaryFile(mode="r", suffix=".strace")
    subprocess.run([STRACE, "-c", "-o", out.name, *argv], input=stdin,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=cwd)
    # The last line: "100.00  seconds  usecs/call  calls  [errors]  total".
    for line in out.read().splitlines():
        fields = line.split()
        if fields and fields[-1] == "total" and len(fields) >= 5:
            return int(fields[3])
    return None


def report(label, ours, cp, memory, files=1):
    m_ours, m_cp = statistics.median(ours), statistics.median(cp)
    per_file = "   %6.1f us a file" % (m_ours / files * 1e6) if files > 1 else ""
    print("%-36s %9.2f ms   cp %9.2f ms   ratio %5.2f   peak %5.1f MB%s"
          % (label, m_ours * 1000, m_cp * 1000, m_ours / m_cp, max(memory) / 1024, per_file),
          flush=True)
    return m_ours / files


def fresh_volume(mkvol, shell, name, subdirectory=None):
    if os.path.exists(name):
        os.remove(name)
    subprocess.run([mkvol, name, "65535", "BENCH"], check=True, stdout=subprocess.DEVNULL)
    if subdirectory:
        subprocess.run([shell, name, "-c", "mkdir " + subdirectory], check=True,
                       stdout=subprocess.DEVNULL)


def small_files(folder, count):
    os.mkdir(folder)
    for n in range(count):
        with open(os.path.join(folder, "F%05d.TXT" % n), "wb") as f:
            f.write(os.urandom(1024))


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    quick = "--quick" in sys.argv
    build = os.path.abspath(args[0] if args else "build")
    runs = int(args[1]) if len(args) > 1 else 9
    shell = os.path.join(build, "prodos-shell")
    mkvol = os.path.join(build, "prodos-mkvol")
    work = tempfile.mkdtemp(prefix="prodos-bench-")
    try:
        os.chdir(work)
        with open("big.bin", "wb") as f:
            f.write(os.urandom(BIG))

        # Import of one 16,776,704-byte file into an empty 65535-block image.
        ours, cp, memory = [], [], []
        for _ in range(runs):
            fresh_volume(mkvol, shell, "big.po")
            if os.path.exists("copy.bin"):
                os.remove("copy.bin")
            t, rss = timed([shell, "big.po"], b"import big.bin\nquit\n")
            ours.append(t)
            memory.append(rss)
            cp.append(timed(["cp", "big.bin", "copy.bin"])[0])
        report("import of 16,776,704 bytes", ours, cp, memory)

        # Export of the same tree file, once the image is on disk (reading
        # pages still under writeback would measure the host's disk).
        os.sync()
        ours, cp, memory = [], [], []
        for _ in range(runs):
            for name in ("out.bin", "copy.bin"):
                if os.path.exists(name):
                    os.remove(name)
            t, rss = timed([shell, "big.po"], b"export BIG.BIN out.bin\nquit\n")
            ours.append(t)
            memory.append(rss)
            cp.append(timed(["cp", "big.bin", "copy.bin"])[0])
        with open("out.bin", "rb") as a, open("big.bin", "rb") as b:
            assert a.read() == b.read(), "export differs"
        report("export of 16,776,704 bytes", ours, cp, memory)

        # N files of 1 KB into a subdirectory, then 500 back out.
        counts = (250, 1000) if quick else (250, 1000, 5000, FULL)
        per_file = {}
        for count in counts:
            src = "small%d" % count
            small_files(src, count)
            n_runs = runs if count <= 1000 else max(3, runs // 3)
            ours, cp, memory = [], [], []
            for _ in range(n_runs):
                fresh_volume(mkvol, shell, "many.po", "SUB")
                shutil.rmtree("copies", ignore_errors=True)
                t, rss = timed([shell, "many.po"], b"cd SUB\nimport %s/*\nquit\n" % src.encode())
                ours.append(t)
                memory.append(rss)
                cp.append(timed(["cp", "-r", src, "copies"])[0])
            per_file[count] = report("import of %d files of 1 KB" % count, ours, cp, memory,
                                     count)
            if count == 1000:
                calls = host_calls([shell, "many.po"], b"cd SUB\nquit\n")
                fresh_volume(mkvol, shell, "many.po", "SUB")
                imported = host_calls([shell, "many.po"], b"cd SUB\nimport %s/*\nquit\n"
                                      % src.encode())
                if calls and imported:
                    print("    host calls a file imported: %.1f" % ((imported - calls) / count))
            if count == 250 or count == 1000:
                shutil.rmtree(src)
        if len(per_file) > 1:
            first, last = min(per_file), max(per_file)
            print("time a file at %d files / at %d files: %.2f"
                  % (last, first, per_file[last] / per_file[first]))

        src = "small500"
        small_files(src, 500)
        fresh_volume(mkvol, shell, "five.po", "SUB")
        subprocess.run([shell, "five.po"], input=b"cd SUB\nimport %s/*\nquit\n" % src.encode(),
                       check=True, stdout=subprocess.DEVNULL)
        os.sync()
        ours, cp, memory = [], [], []
        for _ in range(runs):
            for name in ("out", "copies"):
                shutil.rmtree(name, ignore_errors=True)
            os.mkdir("out")
            t, rss = timed([shell, os.path.abspath("five.po")], b"cd SUB\nexportdir\nquit\n",
                           cwd="out")
            ours.append(t)
            memory.append(rss)
            cp.append(timed(["cp", "-r", src, "copies"])[0])
        assert len(os.listdir("out")) == 500
        report("exportdir of 500 files of 1 KB", ours, cp, memory, 500)
        shutil.rmtree("out")
        os.mkdir("out")
        calls = host_calls([shell, os.path.abspath("five.po")], b"cd SUB\nquit\n", cwd="out")
        exported = host_calls([shell, os.path.abspath("five.po")], b"cd SUB\nexportdir\nquit\n",
                              cwd="out")
        if calls and exported:
            print("    host calls a file exported: %.1f" % ((exported - calls) / 500))
    finally:
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
