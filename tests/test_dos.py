"""DOS 3.3 and 3.2 disks in the shell: disks built here byte by byte from
the layout (Beneath Apple DOS), opened beside ProDOS volumes, listed,
exported, copied both ways and written, and hostile disks named on one line."""

import gzip
import json
import os
import struct
import subprocess

import e2e

SECTOR = 256


class DosDisk:
    """A DOS disk in DOS order: the VTOC at T17 S0, the catalog on track 17
    from its last sector down, files from track 18 up."""

    def __init__(self, tracks=35, sectors=16, volume=254):
        self.tracks, self.sectors = tracks, sectors
        self.data = bytearray(tracks * sectors * SECTOR)
        self.used = {(t, s) for t in (0, 1, 2, 17) for s in range(sectors)}
        self.next_track, self.next_sector = 18, sectors - 1
        self.entries = []
        vtoc = self.at(17, 0)
        vtoc[1:3] = bytes([17, sectors - 1])
        vtoc[3] = 3
        vtoc[6] = volume
        vtoc[0x27] = 122
        vtoc[0x30], vtoc[0x31] = 17, 1
        vtoc[0x34], vtoc[0x35] = tracks, sectors
        vtoc[0x36:0x38] = struct.pack("<H", 256)
        for s in range(sectors - 1, 0, -1):
            self.at(17, s)[1:3] = bytes([17, s - 1]) if s > 1 else b"\0\0"

    def at(self, track, sector):
        offset = (track * self.sectors + sector) * SECTOR
        return memoryview(self.data)[offset:offset + SECTOR]

    def take(self):
        place = (self.next_track, self.next_sector)
        self.used.add(place)
        self.next_sector -= 1
        if self.next_sector < 0:
            self.next_track, self.next_sector = self.next_track + 1, self.sectors - 1
        return place

    def add(self, name, type_byte, body, holes=()):
        """A file of `body` (DOS's header included); the sector numbers in
        `holes` are left out of its T/S list."""
        chunks = [body[i:i + SECTOR] for i in range(0, max(len(body), 1), SECTOR)]
        ts_list = self.take()
        pairs = []
        for n, chunk in enumerate(chunks):
            if n in holes:
                pairs.append((0, 0))
                continue
            place = self.take()
            self.at(*place)[:len(chunk)] = chunk
            pairs.append(place)
        listing = self.at(*ts_list)
        for n, (t, s) in enumerate(pairs):
            listing[0x0C + 2 * n:0x0E + 2 * n] = bytes([t, s])
        count = 1 + sum(1 for p in pairs if p != (0, 0))
        entry = bytes(ts_list) + bytes([type_byte])
        entry += bytes(c | 0x80 for c in name.encode("latin-1").ljust(30))
        entry += struct.pack("<H", count)
        self.entries.append(entry)
        return ts_list

    def image(self):
        for n, entry in enumerate(self.entries):
            sector = self.at(17, self.sectors - 1 - n // 7)
            sector[0x0B + 35 * (n % 7):0x0B + 35 * (n % 7) + 35] = entry
        vtoc = self.at(17, 0)
        for t in range(self.tracks):
            word = 0
            for s in range(self.sectors):
                if (t, s) not in self.used:
                    word |= 1 << (32 - self.sectors + s)
            vtoc[0x38 + 4 * t:0x3C + 4 * t] = struct.pack(">I", word)
        return bytes(self.data)


def prodos_order(dos_order):
    """A 16-sector disk's sectors as ProDOS-order blocks (.po): DOS's
    logical sector s of a track is ProDOS's logical sector PRODOS_OF[s]."""
    prodos_of = [0, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 15]
    blocks = bytearray(len(dos_order))
    for track in range(len(dos_order) // (16 * SECTOR)):
        for s in range(16):
            src = (track * 16 + s) * SECTOR
            dst = (track * 16 + prodos_of[s]) * SECTOR
            blocks[dst:dst + SECTOR] = dos_order[src:src + SECTOR]
    return bytes(blocks)


HELLO_TEXT = b"".join(bytes(c | 0x80 for c in line) + b"\x8d"
                      for line in (b"HELLO THERE", b"SECOND LINE"))
PROGRAM = bytes([0x0B, 0x08, 0x0A, 0x00, 0xBA, 0x22, 0x48, 0x49, 0x22, 0x00, 0x00, 0x00])
CODE = bytes(range(200)) * 3  # 600 bytes


def sample_disk():
    """Every DOS type, a locked file, blanks, lower case and a "/" in names,
    and a random-access text file with a hole."""
    disk = DosDisk()
    disk.add("HELLO", 0x00, HELLO_TEXT + b"\0")
    disk.add("MASTER CREATE", 0x82, struct.pack("<H", len(PROGRAM)) + PROGRAM)
    disk.add("CODE", 0x04, struct.pack("<HH", 0x2000, len(CODE)) + CODE)
    disk.add("Lower/Case", 0x01, struct.pack("<H", 4) + b"\x01\x02\x03\x04")
    disk.add("SPECIAL", 0x08, b"S" * 300)
    disk.add("RELOC", 0x10, b"R" * 10)
    records = bytearray(3 * SECTOR)
    records[0:3] = b"\xc1\xc2\x8d"
    records[2 * SECTOR:2 * SECTOR + 3] = b"\xc3\xc4\x8d"
    disk.add("RANDOM", 0x00, bytes(records), holes=(1,))
    return disk


EXPECTED_CATALOG = """DISK VOLUME 254

 T 002 HELLO
*A 002 MASTER CREATE
 B 004 CODE
 I 002 Lower/Case
 S 003 SPECIAL
 R 002 RELOC
 T 003 RANDOM
"""

# What each file is on the ProDOS side: NAPS name and bytes.
EXPECTED_EXPORT = {
    "HELLO#040000": HELLO_TEXT,
    "MASTER CREATE#fc0801": PROGRAM,
    "CODE#062000": CODE,
    "Lower%2fCase#fa0000": b"\x01\x02\x03\x04",
    "SPECIAL#f20000": (b"S" * 300).ljust(512, b"\0"),
    "RELOC#fe0000": b"R" * 10 + bytes(246),
    "RANDOM#040000": b"\xc1\xc2\x8d" + bytes(2 * SECTOR - 3) + b"\xc3\xc4\x8d",
}


class DosTest(e2e.ShellTestCase):

    def make(self, name, data):
        if name.endswith(".gz"):
            data = gzip.compress(data)
        self.write(name, data)
        return name

    def blank_prodos(self, name="p.po"):
        subprocess.run([e2e.ARGS.mkvol, self.path(name), "1600", "WORK"], check=True,
                       stdout=subprocess.DEVNULL)
        return name

    def exported_files(self, folder):
        found = {}
        for name in os.listdir(self.path(folder)):
            found[name] = self.read(os.path.join(folder, name))
        return found

    def test_every_container_opens_and_lists_as_catalog_does(self):
        dos = sample_disk().image()
        for name, data, container in [("master.dsk", dos, "DOS-order image\n"),
                                      ("master.do", dos, "DOS-order image\n"),
                                      ("master.po", prodos_order(dos), ""),
                                      ("master.do.gz", dos, None)]:
            with self.subTest(name):
                self.make(name, data)
                status, out = self.run_shell("dir\nquit\n", name)
                self.assertEqual(status, 0, out)
                self.assertIn("\n/MASTER          DOS 3.3 disk, volume 254\n", out)
                if container is not None:
                    self.assertIn("volume 254\n" + container + "\nCommand: dir", out)
                self.assertIn("Command: dir\n\n" + EXPECTED_CATALOG + "\n", out)

    def test_export_gives_the_converted_files(self):
        self.make("master.dsk", sample_disk().image())
        status, out = self.run_shell("exportdir -p out\nquit\n", "master.dsk")
        self.assertEqual(status, 0, out)
        self.assertEqual(self.exported_files("out"), EXPECTED_EXPORT)
        self.assertIn("7 files exported.", out)
        # The locked file goes out without write permission.
        self.assertFalse(os.stat(self.path("out/MASTER CREATE#fc0801")).st_mode & 0o200)

    def test_exportdir_as_text_and_listings(self):
        self.make("master.dsk", sample_disk().image())
        status, out = self.run_shell("exportdir -t t\nexportdir -b b\nquit\n", "master.dsk")
        self.assertEqual(status, 0, out)
        text = self.exported_files("t")
        self.assertEqual(text["HELLO.txt"], b"HELLO THERE\nSECOND LINE\n")
        self.assertEqual(text["CODE"], CODE)  # not text: as it is
        listings = self.exported_files("b")
        self.assertEqual(listings["MASTER CREATE.txt"], b'10  PRINT "HI"\n')
        self.assertEqual(listings["CODE"], CODE)

    def test_json_of_a_dos_disk(self):
        self.make("master.dsk", sample_disk().image())
        status, out = self.run_shell("dir -j\nstat -j\ncheck -j\nvolumes -j\nquit\n",
                                     "-q", "master.dsk")
        self.assertEqual(status, 0, out)
        catalog, stat, scan, volumes = [json.loads(line) for line in out.splitlines()
                                        if line.startswith(("{", "["))]
        self.assertEqual([f["name"] for f in catalog["files"]],
                         ["HELLO", "MASTER CREATE", "CODE", "Lower/Case", "SPECIAL",
                          "RELOC", "RANDOM"])
        code = catalog["files"][2]
        self.assertEqual((code["type"], code["prodos_type"], code["load_address"],
                          code["length"], code["sectors"]), ("B", 6, 0x2000, 600, 4))
        self.assertTrue(catalog["files"][1]["locked"])
        self.assertEqual(stat["free_sectors"], catalog["free_sectors"])
        self.assertFalse(scan["damaged"])
        self.assertEqual(volumes[0]["file_system"], "DOS 3.3")
        self.assertTrue(volumes[0]["current"])

    def test_names_with_blanks_quoted_escaped_and_patterns(self):
        self.make("master.dsk", sample_disk().image())
        script = ('export "MASTER CREATE" a.bin\n'
                  'export MASTER\\ CREATE b.bin\n'
                  'export /MASTER/CODE c.bin\n'
                  'dir M*\n'
                  'dir -l CODE\n'
                  'show HELLO\n'
                  'show "MASTER CREATE"\n'
                  'dump 17 0\n'
                  'dump 35 0\n'
                  'quit\n')
        status, out = self.run_shell(script, "master.dsk")
        self.assertEqual(status, 4, out)  # the sector past the disk
        self.assertEqual(self.read("a.bin"), PROGRAM)
        self.assertEqual(self.read("b.bin"), PROGRAM)
        self.assertEqual(self.read("c.bin"), CODE)
        self.assertIn("Command: dir M*\n\n*A 002 MASTER CREATE\n\n", out)
        self.assertRegex(out, r"Load address +: \$2000")
        self.assertRegex(out, r"ProDOS type +: \$06 aux \$2000")
        self.assertIn("HELLO THERE\nSECOND LINE", out)
        self.assertIn('\n10  PRINT "HI"\n', out)
        self.assertIn("\n00: 00 11 0F 03 00 00 FE 00  00 00 00 00 00 00 00 00  ......~", out)
        self.assertIn("Error: Sector out of range!", out)

    def test_copy_to_prodos_and_back(self):
        """Every file to a ProDOS volume as its converted type and bytes, and
        from there to a new DOS disk, whose files then export the same."""
        self.make("master.dsk", sample_disk().image())
        self.make("blank.dsk", DosDisk().image())
        self.blank_prodos()
        script = ("open p.po\n"
                  "copy /MASTER/* /WORK\n"
                  "dir /WORK\n"
                  "copy /WORK/* /BLANK\n"
                  "cd /BLANK\n"
                  "dir\n"
                  "exportdir -p out\n"
                  "quit\n")
        status, out = self.run_shell(script, "master.dsk", "blank.dsk")
        self.assertEqual(status, 0, out)
        for line in (" HELLO           TXT    1", "*MASTER.CREATE   BAS    1",
                     " CODE            BIN    3", " Lower.Case      INT    1",
                     " SPECIAL         $F2    2", " RELOC           REL    1",
                     " RANDOM          TXT    3"):
            self.assertIn(line, out)
        self.assertIn("       600 $2000\n", out)
        exported = self.exported_files("out")
        # Back on DOS the names are the ProDOS ones, upper case; the files
        # the same bytes (a random-access text file's hole becomes zeros).
        expected = {
            "HELLO#040000": HELLO_TEXT,
            "MASTER.CREATE#fc0801": PROGRAM,
            "CODE#062000": CODE,
            "LOWER.CASE#fa0000": b"\x01\x02\x03\x04",
            "SPECIAL#f20000": (b"S" * 300).ljust(512, b"\0"),
            "RELOC#fe0000": b"R" * 10 + bytes(246),
            "RANDOM#040000": EXPECTED_EXPORT["RANDOM#040000"],
        }
        self.assertEqual(exported, expected)

    def test_exportdir_p_then_import_brings_every_file_back(self):
        """Every type, the random-access text file, the locked file, the
        lower-case name and the one with a "/": out as NAPS files and in
        again onto a blank disk, the same catalog and the same files."""
        self.make("master.dsk", sample_disk().image())
        self.make("again.dsk", DosDisk().image())
        status, out = self.run_shell("exportdir -p out\nquit\n", "master.dsk")
        self.assertEqual(status, 0, out)
        names = list(EXPECTED_EXPORT)  # in catalog order
        self.assertEqual(sorted(os.listdir(self.path("out"))), sorted(names))
        status, out = self.run_shell(
            "".join('import "out/%s"\n' % name for name in names) +
            "dir\nexportdir -p back\nquit\n", "again.dsk")
        self.assertEqual(status, 0, out)
        self.assertEqual(self.exported_files("back"), EXPECTED_EXPORT)
        # The same lines: the lock back from the host file's permission, the
        # random-access file's hole a hole again (three sectors).
        self.assertIn(EXPECTED_CATALOG, out)

    def test_applesingle_out_and_in(self):
        self.make("master.dsk", sample_disk().image())
        self.make("again.dsk", DosDisk().image())
        status, out = self.run_shell("exportdir -a out\nquit\n", "master.dsk")
        self.assertEqual(status, 0, out)
        status, out = self.run_shell(
            "".join('import "out/%s.as"\n' % name.split("#")[0].replace("/", "%2f")
                    for name in EXPECTED_EXPORT) + "exportdir -p back\nquit\n",
            "again.dsk")
        self.assertEqual(status, 0, out)
        # Each comes back under the ProDOS name its AppleSingle file keeps,
        # in its case.
        back = self.exported_files("back")
        self.assertEqual(back["MASTER.CREATE#fc0801"], PROGRAM)
        self.assertEqual(back["CODE#062000"], CODE)
        self.assertEqual(back["Lower.Case#fa0000"], b"\x01\x02\x03\x04")
        self.assertEqual(back["RANDOM#040000"], EXPECTED_EXPORT["RANDOM#040000"])

    def test_undelete_under_a_new_name(self):
        self.make("master.dsk", sample_disk().image())
        script = ("delete -f RELOC\n"
                  "rename SPECIAL RELOC\n"
                  "undelete RELOC\n"
                  "undelete RELOC OLD.RELOC\n"
                  "dir\nquit\n")
        status, out = self.run_shell(script, "master.dsk")
        self.assertIn("Error: File exists!", out)  # the name is taken again
        self.assertIn("Undeleted /MASTER/OLD.RELOC", out)
        self.assertIn(" S 003 RELOC\n R 002 OLD.RELOC\n T 003 RANDOM\n", out)  # in its slot
        status, out = self.run_shell("export OLD.RELOC r\nquit\n", "master.dsk")
        self.assertEqual(self.read("r"), EXPECTED_EXPORT["RELOC#fe0000"])

    def test_copy_k_takes_what_can_be_read(self):
        image = bytearray(sample_disk().image())
        first_entry = (17 * 16 + 15) * SECTOR + 0x0B
        code_list = image[first_entry + 70:first_entry + 72]
        at = (code_list[0] * 16 + code_list[1]) * SECTOR
        image[at + 0x0E:at + 0x10] = bytes([90, 3])  # its second sector off the disk
        self.write("bad.dsk", bytes(image))
        self.blank_prodos()
        status, out = self.run_shell("open p.po\ncopy /BAD/CODE /WORK\n"
                                     "copy -k /BAD/CODE /WORK\nquit\n", "bad.dsk")
        self.assertIn("Error: /BAD/CODE: not all of it can be read: check shows why (copy -k", out)
        self.assertIn("/BAD/CODE: not all of it can be read: zeros in its place.\n"
                      "Copied /BAD/CODE to /WORK/CODE", out)
        status, out = self.run_shell("export /WORK/CODE c\nquit\n", "p.po")
        self.assertEqual(self.read("c"), CODE[:252] + bytes(256) + CODE[508:])

    def test_copies_to_dos_refused_before_anything_is_written(self):
        """A directory, an extended file, a B file over 65,535 bytes, a file
        too large for the disk, one more file than the catalog holds: each
        named, and the disk as it was."""
        self.blank_prodos()
        self.write("big.bin", bytes(70000))
        self.write("huge#f20000", bytes(130 * 1024))
        self.write("ext.as", e2e.apple_single(b"EXT", b"data", b"fork", 0x06, 0))
        self.write("small.txt", b"x\n")
        status, out = self.run_shell("mkdir SUB\nimport big.bin huge#f20000 ext.as small.txt\n"
                                     "quit\n",
                                     "p.po")
        self.assertEqual(status, 0, out)
        self.make("dos.dsk", DosDisk().image())
        full = DosDisk()
        for n in range(105):
            full.add("F%d" % n, 0x04, struct.pack("<HH", 0x2000, 1) + b"x")
        self.make("full.dsk", full.image())
        before = self.read("dos.dsk"), self.read("full.dsk")
        status, out = self.run_shell("open p.po\ncopy /WORK/SUB /DOS\ncopy /WORK/EXT /DOS\n"
                                     "copy /WORK/BIG.BIN /DOS\ncopy /WORK/HUGE /DOS\n"
                                     "copy /WORK/EXT /WORK/BIG.BIN /DOS\n"
                                     "open full.dsk\ncopy /WORK/SMALL.TXT /FULL\n"
                                     "import big.bin\nquit\n", "dos.dsk")
        self.assertIn("Error: /WORK/SUB: a directory: a DOS disk has none", out)
        self.assertIn("Error: /WORK/EXT: an extended file: a DOS file has no resource fork", out)
        self.assertIn("Error: /WORK/BIG.BIN: too large for a DOS file: an A, I or B file "
                      "holds at most 65,535 bytes", out)
        self.assertIn("Error: Disk full!", out)
        self.assertIn("Error: Catalog full!", out)
        self.assertNotIn("Copied", out)
        self.assertEqual((self.read("dos.dsk"), self.read("full.dsk")), before)

    def test_writes_on_a_dos_disk(self):
        self.make("master.dsk", sample_disk().image())
        self.write("NEW.TXT", b"one\ntwo\n")
        script = ("import NEW.TXT\n"
                  "rename HELLO \"GOOD BYE\"\n"
                  "lock CODE\n"
                  "unlock \"MASTER CREATE\"\n"
                  "delete -f RELOC\n"
                  "delete -f CODE\n"
                  "dir\n"
                  "dir -d\n"
                  "undelete RELOC\n"
                  "check\n"
                  "quit\n")
        status, out = self.run_shell(script, "master.dsk")
        self.assertEqual(status, 4, out)  # the locked file refuses
        self.assertIn("Error: File locked!", out)
        self.assertIn(""" T 002 GOOD BYE
 A 002 MASTER CREATE
*B 004 CODE
 I 002 Lower/Case
 S 003 SPECIAL
 T 003 RANDOM
 T 002 NEW.TXT
""", out)
        self.assertIn(" R 002 RELOC  (can come back)", out)
        self.assertIn("Undeleted /MASTER/RELOC", out)
        self.assertIn("No problems found.", out)
        status, out = self.run_shell("export -t NEW.TXT new.txt\nquit\n", "master.dsk")
        self.assertEqual(self.read("new.txt"), b"one\ntwo\n")

    def test_hostile_disks_are_named_and_read_only(self):
        cases = []
        looping = sample_disk()
        image = bytearray(looping.image())
        image[(17 * 16 + 1) * SECTOR + 1:(17 * 16 + 1) * SECTOR + 3] = bytes([17, 15])
        cases.append(("loop.dsk", bytes(image), "loop"))
        into_vtoc = DosDisk()
        into_vtoc.add("BAD", 0x04, b"\0" * 10)
        image = bytearray(into_vtoc.image())
        list_at = (18 * 16 + 15) * SECTOR
        image[list_at + 0x0C:list_at + 0x0E] = bytes([17, 0])
        cases.append(("vtoc.dsk", bytes(image), "BAD"))
        long_header = DosDisk()
        long_header.add("LONG", 0x04, struct.pack("<HH", 0x2000, 5000) + b"x" * 100)
        cases.append(("long.dsk", long_header.image(), "LONG"))
        for name, data, word in cases:
            with self.subTest(name):
                self.make(name, data)
                before = self.read(name)
                self.write("in.txt", b"x")
                status, out = self.run_shell("dir\nexportdir out\nimport in.txt\nquit\n",
                                             name, timeout=20)
                self.assertIn("read-only: damaged:", out)
                self.assertIn(word, out)
                self.assertEqual(self.read(name), before)

    def test_check_and_check_fix(self):
        """A used sector marked free and a count that differs from the T/S
        list: named, mended, and nothing freed; a sector claimed twice is
        named and left as it is."""
        disk = sample_disk()
        disk.used.discard((18, 14))  # HELLO's data sector
        image = bytearray(disk.image())
        first_entry = (17 * 16 + 15) * SECTOR + 0x0B
        image[first_entry + 0x21] = 9
        self.write("fix.dsk", bytes(image))
        status, out = self.run_shell("check\ncheck fix\ncheck\nexport HELLO h\nquit\n",
                                     "-y", "fix.dsk")
        self.assertEqual(status, 5, out)  # the damage check found
        self.assertIn("HELLO: its entry says 9 sectors; its T/S lists give 2\n"
                      "HELLO: 1 sector in use marked free (T18 S14)\n2 problems found.", out)
        self.assertIn("VTOC rewritten: 1 sector marked used; 1 sector count set; nothing freed.\n"
                      "The disk is writable again.", out)
        self.assertIn("Command: check\n\nNo problems found.", out)
        self.assertEqual(self.read("h"), HELLO_TEXT)
        image = bytearray(sample_disk().image())
        code_list = image[first_entry + 70:first_entry + 72]
        at = (code_list[0] * 16 + code_list[1]) * SECTOR
        image[at + 0x0C:at + 0x0E] = bytes([18, 14])  # CODE's first sector is HELLO's
        self.write("twice.dsk", bytes(image))
        status, out = self.run_shell("check fix\nquit\n", "-y", "twice.dsk")
        self.assertIn("T18 S14 is claimed by HELLO and by CODE", out)
        self.assertIn("Nothing to rewrite: a sector claimed twice", out)
        self.assertEqual(self.read("twice.dsk"), bytes(image))

    def test_a_vtoc_that_does_not_describe_the_disk_is_named(self):
        vtoc = (17 * 16) * SECTOR
        for offset, value, said in [(0x35, 13, "its VTOC says 13 sectors a track, the disk has 16"),
                                    (0x34, 0, "its VTOC says 0 tracks"),
                                    (0x27, 0, "its VTOC says 0 pairs a T/S list, not 122")]:
            with self.subTest(said):
                image = bytearray(sample_disk().image())
                image[vtoc + offset] = value
                self.write("bad.dsk", bytes(image))
                status, out = self.run_shell("open bad.dsk\nhelp\n")
                self.assertEqual(status, 4)
                self.assertIn("Command: open bad.dsk\nError: A DOS disk that can't be read: %s\n"
                              "\nCommand: help\n" % said, out)

    def test_dos32_disk_of_13_sectors(self):
        disk = DosDisk(sectors=13)
        disk.add("HELLO", 0x00, HELLO_TEXT + b"\0")
        self.make("old.d13", disk.image())
        status, out = self.run_shell("dir\nexport HELLO h.txt\nquit\n", "old.d13")
        self.assertEqual(status, 0, out)
        self.assertIn("/OLD             DOS 3.2 disk, volume 254\n13-sector image (.d13)\n", out)
        self.assertIn(" T 002 HELLO\n", out)
        self.assertEqual(self.read("h.txt"), HELLO_TEXT)

    def test_commands_of_prodos_alone_refuse_on_a_dos_disk(self):
        self.make("master.dsk", sample_disk().image())
        before = self.read("master.dsk")
        status, out = self.run_shell("mkdir SUB\nsettype CODE TXT\ncd ..\nvolumes\n"
                                     "convert copy.woz\nquit\n",
                                     "master.dsk")
        self.assertEqual(status, 4)
        self.assertIn("Error: Not on a DOS disk", out)
        self.assertIn("Error: Root level!", out)
        self.assertIn("* /MASTER", out)
        self.assertEqual(self.read("master.dsk"), before)
        # convert writes the same disk in another format.
        status, out = self.run_shell("dir\nexportdir -p out\nquit\n", "copy.woz")
        self.assertIn("\n/COPY            DOS 3.3 disk, volume 254\nWOZ 2, 5.25 inch\n", out)
        self.assertIn(EXPECTED_CATALOG, out)
        self.assertEqual(self.exported_files("out"), EXPECTED_EXPORT)

    def test_new_dos_disks_in_every_140k_format(self):
        """prodos-mkvol --dos and newvol --dos: a blank data disk that the
        shell opens, writes and reads again in each format."""
        self.write("hi.txt", b"hello\n")
        for name in ("a.dsk", "a.do", "a.po", "a.2mg", "a.woz", "a.nib", "a.sdk", "a.do.gz"):
            with self.subTest(name):
                done = subprocess.run([e2e.ARGS.mkvol, "--dos", self.path(name)],
                                      stdout=subprocess.PIPE, text=True)
                self.assertEqual(done.returncode, 0)
                self.assertIn("a DOS 3.3 disk, volume 254", done.stdout)
                status, out = self.run_shell("import hi.txt\nstat\nquit\n", name)
                self.assertEqual(status, 0, out)
                # 35 tracks less 0-2 and 17 is 496, less the file's list and sector.
                self.assertIn("FreeSect : 494", out)
                status, out = self.run_shell("dir\nexport -t HI.TXT out.txt\nquit\n", name)
                self.assertIn("DISK VOLUME 254\n\n T 002 HI.TXT\n", out)
                self.assertEqual(self.read("out.txt"), b"hello\n")
                os.remove(self.path("out.txt"))
        status, out = self.run_shell("newvol --dos n.woz --volume 9\ndir\nquit\n")
        self.assertEqual(status, 0, out)
        self.assertIn("\n/N               DOS 3.3 disk, volume 9\nWOZ 2, 5.25 inch\n", out)
        self.assertIn("DISK VOLUME 009", out)
        status, out = self.run_shell("newvol --dos b.dc42\nnewvol --dos c.dsk --volume 300\n")
        self.assertIn("Error: A DiskCopy 4.2 image holds 800 or 1600 blocks", out)
        self.assertIn("Error: --volume must be a number from 1 to 254", out)
        self.assertFalse(os.path.exists(self.path("b.dc42")))

    def test_boot_tracks_come_from_another_disk(self):
        master = DosDisk()
        for t in range(3):
            for s in range(16):
                master.at(t, s)[:] = bytes([1 if (t, s) == (0, 0) else t]) + bytes([s]) * 255
        self.write("master.dsk", master.image())
        done = subprocess.run([e2e.ARGS.mkvol, "--dos", "--boot-from", self.path("master.dsk"),
                               self.path("boot.do")], stdout=subprocess.PIPE, text=True)
        self.assertEqual(done.returncode, 0)
        made = self.read("boot.do")
        self.assertEqual(made[:3 * 16 * SECTOR], master.image()[:3 * 16 * SECTOR])
        done = subprocess.run([e2e.ARGS.mkvol, "--dos", "--boot-from", self.path("boot.do"),
                               self.path("again.po")], stdout=subprocess.PIPE, text=True)
        self.assertEqual(done.returncode, 0)
        blank = DosDisk().image()
        self.write("blank.dsk", blank)
        done = subprocess.run([e2e.ARGS.mkvol, "--dos", "--boot-from", self.path("blank.dsk"),
                               self.path("no.do")], stderr=subprocess.PIPE, text=True)
        self.assertEqual(done.returncode, 1)
        self.assertIn("no DOS 3.3 boot sector", done.stderr)
        self.assertFalse(os.path.exists(self.path("no.do")))


if __name__ == "__main__":
    e2e.main()
