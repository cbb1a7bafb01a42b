"""Opening, browsing and closing images as a user would, and the images
that cannot be opened."""

import fcntl
import os
import subprocess

import e2e


class VolumeTest(e2e.ShellTestCase):
    def test_browse_a_fixture_volume(self):
        self.fixture("browse", "work.po")
        status, out = self.run_shell(
            "dir\ndir -l\ncd games\ncd\ncd arcade\ncd ..\ncd\nstat\ncd /\ncd\ncd ..\n"
            "cd hello\ncd nosuch\nclose\ne\n", "work")
        # "work" has no dot: ".hdv" is added and there is no work.hdv
        self.assertIn("Error: work.hdv: file do not exit.", out)
        status, out = self.run_shell(
            "dir\ndir -l\ncd games\ncd\ncd arcade\ncd ..\ncd\nstat\ncd /\ncd\ncd ..\n"
            "cd hello\ncd nosuch\nclose\ne\n", "work.po")
        self.assertEqual(status, 4)  # the refused cd's
        self.assertIn("\n/WORK            Access:+d+n-a+w+r\n\nCommand: dir\n\n"
                      "/WORK            Access:+d+n-a+w+r\n"
                      " HELLO           TXT    1 15-03-2024 14:05  15-03-2024 14:05 "
                      "      100 $0000\n", out)
        self.assertIn(" GAMES           DIR    2 15-03-2024 14:05  15-03-2024 14:05 +d+n+a+w+r\n", out)
        self.assertNotIn("OLD", out.split("Command: dir -l")[0])  # silent in the short form
        self.assertIn("Kind         : $0F volume header\n", out)
        self.assertIn("Command: cd\n/WORK/GAMES\n", out)
        self.assertIn("Command: cd ..\nCommand: cd\n/WORK/GAMES\n", out)
        self.assertIn("Command: stat\n\nVBM Pos. : 6\nVBM Size : 1\nNum Block: 1600\n", out)
        self.assertIn("Command: cd /\nCommand: cd\n/WORK\n", out)
        self.assertIn("Command: cd ..\nError: ..: Root level!\n\n", out)
        self.assertIn("Command: cd hello\nError: hello: Not a directory!\n\n", out)
        self.assertIn("Command: cd nosuch\nError: nosuch: Directory not found\n\n", out)
        self.assertIn("Command: close\n%s closed.\n\nCommand: e\n" % self.path("work.po"), out)

    def test_open_prompts_for_a_name_without_default_extension(self):
        self.fixture("browse", "disk")
        status, out = self.run_shell("open\ndisk\nclose\nopen\n\nopen\nnone\nquit\n")
        self.assertEqual(status, 4)
        self.assertIn("Command: open\nProdos Disk file = disk\n\n/WORK ", out)
        self.assertIn("Command: open\nProdos Disk file = \nError: file do not exit.\n\n", out)
        self.assertIn("Prodos Disk file = none\nError: none: file do not exit.\n\n", out)

    def test_long_names_and_default_extension(self):
        self.fixture("browse", "SystemTools2.hdv")
        status, out = self.run_shell("close\nopen SystemTools2.hdv\nquit\n", "SystemTools2")
        self.assertEqual(status, 0)
        self.assertIn("SystemTools2.hdv closed.", out)
        self.assertIn("/WORK ", out)

    def test_parameter_names_the_image_whole(self):
        self.fixture("browse", "my disk.po")
        status, out = self.run_shell("quit\n", "my disk.po")
        self.assertEqual(status, 0)
        self.assertIn("/WORK ", out)
        self.assertIn("my disk.po closed.", out)
        self.fixture("browse", "old disk.hdv")
        status, out = self.run_shell("quit\n", "old disk")  # ".hdv" still added
        self.assertIn("old disk.hdv closed.", out)

    def test_what_is_no_prodos_volume_is_named_and_not_opened(self):
        self.write("short.po", b"\0" * 1535)
        self.write("empty.po", b"")
        self.write("random.po", bytes((n * 7919 + 13) % 251 for n in range(1000)))
        self.write("text.po", b"Just some text, not a disk.\n" * 300)
        subprocess.run([e2e.ARGS.fixture, "dos33", self.path("dos.dsk")], check=True)
        pascal = bytearray(280 * 512)
        pascal[1024:1024 + 14] = bytes([0, 0, 6, 0, 0, 0, 5]) + b"APPLE1" + b"\0"
        self.write("pascal.po", bytes(pascal))
        hfs = bytearray(1600 * 512)
        hfs[1024:1026] = b"BD"
        self.write("hfs.po", bytes(hfs))
        cases = [("short.po", "Not a ProDOS volume"), ("empty.po", "Not a ProDOS volume"),
                 ("random.po", "Not a ProDOS volume"), ("text.po", "Not a ProDOS volume"),
                 ("pascal.po", "Pascal volume, not ProDOS"),
                 ("hfs.po", "HFS volume, not ProDOS")]
        for name, line in cases:
            with self.subTest(name):
                status, out = self.run_shell("open %s\nhelp\n" % name)
                self.assertEqual(status, 4)
                self.assertIn("Command: open %s\nError: %s\n\nCommand: help\n" % (name, line),
                              out)
        # A DOS 3.3 disk is no ProDOS volume, but opens beside them as itself.
        status, out = self.run_shell("open dos.dsk\nhelp\n")
        self.assertEqual(status, 0)
        self.assertIn("\n/DOS             DOS 3.3 disk, volume 254\nDOS-order image\n", out)

    def test_read_only_images_list_export_and_refuse_writing(self):
        """A file without write permission, -r and open -r: the image opens
        for reading, says so, and writing commands write nothing."""
        self.write("new.txt", b"new")
        self.fixture("browse", "ro.po")
        os.chmod(self.path("ro.po"), 0o444)
        self.fixture("browse", "rw.po")
        before = self.read("rw.po")
        runs = [
            ("ro.po", [], "ro.po", "the image file can't be written"),
            ("rw.po", ["-r"], "rw.po", "opened with -r"),
            ("", [], "open -r rw.po\n", "opened with -r"),
        ]
        for image, options, first, why in runs:
            with self.subTest(image=image or first, options=options):
                script = "" if image else first
                script += "dir\nexport HELLO hello.out\nimport\ncheck fix\nquit\n"
                params = options + ([image] if image else [])
                status, out = self.run_shell(script, *params)
                self.assertEqual(status, 4, out)  # the refused writes
                self.assertIn("/WORK            Access:+d+n-a+w+r (read-only: %s)\n" % why, out)
                self.assertIn(" GAMES ", out)
                self.assertIn("Command: import\nError: Disk write protected!\n\n", out)
                self.assertIn("Command: check fix\nError: Disk write protected!\n\n", out)
                self.assertEqual(len(self.read("hello.out")), 100)
                os.remove(self.path("hello.out"))
        self.assertEqual(self.read("rw.po"), before)

    def test_crafted_names_write_no_control_bytes(self):
        self.fixture("escapes", "esc.po")
        script = ("dir\ndir -l\ncd \x1b]0;OWNED\x07\ncd\ndir\nexport IN\x1b[H\ncd ..\n"
                  "exportdir\ncd \x1b[2J\nstat\ncheck\nquit\n")
        status, out = self.run_shell(script, "esc.po")
        self.assertEqual(status, 4, out)  # "cd ^[[2J" names nothing
        self.assertIn("Exporting... ", out)
        control = [c for c in out if ord(c) < 0x20 and c != "\n"]
        self.assertEqual(control, [], out)

    def test_image_in_use_by_another_program(self):
        path = self.fixture("browse", "busy.po")
        with open(path, "rb") as holder:
            fcntl.flock(holder, fcntl.LOCK_EX)
            status, out = self.run_shell("dir\nquit\n", "busy.po")
        self.assertEqual(status, 4)
        self.assertIn("Error: Disk in use by another program!\n\nCommand: dir\n"
                      "Error: disk not open!", out)


if __name__ == "__main__":
    e2e.main()
