"""Faults from outside: signals during an import, input that ends at a
question, images cut short, host folders that cannot be made."""

import os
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
        proc.stdin.write(b"import\nin/*.*\ndir\nquit\n")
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
        self.assertEqual(status, 0)
        self.assertIn("Prodos Disk file = \nError: file do not exit.\n\n", out)

        self.write("keep.bin", b"keep")
        status, out = self.run_shell("export SEED100 keep.bin\n", "files.po")
        self.assertEqual(status, 0)
        self.assertIn("File exists. Overwrite? \n", out)
        self.assertEqual(self.read("keep.bin"), b"keep")

    def test_image_cut_in_the_middle_of_a_file(self):
        path = self.fixture("files", "files.po")
        with open(path, "r+b") as f:
            f.truncate(300 * 512)  # TREE200K's data runs past block 300
        before = self.read("files.po")
        status, out = self.run_shell("export SEED100 seed.out\nexport TREE200K tree.out\n",
                                     "files.po")
        self.assertEqual(status, 1)
        self.assertTrue(out.endswith("ERROR: IO error\n"), out[-200:])
        self.assertEqual(len(self.read("seed.out")), 100)
        self.assertEqual(self.read("files.po"), before)

    def test_image_shorter_than_its_bitmap(self):
        path = self.fixture("files", "files.po")
        with open(path, "r+b") as f:
            f.truncate(6 * 512 + 100)
        status, out = self.run_shell("dir\n", "files.po")
        self.assertEqual(status, 1)
        self.assertTrue(out.endswith("ERROR: IO error\n"), out)

    def test_export_to_a_named_pipe_does_not_wait(self):
        self.fixture("files", "files.po")
        os.mkfifo(self.path("pipe"))
        status, out = self.run_shell("export SEED100 pipe\ny\n", "files.po", timeout=10)
        self.assertEqual(status, 5)
        self.assertRegex(out, r"Runtime error 005 at 0004:0110\.\n$")

    def test_host_folder_that_cannot_be_made(self):
        if not os.path.isdir("/proc/self"):
            self.skipTest("no /proc")
        self.fixture("files", "files.po")
        # /proc takes no new folders: mkdir answers ENOENT, error 2
        status, out = self.run_shell("export SEED100 /proc/no-such-folder/x.bin\n", "files.po")
        self.assertEqual(status, 2)
        self.assertRegex(out, r"Runtime error 002 at 0004:0010\.\n$")


if __name__ == "__main__":
    e2e.main()
