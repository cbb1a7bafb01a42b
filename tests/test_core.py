"""The interpreter core run as a program: banner, help, guards, status."""

import subprocess

import e2e
from e2e import BANNER


class CoreTest(e2e.ShellTestCase):
    def test_scripted_run(self):
        for script in ["HeLp\ndir\nfoo\ne\n", "HeLp\ndir\nfoo\n"]:
            status, out = self.run_shell(script)
            self.assertEqual(status, 4)  # "dir" and "foo" were errors
            lines = out.split("\n")
            self.assertEqual(lines[0], BANNER)
            self.assertEqual(lines[1], "")
            self.assertEqual(lines[2], "Command: HeLp")
            # help cells start at columns 1, 21, 41 and 61
            self.assertEqual(lines[3], "exit".ljust(20) + "quit".ljust(20) + "help".ljust(20) + "open $m")
            self.assertEqual(lines[7], "exportdir $m".ljust(20) + "import $m*.*".ljust(20) +
                         "check [fix]".ljust(20) + "delete [-f] $p")
            # the legend right after the grid's last row
            legend = lines.index("$p = Prodos filename, $m = MsDos filename")
            self.assertGreater(legend, 7)
            self.assertTrue(all(lines[3:legend]), lines[3:legend])
            self.assertIn("Command: dir\nError: disk not open!\n\n", out)
            self.assertIn("Command: foo\nError: foo: Unknown command.\n\nCommand: ", out)

    def test_no_input_at_all(self):
        status, out = self.run_shell("")
        self.assertEqual(status, 0)
        self.assertEqual(out, BANNER + "\n\nCommand: \n")

    def test_closed_input_acts_as_exit(self):
        self.fixture("browse", "work.po")
        done = subprocess.run("exec %s work.po <&-" % e2e.ARGS.shell, shell=True,
                              cwd=self.folder, stdout=subprocess.PIPE, text=True)
        self.assertEqual(done.returncode, 0)
        self.assertIn("work.po closed.", done.stdout)

    def test_closed_output_never_lands_in_the_image(self):
        self.fixture("browse", "work.po")
        before = self.read("work.po")
        done = subprocess.run("exec %s work.po >&-" % e2e.ARGS.shell, shell=True,
                              cwd=self.folder, input=b"dir\nstat\nhelp\nquit\n")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(self.read("work.po"), before)

    def test_carriage_returns_are_dropped(self):
        status, out = self.run_shell("help\r\nquit\r\n")
        self.assertEqual(status, 0)
        self.assertIn("Command: quit\n", out)

    def test_help_and_version_options(self):
        for option in ["--help", "-h"]:
            done = subprocess.run([e2e.ARGS.shell, option], stdout=subprocess.PIPE, text=True)
            self.assertEqual(done.returncode, 0)
            self.assertIn("Usage: prodos-shell [-r] [-e] [-q] [-y|-n] [-c COMMANDS] [--prompt-path]"
                          " [--long-names] [--] [IMAGE...]", done.stdout)
        done = subprocess.run([e2e.ARGS.shell, "--version"], stdout=subprocess.PIPE, text=True)
        self.assertEqual(done.returncode, 0)
        self.assertRegex(done.stdout, r"^prodos-shell \d+\.\d+\.\d+\n$")
        # An option that is not one is never taken for an image name.
        done = subprocess.run([e2e.ARGS.shell, "-x"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
        self.assertEqual(done.returncode, 2)
        self.assertIn("Usage: prodos-shell", done.stderr)

    def test_missing_image_parameter_still_prompts(self):
        status, out = self.run_shell("quit\n", "nothing-here")
        self.assertEqual(status, 4)
        self.assertIn(BANNER + "\n\nError: nothing-here.hdv: file do not exit.\n\nCommand: quit\n", out)


if __name__ == "__main__":
    e2e.main()
