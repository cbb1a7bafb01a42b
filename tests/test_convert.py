"""convert, the open line and stat of containers, with floptool (Debian's
mame-tools) as the second opinion on every image format it reads."""

import gzip
import os
import re
import shutil
import struct
import subprocess
import zlib

import e2e

HAVE_FLOPTOOL = shutil.which("floptool") is not None

# How floptool names the raw form of a volume of so many blocks.
RAW_FORMAT = {280: "a2_16sect_prodos", 800: "apple_gcr", 1600: "apple_gcr"}


def pattern(size, seed):
    """Bytes that differ from file to file and block to block."""
    return bytes((i * 7 + seed * 13 + (i >> 9)) & 0xFF for i in range(size))


def figures(out):
    """stat's bitmap figures: the lines from VBM Pos. to Changed."""
    start = out.index("VBM Pos. : ")
    end = out.index("\n", out.index("Changed  : ", start))
    return out[start:end + 1]


class ConvertTestCase(e2e.ShellTestCase):
    def floptool(self, source, target, infile, outfile):
        if os.path.exists(self.path(outfile)):
            os.remove(self.path(outfile))
        done = subprocess.run(["floptool", "flopconvert", source, target,
                               self.path(infile), self.path(outfile)],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(done.returncode, 0, "floptool %s %s %s: %s"
                         % (source, target, infile, done.stdout))
        return self.read(outfile)

    def need_floptool(self):
        if not HAVE_FLOPTOOL:
            self.skipTest("floptool is not installed")

    def make_volume(self, name, blocks):
        """A volume of seedling, sapling and (where it fits) tree files and
        a subdirectory, made by prodos-mkvol and the shell's import."""
        folder = self.path("src%d" % blocks)
        os.makedirs(os.path.join(folder, "SUB"))
        files = {"A.TXT": pattern(100, 1), "B.BIN": pattern(9000, 2),
                 "C.BIN": pattern(140000 if blocks >= 800 else 40000, 3),
                 "SUB/D.TXT": pattern(700, 4)}
        for path, data in files.items():
            with open(os.path.join(folder, path), "wb") as f:
                f.write(data)
        subprocess.run([e2e.ARGS.mkvol, self.path(name), str(blocks), "V%d" % blocks],
                       check=True, stdout=subprocess.DEVNULL)
        status, out = self.run_shell("import -r %s/*\nquit\n" % os.path.basename(folder),
                                     name)
        self.assertEqual(status, 0, out)
        shutil.rmtree(folder)
        return self.read(name)

    def convert(self, source, target, *options):
        """Runs convert TARGET on SOURCE; returns the Wrote line's description."""
        status, out = self.run_shell("convert %s\nquit\n" % target, *options, source)
        self.assertEqual(status, 0, out)
        found = re.search(r"Wrote %s: (.*), (\d+) blocks\n" % re.escape(target), out)
        self.assertTrue(found, out)
        return found.group(1)

    def listing(self, image):
        """The open line, the open line's container line (or ""), and what
        dir of the root and of SUB show."""
        status, out = self.run_shell("dir\ncd SUB\ndir\nquit\n", "-r", image)
        self.assertEqual(status, 0, out)
        lines = out.split("\n")
        header = next(i for i, line in enumerate(lines) if "Access:" in line)
        container = lines[header + 1]
        body = out[out.index("Command: dir"):out.rindex("Command: quit")]
        return lines[header], container, body


class ConvertTest(ConvertTestCase):
    def test_floptool_reads_back_the_volume_from_every_format(self):
        self.need_floptool()
        cases = [(280, "x.woz", "woz"), (800, "x.woz", "woz"), (1600, "x.woz", "woz"),
                 (280, "x.do", "a2_16sect_dos"), (280, "x.dsk", "a2_16sect_dos"),
                 (280, "x.nib", "a2_nib"), (800, "x.dc42", "dc42"),
                 (1600, "x.dc42", "dc42"), (1600, "x.2mg", "apple_2mg")]
        volumes = {blocks: self.make_volume("v%d.po" % blocks, blocks)
                   for blocks in (280, 800, 1600)}
        for blocks, target, source_format in cases:
            with self.subTest(target=target, blocks=blocks):
                source = "v%d.po" % blocks
                self.convert(source, target)
                back = self.floptool(source_format, RAW_FORMAT[blocks], target, "back.po")
                self.assertEqual(back, volumes[blocks])
                # The same file inside gzip.
                self.convert(source, target + ".gz")
                self.assertEqual(gzip.decompress(self.read(target + ".gz")),
                                 self.read(target))
                os.remove(self.path(target))
                os.remove(self.path(target + ".gz"))
                self.assertEqual(self.read(source), volumes[blocks])  # only read

    def test_every_format_opens_as_the_volume_it_was(self):
        volumes = {blocks: self.make_volume("v%d.po" % blocks, blocks)
                   for blocks in (280, 1600)}
        plain = {blocks: self.listing("v%d.po" % blocks) for blocks in volumes}
        exports = {blocks: self.exported("v%d.po" % blocks, "out") for blocks in volumes}
        cases = [(280, "a.po"), (280, "a.hdv"), (280, "a.2mg"), (280, "a.do"),
                 (280, "a.dsk"), (280, "a.woz"), (280, "a.nib"), (280, "a.dsk.gz"),
                 (280, "a.nib.gz"), (1600, "b.po"), (1600, "b.2mg"), (1600, "b.woz"),
                 (1600, "b.dc42"), (1600, "b.image"), (1600, "b.woz.gz"),
                 (1600, "b.hdv.gz")]
        for blocks, target in cases:
            with self.subTest(target=target):
                said = self.convert("v%d.po" % blocks, target)
                header, container, body = self.listing(target)
                self.assertEqual(header, plain[blocks][0])
                # What the open line calls it is what convert said it wrote.
                self.assertEqual(container, "" if said == "ProDOS-order image" else said)
                self.assertEqual(body, plain[blocks][2])
                self.assertEqual(self.exported(target, "out"), exports[blocks])
                status, out = self.run_shell("check\nquit\n", "-r", target)
                self.assertIn("No problems found.", out)
        self.assertEqual(self.read("a.po"), volumes[280])
        self.assertEqual(self.read("b.hdv.gz")[:2], b"\x1f\x8b")
        self.assertEqual(gzip.decompress(self.read("b.hdv.gz")), volumes[1600])
        two = self.read("b.2mg")
        self.assertEqual(two[:4], b"2IMG")
        self.assertEqual(struct.unpack_from("<HHIIIII", two, 8),
                         (64, 1, 1, 0, 1600, 64, 1600 * 512))
        self.assertEqual(two[64:], volumes[1600])

    def test_floptool_images_open_list_and_export_as_the_volume(self):
        self.need_floptool()
        for blocks, target_format, name in [(280, "woz", "t280.woz"),
                                            (800, "woz", "t800.woz"),
                                            (1600, "woz", "t1600.woz"),
                                            (800, "dc42", "t800.dc42"),
                                            (1600, "dc42", "t1600.dc42")]:
            with self.subTest(name=name):
                source = "v%d.po" % blocks
                if not os.path.exists(self.path(source)):
                    self.make_volume(source, blocks)
                self.floptool(RAW_FORMAT[blocks], target_format, source, name)
                header, container, body = self.listing(name)
                plain = self.listing(source)
                self.assertEqual(header, plain[0])
                self.assertRegex(container, r"^(WOZ 2(\.1)?, (5\.25|3\.5) inch|"
                                            r"DiskCopy 4\.2, (400|800)K)$")
                self.assertEqual(body, plain[2])
                self.assertEqual(self.exported(name, "out"), self.exported(source, "out"))

    def test_a_file_imported_into_a_woz_reads_back_through_floptool(self):
        self.need_floptool()
        self.write("NEW.BIN", pattern(30000, 9))
        for blocks, made_by in [(280, "floptool"), (1600, "floptool"), (800, "convert")]:
            with self.subTest(blocks=blocks, made_by=made_by):
                source = "v%d.po" % blocks
                self.make_volume(source, blocks)
                if made_by == "floptool":
                    self.floptool(RAW_FORMAT[blocks], "woz", source, "disk.woz")
                else:
                    self.convert(source, "disk.woz")
                status, out = self.run_shell("import NEW.BIN\nmkdir NEWDIR\nquit\n",
                                             "disk.woz")
                self.assertEqual(status, 0, out)
                self.floptool("woz", RAW_FORMAT[blocks], "disk.woz", "back.po")
                self.check_volume("back.po")  # the fixture's own checker
                status, out = self.run_shell("dir\nexport NEW.BIN got.bin\nquit\n", "back.po")
                self.assertEqual(status, 0, out)
                self.assertIn(" NEWDIR          DIR    1 ", out)
                self.assertEqual(self.read("got.bin"), pattern(30000, 9))
                for name in (source, "disk.woz", "back.po", "got.bin"):
                    os.remove(self.path(name))

    def test_newvol_then_copy_makes_a_copy_of_a_disk_in_another_format(self):
        self.need_floptool()
        for target, blocks in [("b.woz", 1600), ("b.dc42", 800), ("b.do", 280)]:
            with self.subTest(target=target):
                self.make_volume("work.po", blocks)
                status, out = self.run_shell(
                    "newvol %s %d BACKUP\ncopy -r /V%d/* /BACKUP\nquit\n"
                    % (target, blocks, blocks), "work.po")
                self.assertEqual(status, 0, out)
                self.assertIn("Copied /V%d/SUB to /BACKUP/SUB (1 file, 1 directory)" % blocks,
                              out)
                source = {"b.woz": "woz", "b.dc42": "dc42", "b.do": "a2_16sect_dos"}[target]
                self.floptool(source, RAW_FORMAT[blocks], target, "back.po")
                self.check_volume("back.po")
                self.assertEqual(self.exported("back.po", "got"),
                                 self.exported("work.po", "want"))
                for name in ("work.po", target, "back.po"):
                    os.remove(self.path(name))

    def test_what_the_session_changed_is_converted(self):
        self.make_volume("v.po", 1600)
        self.write("LATE.TXT", pattern(5000, 5))
        status, out = self.run_shell(
            "import LATE.TXT\nmkdir -p DEEP/ER\ndelete -f B.BIN\nconvert now.woz\nquit\n",
            "v.po")
        self.assertEqual(status, 0, out)
        status, out = self.run_shell("check\ndir\nquit\n", "-r", "now.woz")
        self.assertIn("No problems found.", out)
        self.assertIn(" LATE.TXT ", out)
        self.assertIn(" DEEP ", out)
        self.assertNotIn(" B.BIN ", out)
        if HAVE_FLOPTOOL:
            # Block for block what the session left on the image.
            self.assertEqual(self.floptool("woz", "apple_gcr", "now.woz", "back.po"),
                             self.read("v.po"))

    def test_refusals_write_nothing(self):
        volume = self.make_volume("v.po", 1600)
        self.make_volume("odd.po", 300)
        os.symlink("v.po", self.path("link.po"))
        os.mkdir(self.path("folder.woz"))
        script = ("convert x.txt\nconvert x.do\nconvert x.dsk\nconvert x.nib\n"
                  "convert x.do.gz\nconvert\nconvert a.po b.po\nconvert -q x.po\n"
                  "convert v.po\nconvert link.po\nconvert folder.woz\nquit\n")
        status, out = self.run_shell(script, "v.po")
        self.assertEqual(status, 4, out)
        self.assertRegex(out, r"Command: convert x.txt\nError: x.txt: no image format has "
                              r"that name\. It must end in \.po, \.hdv, \.2mg, \.do, \.dsk, "
                              r"\.woz, \.nib, \.dc42 .* or \.sdk, with \.gz")
        for name in ("x.do", "x.dsk", "x.do.gz"):
            self.assertIn("Command: convert %s\nError: A DOS-order image holds 280 blocks; "
                          "this volume has 1600\n" % name, out)
        self.assertIn("Command: convert x.nib\nError: A nibble image holds 280 blocks; "
                      "this volume has 1600\n", out)
        self.assertEqual(out.count("Error: Usage: convert NEWFILE"), 2, out)
        self.assertIn("Command: convert -q x.po\nError: Unknown option -q", out)
        self.assertIn("Command: convert v.po\nError: Can't overwrite the open disk!", out)
        self.assertIn("Command: convert link.po\nError: Can't overwrite the open disk!", out)
        self.assertIn("Command: convert folder.woz\nError: Not a file!", out)
        status, out = self.run_shell("convert x.woz\nconvert x.dc42\nquit\n", "odd.po")
        self.assertIn("Command: convert x.woz\nError: A WOZ disk holds 280, 800 or 1600 "
                      "blocks; this volume has 300\n", out)
        self.assertIn("Command: convert x.dc42\nError: A DiskCopy 4.2 image holds 800 or "
                      "1600 blocks; this volume has 300\n", out)
        self.assertEqual(self.read("v.po"), volume)
        self.assertEqual(sorted(os.listdir(self.folder)),
                         ["folder.woz", "link.po", "odd.po", "v.po"])

    def test_an_existing_file_is_replaced_only_when_the_user_says_so(self):
        volume = self.make_volume("v.po", 280)
        self.write("old.po", b"keep me")
        os.chmod(self.path("old.po"), 0o640)
        status, out = self.run_shell("convert old.po\nquit\n", "-n", "v.po")
        self.assertIn("Command: convert old.po\nFile exists. Overwrite? n\n", out)
        self.assertNotIn("Wrote", out)
        self.assertEqual(self.read("old.po"), b"keep me")
        # A script without -y or -n and no terminal to ask: taken as no.
        status, out = self.run_shell("convert old.po\nquit\n", "v.po")
        self.assertEqual(status, 4, out)
        self.assertIn("File exists. Overwrite? n\nError: No terminal to answer the "
                      "question", out)
        self.assertEqual(self.read("old.po"), b"keep me")
        status, out = self.run_shell("convert old.po\nquit\n", "-y", "v.po")
        self.assertEqual(status, 0, out)
        self.assertIn("File exists. Overwrite? y\nWrote old.po: ProDOS-order image, "
                      "280 blocks\n", out)
        self.assertEqual(self.read("old.po"), volume)
        self.assertEqual(os.stat(self.path("old.po")).st_mode & 0o777, 0o640)
        # Through a link, the file it leads to is replaced; the link stays.
        os.symlink("old.po", self.path("via.dsk"))
        status, out = self.run_shell("convert via.dsk\nquit\n", "-y", "v.po")
        self.assertEqual(status, 0, out)
        self.assertTrue(os.path.islink(self.path("via.dsk")))
        self.assertEqual(len(self.read("old.po")), 143360)
        self.assertEqual(sorted(os.listdir(self.folder)), ["old.po", "v.po", "via.dsk"])

    def test_blocks_that_cannot_be_read_are_named_and_nothing_is_written(self):
        volume = self.make_volume("v.po", 1600)
        self.write("short.po", volume[:1500 * 512])
        status, out = self.run_shell("convert x.woz\nconvert x.po\nquit\n", "short.po")
        self.assertEqual(status, 4, out)
        self.assertIn("(read-only: damaged: ", out)
        self.assertIn("Command: convert x.woz\nError: Nothing written: blocks 1500-1599 "
                      "can't be read\n", out)
        self.assertIn("Command: convert x.po\nError: Nothing written: blocks 1500-1599 "
                      "can't be read\n", out)
        # A sector of a nibble image whose data no longer adds up.
        self.make_volume("small.po", 280)
        self.convert("small.po", "n.nib")
        nib = bytearray(self.read("n.nib"))
        track = 3 * 6656
        data = nib.index(b"\xd5\xaa\xad", track)
        address = nib.rindex(b"\xd5\xaa\x96", track, data)
        sector = ((nib[address + 7] << 1) | 1) & nib[address + 8]
        nib[data + 100] = 0x96 if nib[data + 100] != 0x96 else 0x97
        self.write("n.nib", bytes(nib))
        # The physical sector's ProDOS block, by the 5.25" interleave.
        block = 3 * 8 + [0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15][sector] // 2
        status, out = self.run_shell("convert n.po\nquit\n", "n.nib")
        self.assertIn("Command: convert n.po\nError: Nothing written: block %d can't be "
                      "read\n" % block, out)
        self.assertEqual(sorted(os.listdir(self.folder)),
                         ["n.nib", "short.po", "small.po", "v.po"])


class OpenLineAndStatTest(ConvertTestCase):
    def test_the_open_line_names_the_container_and_stat_its_fields(self):
        self.make_volume("v.po", 1600)
        status, out = self.run_shell("stat\nquit\n", "v.po")
        self.assertIn("/V1600           Access:+d+n-a+w+r\n\nCommand: stat", out)
        self.assertIn("Changed  : FALSE\nContainer: ProDOS-order image\n\nCommand: quit",
                      out)
        plain = figures(out)
        for target, container, fields in [
                ("v.woz", "WOZ 2, 3.5 inch", ["INFO version", "Disk type           : "
                                              "3.5 inch", "Creator             : "
                                              "prodos-shell", "Sides               : 2"]),
                ("v.dc42", "DiskCopy 4.2, 800K", ["Disk name     : V1600"]),
                ("v.2mg", "2MG, ProDOS order", ["Locked  : no", "Creator : "]),
                ("v.po.gz", "gzip of a ProDOS-order image", ["Inflated size : 819200"])]:
            with self.subTest(target=target):
                self.convert("v.po", target)
                status, out = self.run_shell("stat\nquit\n", target)
                self.assertEqual(status, 0, out)
                self.assertIn("/V1600           Access:+d+n-a+w+r\n%s\n\nCommand: stat"
                              % container, out)
                # The figures stay as they are; the container comes after them.
                self.assertEqual(figures(out), plain)
                self.assertIn(plain + "Container: %s\n" % container, out)
                for field in fields:
                    self.assertIn("\n  " + field, out)

    def test_fields_from_the_image_are_shown_safely(self):
        self.make_volume("v.po", 280)
        # A 2MG comment (CR line ends) and a WOZ META chunk, each with an
        # escape sequence that must not reach the terminal.
        self.convert("v.po", "c.2mg")
        two = bytearray(self.read("c.2mg"))
        comment = b"First line\rSecond \x1b[2J line\r"
        struct.pack_into("<II", two, 0x20, len(two), len(comment))
        self.write("c.2mg", bytes(two) + comment)
        self.convert("v.po", "m.woz")
        woz = self.read("m.woz")
        meta = "title\tMy Disk\nlanguage\tEnglish\x1b]0;pwned\x07\n".encode()
        woz += b"META" + struct.pack("<I", len(meta)) + meta
        woz = woz[:8] + struct.pack("<I", zlib.crc32(woz[12:])) + woz[12:]
        self.write("m.woz", woz)
        status, out = self.run_shell("stat\nquit\n", "c.2mg")
        self.assertIn("  Creator : " + two[4:8].decode("latin-1") + "\n", out)
        self.assertIn("  Comment : First line / Second ^[[2J line\n", out)
        status, out = self.run_shell("stat\nquit\n", "m.woz")
        self.assertEqual(status, 0, out)
        self.assertIn("\n  META title", out)
        self.assertRegex(out, r"\n  META title +: My Disk\n")
        self.assertRegex(out, r"\n  META language +: English\^\[\]0;pwned\^G\n")
        self.assertNotIn("\x1b", out)
        self.assertIn("CRC32               : ", out)

    def test_container_problems_on_the_open_line_and_in_stat(self):
        self.make_volume("v.po", 1600)
        self.convert("v.po", "bad.dc42")
        dc = bytearray(self.read("bad.dc42"))
        dc[84 + 3 * 512 + 17] ^= 0x40  # data no longer matches the checksum
        self.write("bad.dc42", bytes(dc))
        status, out = self.run_shell("stat\nconvert good.po\nquit\n", "bad.dc42")
        self.assertEqual(status, 0, out)
        lines = out.split("\n")
        header = next(i for i, line in enumerate(lines) if "Access:" in line)
        self.assertEqual(lines[header], "/V1600           Access:+d+n-a+w+r "
                                       "(read-only: its container has a problem (below))")
        self.assertEqual(lines[header + 1], "DiskCopy 4.2, 800K")
        note = lines[header + 2]
        self.assertIn("checksum", note.lower())
        self.assertIn("\n  Note: " + note + "\n", out)
        # Read-only, but every block reads: it converts, and the new file's
        # checksum is right again.
        self.assertIn("Wrote good.po: ProDOS-order image, 1600 blocks", out)
        self.convert("good.po", "fixed.dc42")
        status, out = self.run_shell("import\n\nquit\n", "fixed.dc42")
        self.assertNotIn("(read-only", out)
        self.assertNotIn(note, out)


if __name__ == "__main__":
    e2e.main()
