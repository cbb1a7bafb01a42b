"""Faults from outside: signals during an import, kills at any moment,
input that ends at a question, images cut short, host files that can't be
written. None of them ends the session or loses anything."""

import os
import re
import stat
import shutil
import signal
import subprocess
import time

import e2e


class FaultTest(e2e.ShellTestCase):
    def start_import(self, count):
        subprocess.run([e2e.ARGS.mkvol, self.path("v.po"), "65535", "BUSY"], check=True,
                       stdout=subprocess.DEVNULL)
        os.mkdir(self.path("in"))
        for n in range(count):
            self.write("in/F%04d.TXT" % n, os.urandom(3000))
        proc = subprocess.Popen([e2e.ARGS.shell, "v.po"], cwd=self.folder,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        proc.stdin.write(b"mkdir SUB\ncd SUB\nimport\nin/*.*\ndir\nquit\n")
        proc.stdin.close()
        seen = b""
        while b"Importing... " not in seen:
            chunk = proc.stdout.read1(4096)
            self.assertTrue(chunk, seen)
            seen += chunk
        return proc, seen

    def test_sigterm_and_sighup_during_import(self):
        for number in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number):
                self.empty_folder()
                proc, seen = self.start_import(1500)
                proc.send_signal(number)
                out = (seen + proc.stdout.read()).decode("latin-1")
                self.assertEqual(proc.wait(timeout=60), 0, out[-500:])
                self.assertIn("v.po closed.", out)
                self.assertNotIn("Command: dir", out)  # it stopped after the import
                self.check_volume("v.po")  # bitmap written back, nothing claimed twice
                status, listing = self.run_shell("stat\nquit\n", "v.po")
                self.assertIn("Changed  : FALSE", listing)

    def kill_during_import(self, image, count, size, after, cd=None, delay=0.0):
        """Starts an import of `count` files of `size` bytes into `image`
        (in subdirectory `cd`), kills it with SIGKILL once `after` files have
        begun, and returns the shell's output up to then."""
        shutil.rmtree(self.path("in"), ignore_errors=True)
        os.mkdir(self.path("in"))
        for n in range(count):
            self.write("in/F%04d.BIN" % n, os.urandom(size))
        proc = subprocess.Popen([e2e.ARGS.shell, image], cwd=self.folder,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        script = ("cd %s\n" % cd if cd else "") + "import\nin/*.*\nquit\n"
        proc.stdin.write(script.encode())
        proc.stdin.close()
        seen = b""
        while seen.count(b"Importing... ") < after:
            chunk = proc.stdout.read1(4096)
            if not chunk:
                break
            seen += chunk
        time.sleep(delay)
        proc.kill()
        proc.wait(timeout=60)
        return seen.decode("latin-1")

    def check_report(self, image, command="check"):
        """The lines that `command` writes about `image`."""
        status, out = self.run_shell(command + "\n", "-y", image)
        report = out[out.index("Command: %s\n\n" % command) + len(command) + 11:]
        lines = [line for line in report[:report.index("Command: ")].split("\n") if line]
        # Damage found ends the run with status 5, a clean check with 0.
        clean = "No problems found." in lines
        self.assertEqual(status, 0 if clean else 5, out)
        return lines

    def assert_check_then_fix(self, image):
        """check finds leaked blocks at most, or the one file count above the
        entries that a stop between a count and its entry leaves (never
        below), or the one directory size a stop while a subdirectory grows
        leaves; what it finds lost is brought back. check fix then leaves no
        problem, and check fix -u (which frees what nothing names) no leaked
        block either. Returns the report of the first check."""
        report = self.check_report(image)
        lines = [line for line in report if not line.startswith("Lost: ")]
        # The leaked blocks no lost structure holds, a notice.
        for line in lines:
            if line.startswith("Notice: "):
                self.assertRegex(line, r"^Notice: /\S+: blocks? [-0-9, .()a-z]+ "
                                       r"(is|are) marked used, but nothing names (it|them)$")
        lines = [line for line in lines if not line.startswith("Notice: ")]
        if lines[0] != "No problems found.":
            count = re.fullmatch(r".*: file_count is (\d+), but (\d+) entr(y is|ies are) active",
                                 lines[0])
            # A subdirectory's entry one block behind its grown chain.
            size = re.fullmatch(r".*: blocks_used is (\d+) and EOF (\d+), "
                                r"but its chain has (\d+) blocks", lines[0])
            self.assertTrue(count or size, report)
            if count:  # always above, never below the active entries
                self.assertEqual(int(count.group(1)) - int(count.group(2)), 1, report)
            else:
                used, eof, chain = (int(size.group(n)) for n in (1, 2, 3))
                self.assertEqual((used + 1, eof), (chain, used * 512), report)
            self.assertEqual(lines[1], "1 problem found.", report)
            lines = lines[1:]
        self.assertLessEqual(len(lines), 2, report)
        if len(lines) == 2:
            self.assertRegex(lines[1], r"^\d+ blocks? marked used but not in use\.$")
        for command in ("check fix", "check fix -u"):
            if self.check_report(image) != ["No problems found."]:
                self.check_report(image, command)
        self.assertEqual(self.check_report(image), ["No problems found."])
        self.check_volume(image)
        # Every file reads back whole, what was brought back included.
        status, out = self.run_shell("exportdir -r out\n", image)
        self.assertEqual(status, 0, out)
        return report

    def test_sigkill_during_a_large_import_leaves_leaks_at_most(self):
        # Kills at several moments of an import of ten 2.5 MB files. A file's
        # data goes into free blocks before the bitmap marks them used, so
        # only a kill in the short moment between the bitmap and the entry
        # leaves leaked blocks; whatever the moment, nothing worse.
        partway = 0
        for attempt in range(8):
            after = 1 + attempt
            delay = (0.0005, 0.001, 0.002, 0.003)[attempt % 4]
            with self.subTest(files_begun=after, delay=delay):
                if os.path.exists(self.path("big.po")):
                    os.remove(self.path("big.po"))
                subprocess.run([e2e.ARGS.mkvol, self.path("big.po"), "65535", "BIG"],
                               check=True, stdout=subprocess.DEVNULL)
                self.kill_during_import("big.po", 10, 2_500_000, after, delay=delay)
                status, out = self.run_shell("dir\n", "big.po")
                imported = out.count(" F00")
                partway += 0 < imported < 10
                self.assert_check_then_fix("big.po")
        self.assertGreater(partway, 0)  # the kills came in the middle of the import

    def test_sigkill_while_a_subdirectory_grows(self):
        for after in (2, 9, 10, 11, 20):
            with self.subTest(files_begun=after):
                if os.path.exists(self.path("browse.po")):
                    os.remove(self.path("browse.po"))
                self.fixture("browse", "browse.po")
                out = self.kill_during_import("browse.po", 24, 20_000, after, cd="GAMES")
                self.assertIn("Importing... F%04d" % (after - 1), out)
                self.assert_check_then_fix("browse.po")

    def empty_folder(self):
        for name in os.listdir(self.folder):
            path = self.path(name)
            if os.path.isdir(path):
                shutil.rmtree(path)
            else:
                os.remove(path)

    def test_end_of_input_at_every_question(self):
        self.fixture("files", "files.po")
        before = self.read("files.po")
        status, out = self.run_shell("import\n", "files.po")
        self.assertEqual(status, 0)
        self.assertIn("Which file? \n", out)
        self.assertIn("files.po closed.", out)
        self.assertEqual(self.read("files.po"), before)

        status, out = self.run_shell("open\n")
        self.assertEqual(status, 4)
        self.assertIn("Prodos Disk file = \nError: file do not exit.\n\n", out)

        # A question is never answered by the script: with no terminal, no.
        self.write("keep.bin", b"keep")
        status, out = self.run_shell("export SEED100 keep.bin\nsettype SEED0 BIN\n", "files.po")
        self.assertEqual(status, 4)
        self.assertIn("File exists. Overwrite? n\nError: No terminal to answer", out)
        self.assertIn("Command: settype SEED0 BIN\nSet /FILES/SEED0 to BIN", out)
        self.assertEqual(self.read("keep.bin"), b"keep")

    def test_image_cut_in_the_middle_of_a_file(self):
        path = self.fixture("files", "files.po")
        with open(path, "r+b") as f:
            f.truncate(300 * 512)  # TREE200K's data runs past block 300
        before = self.read("files.po")
        status, out = self.run_shell("export SEED100 seed.out\nexport TREE200K tree.out\n"
                                     "export SAP1000 sap.out\n", "files.po")
        self.assertEqual(status, 4)
        self.assertIn("(read-only: damaged: ", out)  # a truncated image opens read-only
        self.assertIn("Error: TREE200K: block 300 lies past the end of the image\n", out)
        self.assertEqual(len(self.read("seed.out")), 100)
        self.assertEqual(len(self.read("sap.out")), 1000)  # and the session went on
        # No half-written file passes for an export.
        self.assertFalse(os.path.exists(self.path("tree.out")))
        self.assertEqual([name for name in os.listdir(self.folder) if ".part" in name], [])
        self.assertEqual(self.read("files.po"), before)

    def test_image_shorter_than_its_bitmap(self):
        path = self.fixture("files", "files.po")
        with open(path, "r+b") as f:
            f.truncate(6 * 512 + 100)
        status, out = self.run_shell("dir\n", "files.po")
        self.assertIn("(read-only: damaged: ", out)
        self.assertIn(" SEED100 ", out)  # it lists what it holds
        self.assertIn("files.po closed.", out)

    def test_export_to_a_named_pipe_does_not_wait(self):
        self.fixture("files", "files.po")
        os.mkfifo(self.path("pipe"))
        status, out = self.run_shell("export SEED100 pipe\n", "files.po", timeout=10)
        self.assertEqual(status, 4)
        self.assertIn("File exists. Overwrite? n\n", out)
        status, out = self.run_shell("export SEED100 pipe\n", "-y", "files.po", timeout=10)
        self.assertEqual(status, 4)
        self.assertIn("Error: pipe: No such device or address\n", out)  # no reader: no wait
        self.assertTrue(stat.S_ISFIFO(os.stat(self.path("pipe")).st_mode))  # never replaced

    def test_host_folder_that_cannot_be_made(self):
        if not os.path.isdir("/proc/self"):
            self.skipTest("no /proc")
        self.fixture("files", "files.po")
        # /proc takes no new folders: mkdir answers ENOENT, error 2
        status, out = self.run_shell("export SEED100 /proc/no-such-folder/x.bin\nstat\n",
                                     "files.po")
        self.assertEqual(status, 4)
        self.assertIn("Error: /proc/no-such-folder: No such file or directory\n", out)
        self.assertIn("Command: stat\n", out)


if __name__ == "__main__":
    e2e.main()
