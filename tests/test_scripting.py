"""Scripts: -e ends at the first error with status 3, -y and -n answer the
questions, -c runs commands given on the command line, and options are
never image names."""

import fcntl
import json
import os
import subprocess

import e2e


class ScriptingTest(e2e.ShellTestCase):
    def run_args(self, *args, script=""):
        done = subprocess.run([e2e.ARGS.shell, *args], input=script.encode(),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              cwd=self.folder, timeout=60, start_new_session=True)
        return done.returncode, done.stdout.decode("latin-1"), done.stderr.decode("latin-1")

    def test_stop_on_error(self):
        """Each failure under -e: status 3, the error line last, the image
        closed, nothing after it run."""
        self.write("NEW.TXT", b"x" * 900000)  # more than an 800 KB volume has free
        self.write("LETTER.1", b"taken")
        cases = [
            ("failed open", ["nothing.po"], "dir\n", "Error: nothing.po: file do not exit.\n\n"),
            ("failed cd", ["work.po"], "cd NOPE\nimport LETTER.1\n",
             "Error: NOPE: Directory not found\n\n"),
            ("disk full", ["work.po"], "import NEW.TXT\ndir\n", "Error: Disk full!\n\n"),
            ("file exists", ["work.po"], "import LETTER.1\ndir\n", "Error: File exists!\n\n"),
        ]
        for what, args, script, last in cases:
            with self.subTest(what):
                self.fixture("browse", "work.po")
                before = self.read("work.po")
                status, out, _ = self.run_args("-e", *args, script=script)
                self.assertEqual(status, 3, out)
                self.assertTrue(out.endswith(last), out)
                self.assertNotIn("closed.", out)
                self.assertEqual(self.read("work.po"), before)
                # Closed properly: another program may take it at once.
                with open(self.path("work.po"), "rb") as f:
                    fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        with self.subTest("disk in use"):
            self.fixture("browse", "work.po")
            with open(self.path("work.po"), "rb") as holder:
                fcntl.flock(holder, fcntl.LOCK_EX)
                status, out, _ = self.run_args("-e", "work.po", script="dir\n")
            self.assertEqual(status, 3, out)
            self.assertTrue(out.endswith("Error: Disk in use by another program!\n\n"), out)
        # Without -e the script goes on, and the status tells that something failed.
        status, out, _ = self.run_args("work.po", script="cd NOPE\ncd GAMES\ncd\n")
        self.assertEqual(status, 4)
        self.assertIn("Command: cd\n/WORK/GAMES\n", out)
        # A question answered "no" is no error.
        self.write("hello.txt", b"keep")
        status, out, _ = self.run_args("-n", "work.po", script="export HELLO hello.txt\n")
        self.assertEqual(status, 0, out)

    def test_answers_for_every_question(self):
        self.fixture("browse", "work.po")
        for option, expected in (("-y", 100), ("-n", 4)):
            with self.subTest(option):
                self.write("hello.txt", b"keep")
                status, out, _ = self.run_args(option, "work.po",
                                               script="export HELLO hello.txt\ncd GAMES\ncd\n")
                self.assertEqual(status, 0, out)
                self.assertIn("File exists. Overwrite? %s\n" % option[1], out)
                self.assertIn("Command: cd\n/WORK/GAMES\n", out)  # still in step
                self.assertEqual(len(self.read("hello.txt")), expected)

    def test_quiet_questions_stay_off_standard_output(self):
        """Under -q a question and its answer go to the terminal, or with
        none to standard error: standard output holds the JSON alone."""
        self.fixture("browse", "work.po")
        self.write("taken", b"keep")
        status, out, err = self.run_args("-q", "-n", "work.po", "-c",
                                         "export HELLO taken; dir -j")
        self.assertEqual(status, 0, err)
        self.assertEqual(json.loads(out)["volume"], "WORK")
        self.assertIn("File exists. Overwrite? n\n", err)
        # Without -n there is no one to ask: taken as no, said on standard error.
        status, out, err = self.run_args("-q", "work.po", "-c", "export HELLO taken; dir -j")
        self.assertEqual(json.loads(out)["volume"], "WORK")
        self.assertIn("No terminal to answer the question", err)
        self.assertEqual(status, 4)
        self.assertEqual(self.read("taken"), b"keep")

    def test_commands_on_the_command_line(self):
        self.fixture("browse", "work.po")
        status, out, _ = self.run_args("work.po", "-c", "cd GAMES; export GAME1 'game one.bin'")
        self.assertEqual(status, 0, out)
        self.assertIn("Command: cd GAMES\nCommand: export GAME1 'game one.bin'\n"
                      "GAME1 -> game one.bin\nCommand: \n", out)
        self.assertIn("work.po closed.", out)
        self.assertEqual(len(self.read("game one.bin")), 10)
        # With -e and -n too: the first error ends it.
        status, out, _ = self.run_args("-e", "-c", "cd NOPE\ndir", "work.po")
        self.assertEqual(status, 3)
        self.assertNotIn("Command: dir", out)

    def test_options_are_never_image_names(self):
        status, out, err = self.run_args("-x")
        self.assertEqual(status, 2)
        self.assertIn("Usage: prodos-shell", err)
        self.fixture("browse", "-x.po")
        status, out, _ = self.run_args("--", "-x.po", script="quit\n")
        self.assertEqual(status, 0, out)
        self.assertIn("/WORK ", out)


if __name__ == "__main__":
    e2e.main()
