"""prodos-mkvol: blank volumes of every format that the shell, the checker
and floptool accept; the boot blocks of a master; cmake --install."""

import gzip
import os
import shutil
import subprocess
import tempfile

import e2e

HAVE_FLOPTOOL = shutil.which("floptool") is not None

# DOS 3.3 logical sector -> physical sector, and ProDOS block half ->
# physical sector on a 5.25" track.
DOS_PHYSICAL = [0, 13, 11, 9, 7, 5, 3, 1, 14, 12, 10, 8, 6, 4, 2, 15]
PRODOS_PHYSICAL = [0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15]


def dos_to_prodos(image):
    """The blocks of a DOS-order 140 KB image, block 0 first."""
    assert len(image) == 143360
    logical = {physical: logical for logical, physical in enumerate(DOS_PHYSICAL)}
    blocks = bytearray()
    for block in range(280):
        track, k = divmod(block, 8)
        for half in (0, 1):
            sector = logical[PRODOS_PHYSICAL[2 * k + half]]
            at = track * 4096 + sector * 256
            blocks += image[at:at + 256]
    return bytes(blocks)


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
                     ["a.po", "300", "BAD-NAME"], [], ["a.woz", "300"], ["a.dsk", "1600"],
                     ["a.nib", "800"], ["a.dc42", "280"], ["a.gz"], ["a.woz.gz", "65535"],
                     ["a.po", "300", "NAME", "MORE"], ["--boot-from"], ["a.po", "--boot-from"],
                     ["typo.wzo"], ["r.img"], ["noextension"]]:
            done = self.mkvol(*args)
            self.assertNotEqual(done.returncode, 0, args)
            self.assertTrue(done.stderr, args)
        self.assertEqual(self.read("exists.po"), b"keep")
        self.assertEqual(os.listdir(self.folder), ["exists.po"])
        done = self.mkvol("a.woz", "300")
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stderr, "prodos-mkvol: a.woz: A WOZ disk holds 280, 800 or "
                                      "1600 blocks; this volume has 300\n")
        # A name of no format is refused as convert refuses it, by prodos-mkvol
        # and by newvol alike.
        done = self.mkvol("typo.wzo")
        self.assertTrue(done.stderr.startswith("prodos-mkvol: typo.wzo: no image format has "
                                               "that name. It must end in .po, .hdv"),
                        done.stderr)
        status, out = self.run_shell("newvol r.img\nquit\n")
        self.assertIn("Error: r.img: no image format has that name.", out)
        self.assertEqual(status, 4)
        self.assertEqual(os.listdir(self.folder), ["exists.po"])

    def test_options_print_and_never_name_an_image(self):
        done = self.mkvol("--help")
        self.assertEqual(done.returncode, 0)
        self.assertIn("Usage: prodos-mkvol [--boot-from MASTER] IMAGE", done.stdout)
        done = self.mkvol("--version")
        self.assertEqual(done.returncode, 0)
        self.assertRegex(done.stdout, r"^prodos-mkvol \d+\.\d+\.\d+\n$")
        done = self.mkvol("-x", "300")
        self.assertEqual(done.returncode, 2)
        self.assertIn("Usage:", done.stderr)
        self.assertEqual(sorted(os.listdir(self.folder)), [])


    def test_every_format_opens_with_a_clean_check_and_takes_a_file(self):
        self.write("NOTE.TXT", b"a note\r")
        cases = [("v.po", None, "ProDOS-order image", 1600),
                 ("v.hdv", "300", "ProDOS-order image", 300),
                 ("v.2mg", "280", "2MG, ProDOS order", 280),
                 ("v.do", None, "DOS-order image", 280),
                 ("v.dsk", None, "DOS-order image", 280),
                 ("s.woz", "280", "WOZ 2, 5.25 inch", 280),
                 ("m.woz", "800", "WOZ 2, 3.5 inch", 800),
                 ("v.woz", None, "WOZ 2, 3.5 inch", 1600),
                 ("v.nib", None, "nibble image (.nib)", 280),
                 ("m.dc42", "800", "DiskCopy 4.2, 400K", 800),
                 ("v.dc42", None, "DiskCopy 4.2, 800K", 1600),
                 ("v.image", "1600", "DiskCopy 4.2, 800K", 1600),
                 ("v.dsk.gz", None, "gzip of a DOS-order image", 280),
                 ("v.woz.gz", "280", "gzip of a WOZ 2, 5.25 inch", 280),
                 ("big.po.gz", "65535", "gzip of a ProDOS-order image", 65535)]
        for name, blocks, said, count in cases:
            with self.subTest(name=name):
                done = self.mkvol(*([name] + ([blocks, "FMT"] if blocks else [])))
                self.assertEqual(done.returncode, 0, done.stderr)
                volume = "FMT" if blocks else "BLANK"
                self.assertEqual(done.stdout, "Wrote %s: %s, %d blocks, volume /%s\n"
                                 % (name, said, count, volume))
                status, out = self.run_shell("check\nimport NOTE.TXT\nquit\n", name)
                self.assertEqual(status, 0, out)
                container = "" if said == "ProDOS-order image" else said + "\n"
                self.assertIn("/%s Access:+d+n-a+w+r\n%s\n" % (volume.ljust(15), container),
                              out)
                self.assertIn("No problems found.", out)
                status, out = self.run_shell("dir\ncheck\nquit\n", name)
                self.assertIn(" NOTE.TXT        TXT    1 ", out)
                self.assertIn("No problems found.", out)

    def test_dsk_is_a_140k_disk_in_dos_order(self):
        self.assertEqual(self.mkvol("v.dsk", "280", "DOSVOL").returncode, 0)
        self.assertEqual(self.mkvol("v.po", "280", "DOSVOL").returncode, 0)
        image = self.read("v.dsk")
        self.assertEqual(len(image), 143360)
        blocks = dos_to_prodos(image)
        # Through the DOS 3.3 sector mapping, block 2 is the volume
        # directory; read in ProDOS order it is not.
        self.assertEqual(blocks[1024 + 4], 0xF6)
        self.assertEqual(blocks[1024 + 5:1024 + 11], b"DOSVOL")
        self.assertNotEqual(image[1024 + 5:1024 + 11], b"DOSVOL")
        self.write("blocks.po", blocks)
        self.check_volume("blocks.po")
        # The same volume as the ProDOS-order one, but for the dates.
        plain = self.read("v.po")
        self.assertEqual(blocks[:1024 + 0x1C], plain[:1024 + 0x1C])
        self.assertEqual(blocks[1024 + 0x20:], plain[1024 + 0x20:])
        if HAVE_FLOPTOOL:
            subprocess.run(["floptool", "flopconvert", "a2_16sect_dos", "a2_16sect_prodos",
                            self.path("v.dsk"), self.path("floptool.po")],
                           check=True, stdout=subprocess.DEVNULL)
            self.assertEqual(self.read("floptool.po"), blocks)

    def test_boot_from_copies_blocks_0_and_1(self):
        boot = bytes((i * 37 + 11) & 0xFF for i in range(1024))
        self.assertEqual(self.mkvol("master.po", "1600", "MASTER").returncode, 0)
        master = bytearray(self.read("master.po"))
        master[:1024] = boot
        self.write("master.po", bytes(master))
        self.assertEqual(self.mkvol("m280.po", "280", "M").returncode, 0)
        small = bytearray(self.read("m280.po"))
        small[:1024] = boot
        self.write("m280.po", bytes(small))
        self.assertEqual(self.run_shell("convert master.woz\nquit\n", "master.po")[0], 0)
        self.assertEqual(self.run_shell("convert m280.dsk.gz\nquit\n", "m280.po")[0], 0)
        for master_name in ("master.po", "master.woz", "m280.dsk.gz"):
            for name, blocks in [("b.po", "1600"), ("b.dsk", "280"), ("b.2mg", "300")]:
                with self.subTest(master=master_name, image=name):
                    done = self.mkvol("--boot-from", master_name, name, blocks, "BOOT")
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertIn(", volume /BOOT, boot blocks from %s\n" % master_name,
                                  done.stdout)
                    image = self.read(name)
                    if name.endswith(".dsk"):
                        image = dos_to_prodos(image)
                    elif name.endswith(".2mg"):
                        image = image[64:]
                    self.assertEqual(image[:1024], boot)
                    self.write("check.po", image)
                    self.check_volume("check.po")
                    os.remove(self.path(name))
        if HAVE_FLOPTOOL:
            done = self.mkvol("--boot-from=master.woz", "b.woz", "280")
            self.assertEqual(done.returncode, 0, done.stderr)
            subprocess.run(["floptool", "flopconvert", "woz", "a2_16sect_prodos",
                            self.path("b.woz"), self.path("back.po")],
                           check=True, stdout=subprocess.DEVNULL)
            self.assertEqual(self.read("back.po")[:1024], boot)

    def test_boot_from_refuses_what_holds_no_boot_loader(self):
        self.assertEqual(self.mkvol("empty.po", "280").returncode, 0)
        subprocess.run([e2e.ARGS.fixture, "dos33", self.path("dos.dsk")], check=True)
        self.write("junk.po", b"\x01" * 5000)
        for master, says in [("empty.po", "empty.po has no boot loader: its blocks 0 and 1 "
                                          "are empty"),
                             ("missing.po", "missing.po: "),
                             ("dos.dsk", "dos.dsk: DOS 3.3 disk"),
                             ("junk.po", "junk.po: ")]:
            with self.subTest(master=master):
                done = self.mkvol("--boot-from", master, "new.po", "280")
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn("prodos-mkvol: " + says, done.stderr)
                self.assertFalse(os.path.exists(self.path("new.po")))


