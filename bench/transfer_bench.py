#!/usr/bin/env python3
"""Export and import benchmarks, each beside cp of the same bytes in the
same run. Prints the median of several runs, the ratio to cp and the peak
memory (maximum resident set) of the shell.

    bench/transfer_bench.py BUILD_DIR [RUNS]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BIG = 16_776_704  # the largest file a tree holds
TIME = os.path.exists("/usr/bin/time")


def timed(argv, stdin=b"", cwd=None):
    """Runs argv; returns (seconds, peak resident KB). The peak comes from
    GNU time, so that the resident set of this Python process, which a child
    counts until it runs the program, does not count."""
    report = tempfile.NamedTemporaryFile(mode="r", suffix=".rss")
    os.sync()  # earlier runs' dirty pages are not written back during this one
    wrapped = ["/usr/bin/time", "-q", "-f", "%M", "-o", report.name, *argv] if TIME else argv
    start = time.perf_counter()
    done = subprocess.run(wrapped, input=stdin, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, cwd=cwd)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("failed: %s" % " ".join(argv))
    peak = int(report.read().split()[-1]) if TIME else 0
    return elapsed, peak


def report(label, ours, cp, memory):
    m_ours, m_cp = statistics.median(ours), statistics.median(cp)
    print("%-34s %9.2f ms   cp %9.2f ms   ratio %5.2f   peak %6.1f MB"
          % (label, m_ours * 1000, m_cp * 1000, m_ours / m_cp, max(memory) / 1024))


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    shell = os.path.join(build, "prodos-shell")
    mkvol = os.path.join(build, "prodos-mkvol")
    work = tempfile.mkdtemp(prefix="prodos-bench-")
    try:
        os.chdir(work)
        with open("big.bin", "wb") as f:
            f.write(os.urandom(BIG))

        # Import of one 16,776,704-byte file into a 65535-block image.
        ours, cp, memory = [], [], []
        for i in range(runs):
            for name in ("big.po", "copy.bin"):
                if os.path.exists(name):
                    os.remove(name)
            subprocess.run([mkvol, "big.po", "65535", "BIG"], check=True,
                           stdout=subprocess.DEVNULL)
            t, rss = timed([shell, "big.po"], b"import\nbig.bin\nquit\n")
            ours.append(t)
            memory.append(rss)
            cp.append(timed(["cp", "big.bin", "copy.bin"])[0])
        report("import 16,776,704 bytes", ours, cp, memory)

        # Export of the same tree file.
        ours, cp, memory = [], [], []
        for i in range(runs):
            for name in ("out.bin", "copy.bin"):
                if os.path.exists(name):
                    os.remove(name)
            t, rss = timed([shell, "big.po"], b"export BIG.BIN out.bin\nquit\n")
            ours.append(t)
            memory.append(rss)
            cp.append(timed(["cp", "big.bin", "copy.bin"])[0])
        with open("out.bin", "rb") as a, open("big.bin", "rb") as b:
            assert a.read() == b.read(), "export differs"
        report("export 16,776,704 bytes", ours, cp, memory)

        # Many small files into one directory, and back out with exportdir.
        for count in (250, 500, 1000):
            src = "small%d" % count
            os.mkdir(src)
            for n in range(count):
                with open(os.path.join(src, "F%04d.TXT" % n), "wb") as f:
                    f.write(os.urandom(1024))
            ours, cp, memory = [], [], []
            for i in range(runs):
                for name in ("many.po",):
                    if os.path.exists(name):
                        os.remove(name)
                shutil.rmtree("copies", ignore_errors=True)
                os.mkdir("copies")
                subprocess.run([mkvol, "many.po", "65535", "MANY"], check=True,
                               stdout=subprocess.DEVNULL)
                t, rss = timed([shell, "many.po"], b"import\n%s/*.*\nquit\n" % src.encode())
                ours.append(t)
                memory.append(rss)
                files = [os.path.join(src, n) for n in sorted(os.listdir(src))]
                cp.append(timed(["cp", *files, "copies"])[0])
            report("import %d files of 1 KB" % count, ours, cp, memory)

            if count == 500:
                ours, cp, memory = [], [], []
                for i in range(runs):
                    shutil.rmtree("out", ignore_errors=True)
                    os.mkdir("out")
                    shutil.rmtree("copies", ignore_errors=True)
                    os.mkdir("copies")
                    t, rss = timed([os.path.abspath(shell), os.path.abspath("many.po")],
                                   b"exportdir\nquit\n", cwd="out")
                    ours.append(t)
                    memory.append(rss)
                    files = [os.path.join(src, n) for n in sorted(os.listdir(src))]
                    cp.append(timed(["cp", *files, "copies"])[0])
                assert len(os.listdir("out")) == 500
                report("exportdir 500 files of 1 KB", ours, cp, memory)
    finally:
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
