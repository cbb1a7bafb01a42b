"""prodos-mkvol: blank volumes that the shell and the checker accept."""

import os
import subprocess

import e2e


class MkvolTest(e2e.ShellTestCase):
    def mkvol(self, *args):
        return subprocess.run([e2e.ARGS.mkvol, *args], cwd=self.folder,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def test_blank_volumes(self):
        for blocks, name in [("280", "small"), ("1600", None), ("65535", "big.v2")]:
            args = ["v%s.po" % blocks, blocks] + ([name] if name else [])
            done = self.mkvol(*args)
            self.assertEqual(done.returncode, 0, done.stderr)
            image = self.read("v%s.po" % blocks)
            self.assertEqual(len(image), int(blocks) * 512)
            self.assertEqual(image[:1024], b"\0" * 1024)
            self.check_volume("v%s.po" % blocks)
            status, out = self.run_shell("stat\nquit\n", "v%s.po" % blocks)
            self.assertEqual(status, 0)
            volume = (name or "BLANK").upper()
            self.assertIn("/" + volume.ljust(15) + " Access:+d+n-a+w+r", out)
            bitmap = (int(blocks) + 4095) // 4096
            self.assertIn("FreeBlock: %d\n" % (int(blocks) - 6 - bitmap), out)

    def test_2mg_and_dos_order(self):
        self.assertEqual(self.mkvol("v.2mg", "300", "TWOMG").returncode, 0)
        image = self.read("v.2mg")
        self.assertEqual(image[:4], b"2IMG")
        self.assertEqual(len(image), 64 + 300 * 512)
        self.assertEqual(int.from_bytes(image[12:16], "little"), 1)  # ProDOS order
        self.assertEqual(int.from_bytes(image[20:24], "little"), 300)
        self.assertEqual(self.mkvol("v.do", "280", "DOSORDER").returncode, 0)
        self.assertEqual(len(self.read("v.do")), 143360)
        self.assertNotEqual(self.mkvol("w.do", "300").returncode, 0)
        self.write("NOTE.TXT", b"a note")
        for name, volume in [("v.2mg", "TWOMG"), ("v.do", "DOSORDER")]:
            status, out = self.run_shell("import\nNOTE.TXT\ndir\nquit\n", name)
            self.assertEqual(status, 0, out)
            self.assertIn("/" + volume.ljust(15) + " Access", out)
            self.assertIn(" NOTE.TXT        TXT    1 ", out)
        self.assertEqual(self.read("v.2mg")[:64], image[:64])

    def test_default_size(self):
        self.assertEqual(self.mkvol("d.po").returncode, 0)
        self.assertEqual(len(self.read("d.po")), 1600 * 512)

    def test_refusals(self):
        self.write("exists.po", b"keep")
        for args in [["exists.po"], ["a.po", "279"], ["a.po", "65536"], ["a.po", "12x"],
                     ["a.po", "-5"], ["a.po", "300", "1BAD"], ["a.po", "300", "TOOLONGNAME12345"],
                     ["a.po", "300", "BAD-NAME"], []]:
            done = self.mkvol(*args)
            self.assertNotEqual(done.returncode, 0, args)
            self.assertTrue(done.stderr, args)
        self.assertEqual(self.read("exists.po"), b"keep")

    def test_options_print_and_never_name_an_image(self):
        done = self.mkvol("--help")
        self.assertEqual(done.returncode, 0)
        self.assertIn("Usage: prodos-mkvol IMAGE", done.stdout)
        done = self.mkvol("--version")
        self.assertEqual(done.returncode, 0)
        self.assertRegex(done.stdout, r"^prodos-mkvol \d+\.\d+\.\d+\n$")
        done = self.mkvol("-x", "300")
        self.assertEqual(done.returncode, 2)
        self.assertIn("Usage:", done.stderr)
        self.assertEqual(sorted(os.listdir(self.folder)), [])


if __name__ == "__main__":
    e2e.main()