class InstallTest(e2e.ShellTestCase):
    """cmake --install into a prefix of the test's own."""

    def test_install_puts_programs_and_manual_pages_in_the_prefix(self):
        build = os.path.dirname(os.path.abspath(e2e.ARGS.shell))
        cache = os.path.join(build, "CMakeCache.txt")
        cmake = shutil.which("cmake")
        if os.path.exists(cache):
            with open(cache) as f:
                for line in f:
                    if line.startswith("CMAKE_COMMAND:INTERNAL="):
                        cmake = line.split("=", 1)[1].strip()
        if cmake is None or not os.path.exists(os.path.join(build, "cmake_install.cmake")):
            self.skipTest("not a CMake build folder")
        prefix = self.path("prefix")
        # cmake --install writes its list of installed files into the build
        # folder: it is put back as it was.
        manifest = os.path.join(build, "install_manifest.txt")
        before = None
        if os.path.exists(manifest):
            with open(manifest, "rb") as f:
                before = f.read()
        try:
            done = subprocess.run([cmake, "--install", build, "--prefix", prefix],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        finally:
            if before is None:
                if os.path.exists(manifest):
                    os.remove(manifest)
            else:
                with open(manifest, "wb") as f:
                    f.write(before)
        self.assertEqual(done.returncode, 0, done.stdout)
        for program in ("prodos-shell", "prodos-mkvol"):
            installed = os.path.join(prefix, "bin", program)
            self.assertTrue(os.access(installed, os.X_OK), installed)
            version = subprocess.run([installed, "--version"], stdout=subprocess.PIPE,
                                     text=True)
            self.assertEqual(version.returncode, 0)
            self.assertRegex(version.stdout, r"^%s \d+\.\d+\.\d+\n$" % program)
            page = os.path.join(prefix, "share", "man", "man1", program + ".1")
            self.assertTrue(os.path.isfile(page), page)
            self.render_without_warnings(page, program)

    def render_without_warnings(self, page, program):
        renderers = []
        if shutil.which("groff"):
            renderers.append(["groff", "-man", "-ww", "-z", "-Tutf8", page])
        if shutil.which("man"):
            renderers.append(["man", "--warnings", "-E", "UTF-8", "-l", page])
        if not renderers:
            return  # nothing here renders manual pages
        env = dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
        for command in renderers:
            done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True, env=env, cwd=self.folder)
            self.assertEqual(done.returncode, 0, (command, done.stderr))
            self.assertEqual(done.stderr, "", command)
            if command[0] == "man":
                self.assertIn(program.upper(), done.stdout)
                self.assertIn("EXIT STATUS", done.stdout)


