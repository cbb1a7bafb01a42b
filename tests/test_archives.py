"""ShrinkIt disk and file archives and Binary II, with nulib2 (Debian's
nulib2 package) as the second opinion: it makes the fixtures, tests the
CRCs of what the shell writes and extracts it."""

import os
import shutil
import struct
import subprocess
import time

import e2e

HAVE_NULIB2 = shutil.which("nulib2") is not None


pattern = e2e.pattern


def entry_lines(listing):
    """The entry lines of a dir listing, in order."""
    return [line for line in listing.splitlines()
            if line.startswith(" ") and len(line) > 40 and line[17:20].strip()]


class ArchiveTest(e2e.ShellTestCase):
    def setUp(self):
        super().setUp()
        if not HAVE_NULIB2:
            self.skipTest("nulib2 is not installed")

    def nulib2(self, *args, cwd=None):
        done = subprocess.run(["nulib2"] + list(args), cwd=cwd or self.path(""),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(done.returncode, 0, "nulib2 %s: %s" % (" ".join(args), done.stdout))
        return done.stdout

    def make_volume(self, name, volume="DISK"):
        subprocess.run([e2e.ARGS.mkvol, self.path(name), "1600", volume], check=True,
                       stdout=subprocess.DEVNULL)
        os.makedirs(self.path("in/Sub"))
        files = {"A.TXT#040000": pattern(100, 1), "B.BIN#062000": pattern(9000, 2),
                 "C.BIN#06abcd": pattern(140000, 3), "Sub/D.TXT#040000": pattern(700, 4)}
        for path, data in files.items():
            self.write("in/" + path, data)
        status, out = self.run_shell("import -r in/*\nquit\n", name)
        self.assertEqual(status, 0, out)
        shutil.rmtree(self.path("in"))

    def listing(self, image, path=""):
        status, out = self.run_shell("dir %s\nquit\n" % path, "-r", image)
        self.assertEqual(status, 0, out)
        return entry_lines(out)

    def test_a_disk_archive_opens_as_its_volume_and_is_written_back(self):
        self.make_volume("disk.po")
        want = self.exported("disk.po", "want", "-r -p")
        for mode in ("-ak", "-ak0"):  # LZW/2, and stored as it is
            with self.subTest(mode=mode):
                self.nulib2(mode, "disk.sdk", "disk.po")
                self.assertEqual(self.listing("disk.sdk"), self.listing("disk.po"))
                self.assertEqual(self.exported("disk.sdk", "got", "-r -p"), want)
                self.write("NEW.BIN", pattern(30000, 9))
                status, out = self.run_shell("import NEW.BIN\nmkdir NEWDIR\nquit\n", "disk.sdk")
                self.assertEqual(status, 0, out)
                self.assertIn("ShrinkIt disk archive, 800K", out)
                self.nulib2("-i", "disk.sdk")
                os.mkdir(self.path("x"))
                self.nulib2("-x", "../disk.sdk", cwd=self.path("x"))
                shutil.move(self.path("x/disk.po"), self.path("back.po"))
                self.check_volume("back.po")
                status, out = self.run_shell("dir\nexport NEW.BIN got.bin\nquit\n", "back.po")
                self.assertEqual(status, 0, out)
                self.assertIn(" NEWDIR          DIR ", out)
                self.assertEqual(self.read("got.bin"), pattern(30000, 9))
                for name in ("disk.sdk", "back.po", "got.bin", "NEW.BIN"):
                    os.remove(self.path(name))
                os.rmdir(self.path("x"))

    def test_convert_to_and_from_a_disk_archive(self):
        self.make_volume("disk.po")
        status, out = self.run_shell("convert made.sdk\nquit\n", "disk.po")
        self.assertEqual(status, 0, out)
        self.assertIn("Wrote made.sdk: ShrinkIt disk archive, 800K, 1600 blocks", out)
        self.nulib2("-i", "made.sdk")
        os.mkdir(self.path("x"))
        self.nulib2("-x", "../made.sdk", cwd=self.path("x"))
        self.assertEqual(os.listdir(self.path("x")), ["DISK"])  # named after the volume
        self.assertEqual(self.read("x/DISK"), self.read("disk.po"))
        status, out = self.run_shell("convert again.po\nquit\n", "made.sdk")
        self.assertEqual(status, 0, out)
        self.assertEqual(self.read("again.po"), self.read("disk.po"))

    def test_file_archives_in_and_out_keep_names_types_and_dates(self):
        # nulib2 -e keeps ProDOS types from names ending in #TTAAAA.
        os.makedirs(self.path("src/Games"))
        files = {"Notes.Txt#040000": pattern(500, 1), "Prog#ff2000": pattern(20000, 2),
                 "Games/Zork#06abcd": pattern(70000, 3), "Games/Empty#040000": b""}
        for path, data in files.items():
            self.write("src/" + path, data)
        self.nulib2("-aer", "../in.shk", "Notes.Txt#040000", "Prog#ff2000", "Games",
                    cwd=self.path("src"))
        for image in ("v.po", "w.po"):
            subprocess.run([e2e.ARGS.mkvol, self.path(image), "1600", "V"], check=True,
                           stdout=subprocess.DEVNULL)
        # An extended file too, from an AppleSingle file: both forks.
        single = e2e.apple_single(b"Forked", pattern(3000, 6), pattern(1500, 7), 0xB3, 0x1234)
        self.write("forked.as", single)
        status, out = self.run_shell("import in.shk forked.as\ndir\ndir Games\n"
                                     "exportdir -s -r out.shk\nexport -a Forked a.as\nquit\n",
                                     "v.po")
        self.assertEqual(status, 0, out)
        for line in ("Importing... in.shk", "Importing... Notes.Txt", "Importing... Games/Zork"):
            self.assertIn(line + "\n", out)
        self.assertIn(" Notes.Txt       TXT", out)  # the case kept in the case bits
        self.assertRegex(out, r" Prog            SYS +\d+ .* 20000 \$2000")
        self.assertRegex(out, r" Zork            BIN +\d+ .* 70000 \$ABCD")
        self.assertIn("5 files archived in out.shk.", out)
        self.check_volume("v.po")
        # What the shell wrote, nulib2 takes, and gives the files back.
        self.nulib2("-i", "out.shk")
        os.mkdir(self.path("x"))
        self.nulib2("-xe", "../out.shk", cwd=self.path("x"))
        for path, content in files.items():
            self.assertEqual(self.read("x/" + path), content, path)
        # And back into a volume: the same entries, dates and all.
        status, out = self.run_shell("import out.shk\nexport -a Forked b.as\nquit\n", "w.po")
        self.assertEqual(status, 0, out)
        self.assertEqual(self.read("b.as"), self.read("a.as"))  # both forks, type, dates
        self.assertEqual(self.listing("w.po"), self.listing("v.po"))
        self.assertEqual(self.listing("w.po", "GAMES"), self.listing("v.po", "GAMES"))

    def test_a_bad_record_is_named_and_the_rest_come_in(self):
        os.mkdir(self.path("src"))
        for name, seed in (("ONE", 1), ("TWO", 2), ("THREE", 3)):
            self.write("src/" + name, pattern(3000, seed))
        self.nulib2("-a0", "../bad.shk", "ONE", "TWO", "THREE", cwd=self.path("src"))
        data = bytearray(self.read("bad.shk"))
        record_id = b"\x4e\xf5\x46\xd8"  # "NuFx" with high bits in places
        second = data.index(record_id, data.index(record_id) + 4)
        data[second + 4] ^= 0xFF  # the record header's CRC
        self.write("bad.shk", bytes(data))
        subprocess.run([e2e.ARGS.mkvol, self.path("v.po"), "1600", "V"], check=True,
                       stdout=subprocess.DEVNULL)
        status, out = self.run_shell("import bad.shk\nexport ONE one\nexport THREE three\n"
                                     "quit\n", "v.po")
        self.assertEqual(status, 4, out)
        self.assertIn("Error: Bad ShrinkIt record: TWO\n", out)
        self.assertEqual(self.read("one"), pattern(3000, 1))
        self.assertEqual(self.read("three"), pattern(3000, 3))
        self.check_volume("v.po")

    def test_binary_ii_files_and_a_folder_come_in(self):
        # Made by hand from the layout: a 128-byte header a file, data in
        # 128-byte steps; the folder comes before its file.
        def header(name, file_type, aux, eof, follow, storage=1, access=0xE3):
            h = bytearray(128)
            h[0:3] = b"\x0aGL"
            h[3], h[4] = access, file_type
            h[5:7] = struct.pack("<H", aux)
            h[7] = storage
            h[8:10] = struct.pack("<H", (eof + 511) // 512)
            h[10:14] = struct.pack("<HH", (45 << 9) | (6 << 5) | 7, (9 << 8) | 30)
            h[14:18] = h[10:14]
            h[18] = 2
            h[20:23] = struct.pack("<I", eof)[:3]
            h[23] = len(name)
            h[24:24 + len(name)] = name.encode()
            h[127] = follow
            return bytes(h)

        def padded(data):
            return data + bytes(-len(data) % 128)

        body = pattern(1000, 5)
        archive = (header("HELLO", 0x04, 0, 6, 2) + padded(b"hello\r") +
                   header("FOLDER", 0x0F, 0, 0, 1, storage=0x0D) +
                   header("FOLDER/DATA", 0x06, 0x2000, len(body), 0) + padded(body))
        self.write("files.bny", archive)
        subprocess.run([e2e.ARGS.mkvol, self.path("v.po"), "1600", "V"], check=True,
                       stdout=subprocess.DEVNULL)
        status, out = self.run_shell("import files.bny\ndir\ncd FOLDER\ndir\n"
                                     "export DATA data\nquit\n", "v.po")
        self.assertEqual(status, 0, out)
        self.assertIn(" HELLO           TXT    1 07-06-1945 09:30  07-06-1945 09:30         6", out)
        self.assertIn(" DATA            BIN ", out)
        self.assertEqual(self.read("data"), body)
        self.check_volume("v.po")

    def test_an_undated_record_comes_in_undated_and_goes_out_undated(self):
        # A Binary II header whose dates are zero: the file has no date, not
        # the import's; exported with its type in the name (NAPS), the host
        # file keeps the time it was written at.
        h = bytearray(128)
        h[0:3] = b"\x0aGL"
        h[3], h[4], h[7] = 0xE3, 0x04, 1
        h[8:10] = struct.pack("<H", 1)
        h[18] = 2
        h[20:23] = struct.pack("<I", 6)[:3]
        h[23] = 7
        h[24:31] = b"UNDATED"
        self.write("undated.bny", bytes(h) + b"later\r" + bytes(122))
        subprocess.run([e2e.ARGS.mkvol, self.path("v.po"), "1600", "V"], check=True,
                       stdout=subprocess.DEVNULL)
        before = time.time()
        status, out = self.run_shell("import undated.bny\ndir\nexport -p UNDATED out\nquit\n",
                                     "v.po")
        self.assertEqual(status, 0, out)
        self.assertIn(" UNDATED         TXT    1 <NO DATE>         <NO DATE>                6",
                      out)
        exported = [n for n in os.listdir(self.path("")) if n.startswith("out")]
        self.assertEqual(len(exported), 1, out)
        self.assertGreaterEqual(os.stat(self.path(exported[0])).st_mtime, before - 2)
        self.check_volume("v.po")

    def test_exportdir_names_the_directories_no_file_comes_back_in(self):
        # Packed a file at a time as the tree is walked: A and E/F hold a
        # file each; B, C and C/D (nothing but an empty directory) none.
        subprocess.run([e2e.ARGS.mkvol, self.path("v.po"), "1600", "V"], check=True,
                       stdout=subprocess.DEVNULL)
        self.write("one", pattern(5000, 1))
        self.write("two", pattern(300, 2))
        status, out = self.run_shell("mkdir A\nmkdir B\nmkdir C\nmkdir C/D\nmkdir E\n"
                                     "mkdir E/F\ncd A\nimport one\ncd /V/E/F\n"
                                     "import two\ncd /V\nexportdir -s -r out.shk\n"
                                     "cd E\nexportdir -s -r e.shk\nquit\n", "v.po")
        self.assertEqual(status, 0, out)
        self.assertIn("2 files archived in out.shk, 3 empty directories left out.\n", out)
        self.assertIn("1 file archived in e.shk.\n", out)
        os.mkdir(self.path("x"))
        self.nulib2("-x", "../out.shk", cwd=self.path("x"))
        self.assertEqual(self.read("x/A/ONE"), pattern(5000, 1))
        self.assertEqual(self.read("x/E/F/TWO"), pattern(300, 2))


if __name__ == "__main__":
    e2e.main()