def media_partitions(image):
    """(first block, blocks) of each partition, read from the layout's own
    bytes: an Apple Partition Map's Apple_PRODOS entries, a MicroDrive's
    first set, or CFFA's slots of 65536 blocks."""
    be32 = lambda at: int.from_bytes(image[at:at + 4], "big")
    le32 = lambda at: int.from_bytes(image[at:at + 4], "little")
    if image[0:2] == b"ER":
        entries = be32(512 + 4)
        found = []
        for n in range(1, entries + 1):
            at = n * 512
            assert image[at:at + 2] == b"PM"
            assert be32(at + 4) == entries
            kind = image[at + 48:at + 80].rstrip(b"\0")
            if kind == b"Apple_PRODOS":
                found.append((be32(at + 8), be32(at + 12)))
        return found
    if image[0:2] == b"\xca\xcc":
        return [(le32(0x20 + 4 * i), le32(0x40 + 4 * i) & 0xFFFFFF)
                for i in range(image[0x0C])]
    return [(slot * 65536, 65536) for slot in range(len(image) // (65536 * 512))]


def volume_header(image, first):
    """(name, total_blocks) of the volume directory header at block 2 of a
    partition, or None."""
    at = (first + 2) * 512 + 4
    if image[at] >> 4 != 0xF:
        return None
    name = image[at + 1:at + 1 + (image[at] & 0x0F)].decode("ascii")
    return name, int.from_bytes(image[at + 0x25:at + 0x27], "little")


class MediaTest(e2e.ShellTestCase):
    def mkvol(self, *args):
        return subprocess.run([e2e.ARGS.mkvol, *args], cwd=self.folder,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def read_back(self, name, places, volume_blocks, checked):
        """The image read here and by the shell: each partition where the
        map says, holding NAMEn of `volume_blocks`, sound."""
        image = self.read(name)
        if name.endswith(".gz"):
            image = gzip.decompress(image)
        found = media_partitions(image)
        self.assertEqual(len(found), len(places))
        status, out = self.run_shell("volumes\nquit\n", "-r", name)
        self.assertEqual(status, 0, out)
        for n, ((first, count), place) in enumerate(zip(found, places), 1):
            self.assertEqual(volume_header(image, first), ("CARD%d" % n, volume_blocks))
            self.assertIn("/CARD%d" % n, out)
            self.assertIn("%s %d of %d, blocks %d-%d" % (
                place, n + (1 if place.startswith("Apple") else 0),
                len(found) + (1 if place.startswith("Apple") else 0),
                first, first + count - 1), out)
            if n in checked:
                part = "part%d.po" % n
                self.write(part, image[first * 512:(first + volume_blocks) * 512])
                self.check_volume(part)
        return image

    def test_every_layout_reads_back_here_and_in_the_shell(self):
        cases = [
            ("apm:3", "card.hdv", "800", 800, "Apple Partition Map partition"),
            ("microdrive:3", "card.hdv", "1600", 1600, "MicroDrive partition"),
            ("cffa:4", "card.hdv", None, 65535, "CFFA partition"),
            ("cffa:8", "card.hdv", "280", 280, "CFFA partition"),
            ("apm:2", "card.po.gz", "800", 800, "Apple Partition Map partition"),
            # A card's gzip inflates past the largest volume.
            ("cffa:4", "card.hdv.gz", "280", 280, "CFFA partition"),
        ]
        for layout, name, blocks, volume_blocks, place in cases:
            with self.subTest(layout=layout, name=name):
                count = int(layout.split(":")[1])
                args = ["--partitions", layout, name] + ([blocks] if blocks else [])
                done = self.mkvol(*(args + (["card"] if blocks else [])))
                if not blocks:
                    os.remove(self.path(name))
                    done = self.mkvol("--partitions=" + layout, name, "65535", "Card")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn("volumes /CARD1 to /CARD%d of %d blocks" % (
                    count, volume_blocks), done.stdout)
                image = self.read_back(name, [place] * count, volume_blocks, {1, count})
                if layout.startswith("apm"):
                    # Block 0 and the map's own entry as Mac OS writes them.
                    self.assertEqual(image[2:4], (512).to_bytes(2, "big"))
                    self.assertEqual(int.from_bytes(image[4:8], "big"), len(image) // 512)
                    self.assertEqual(image[512 + 48:512 + 67], b"Apple_partition_map")
                    self.assertEqual(image[512 + 8:512 + 16],
                                     (1).to_bytes(4, "big") + (63).to_bytes(4, "big"))
                if layout.startswith("cffa"):
                    self.assertEqual(len(image), count * 65536 * 512)
                os.remove(self.path(name))

    def test_boot_from_fills_every_volume_of_the_media(self):
        boot = bytes((i * 37 + 11) & 0xFF for i in range(1024))
        self.assertEqual(self.mkvol("master.po", "280", "MASTER").returncode, 0)
        master = bytearray(self.read("master.po"))
        master[:1024] = boot
        self.write("master.po", bytes(master))
        done = self.mkvol("--boot-from", "master.po", "--partitions", "apm:2",
                          "card.hdv", "800", "CARD")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(", boot blocks from master.po\n", done.stdout)
        image = self.read_back("card.hdv", ["Apple Partition Map partition"] * 2, 800,
                               {1, 2})
        for first, _ in media_partitions(image):
            self.assertEqual(image[first * 512:first * 512 + 1024], boot)

    def test_bad_layouts_sizes_and_names_write_nothing(self):
        for args, said in [
                (["--partitions", "apm:9", "x.hdv"], "is not a layout"),
                (["--partitions", "cffa:3", "x.hdv"], "is not a layout"),
                (["--partitions", "zip:2", "x.hdv"], "is not a layout"),
                (["--partitions", "apm:2", "x.hdv", "100"], 'BLOCKS must be 280 to 65535, not "100"'),
                (["--partitions", "apm:2", "x.hdv", "800", "ABCDEFGHIJKLMNO"], "at most 14"),
                (["--partitions", "cffa:4", "x.woz"],
                 "x.woz: the format holds at most 65535 blocks; the media has 262144"),
                (["--partitions", "apm:2", "x.woz", "800"], "x.woz: A WOZ disk holds"),
                (["--partitions", "apm:2", "x.wzo"], "no image format has that name")]:
            with self.subTest(args=args):
                done = self.mkvol(*args)
                self.assertEqual(done.returncode, 2)
                self.assertIn(said, done.stderr)
                self.assertEqual(os.listdir(self.folder), [])
        self.write("taken.hdv", b"keep")
        done = self.mkvol("--partitions", "apm:2", "taken.hdv", "800")
        self.assertEqual(done.returncode, 1)
        self.assertEqual(self.read("taken.hdv"), b"keep")

    def test_newvol_makes_media_and_opens_every_volume(self):
        status, out = self.run_shell(
            "newvol --partitions microdrive:2 md.hdv 800 card\nvolumes\n"
            "newvol --partitions apm:9 x.hdv\nquit\n")
        self.assertEqual(status, 4, out)
        self.assertIn("Wrote md.hdv: MicroDrive card, 2 partitions of 800 blocks", out)
        self.assertIn("/CARD1          MicroDrive partition 1 of 2, blocks 256-1055", out)
        self.assertIn("/CARD2          MicroDrive partition 2 of 2, blocks 1056-1855", out)
        self.assertIn('Error: "apm:9" is not a layout', out)
        self.assertFalse(os.path.exists(self.path("x.hdv")))
        self.read_back("md.hdv", ["MicroDrive partition"] * 2, 800, {1, 2})


if __name__ == "__main__":
    e2e.main()
