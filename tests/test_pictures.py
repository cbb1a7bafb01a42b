"""Pictures and Integer BASIC as a user meets them: export -g and exportdir
-g write PNG files (read back here by a PNG reader of the test's own),
show says what a picture is or, on a terminal with 24-bit colour, draws
it; export -b and show list Integer BASIC programs."""

import os
import struct
import subprocess
import zlib

import e2e
from test_terminal import PROMPT, Terminal


def read_png(data):
    """(width, height, rows of (r, g, b) tuples) of a PNG of colour type 2
    (RGB, 8 bits) or 3 (indexed, 1-8 bits)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks = 8, {}
    idat = b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IDAT":
            idat += body
        else:
            chunks[kind] = body
        at += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    raw = zlib.decompress(idat)
    channels = 3 if colour == 2 else 1
    stride = (width * channels * depth + 7) // 8
    step = max(1, channels * depth // 8)
    previous, rows, at = bytearray(stride), [], 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b, c = previous[i], previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        previous = line
        if colour == 2:
            rows.append([tuple(line[x * 3:x * 3 + 3]) for x in range(width)])
        else:
            palette = chunks[b"PLTE"]
            per = 8 // depth
            row = []
            for x in range(width):
                index = (line[x // per] >> (8 - depth * (x % per + 1))) & ((1 << depth) - 1)
                row.append(tuple(palette[index * 3:index * 3 + 3]))
            rows.append(row)
    return width, height, rows


def super_hires_screen():
    """A 32 KB screen: line y's pixels all colour y % 16 of palette 0,
    whose colour c is $0RGB = c * $111; lines 100-199 in 640 mode."""
    pixels = b"".join(bytes([(y % 16) * 0x11]) * 160 for y in range(200))
    controls = bytes(0x80 if y >= 100 else 0 for y in range(200)) + bytes(56)
    palettes = b"".join(struct.pack("<H", c * 0x111) for c in range(16)) + bytes(480)
    return pixels + controls + palettes


def pack_bytes(data):
    """PackBytes of the test's own: one byte repeated, or bytes as they are."""
    out, i = b"", 0
    while i < len(data):
        run = 1
        while i + run < len(data) and data[i + run] == data[i] and run < 64:
            run += 1
        if run >= 3:
            out += bytes([0x40 | (run - 1), data[i]])
        else:
            out += bytes([run - 1]) + data[i:i + run]
        i += run
    return out


def integer_program():
    """10 PRINT "HI": GOTO 10, tokenized by hand."""
    body = bytes([0x61, 0x28]) + bytes(c | 0x80 for c in b"HI") + bytes([0x29, 0x03, 0x5F, 0xB0, 10, 0])
    return bytes([len(body) + 4, 10, 0]) + body + b"\x01"


class PictureTest(e2e.ShellTestCase):
    def setUp(self):
        super().setUp()
        subprocess.run([e2e.ARGS.mkvol, self.path("v.po"), "1600", "ART"], check=True,
                       stdout=subprocess.DEVNULL)
        os.mkdir(self.path("in"))
        hires = bytearray(8192)
        hires[0:40] = b"\x7f" * 40  # line 0 white
        packed = pack_bytes(super_hires_screen())
        files = {"SCREEN#c10000": super_hires_screen(), "PACKED#c00001": packed,
                 "CUT#c00001": packed[:len(packed) // 3], "HIRES#062000": bytes(hires),
                 "NOTES#040000": b"NOT A PICTURE\r", "PROG#fa0000": integer_program()}
        for name, data in files.items():
            self.write("in/" + name, data)
        status, out = self.run_shell("import in/*\nquit\n", "v.po")
        self.assertEqual(status, 0, out)

    def test_export_g_writes_the_picture_pixel_for_pixel(self):
        status, out = self.run_shell("export -g SCREEN\nexport -g PACKED p.png\nquit\n", "v.po")
        self.assertEqual(status, 0, out)
        for name in ("SCREEN.png", "p.png"):
            width, height, rows = read_png(self.read(name))
            self.assertEqual((width, height), (640, 200), name)
            for y in (0, 5, 99, 100, 150, 199):
                # A 320-mode line doubled across; 640-mode lines take colours
                # 8-11, 12-15, 0-3, 4-7 by column, each pixel two bits.
                for x in (0, 1, 2, 3, 638, 639):
                    if y < 100:
                        colour = y % 16
                    else:
                        k = x % 4
                        colour = [8, 12, 0, 4][k] + ((y % 16) * 0x11 >> (6 - 2 * k) & 3)
                    level = colour * 17
                    self.assertEqual(rows[y][x], (level, level, level), (name, x, y))

    def test_monochrome_and_the_files_that_are_no_pictures(self):
        status, out = self.run_shell("export -g -m HIRES h.png\nexport -g NOTES\n"
                                     "export -m NOTES\nquit\n", "v.po")
        self.assertEqual(status, 4, out)
        self.assertIn("Error: NOTES: not a picture\n", out)
        self.assertIn("Error: -m goes with -g\n", out)
        self.assertFalse(os.path.exists(self.path("NOTES.png")))
        width, height, rows = read_png(self.read("h.png"))
        self.assertEqual((width, height), (280, 192))
        self.assertEqual(set(rows[0]), {(255, 255, 255)})
        self.assertEqual(set(rows[1]), {(0, 0, 0)})

    def test_exportdir_g_converts_the_pictures_and_exports_the_rest(self):
        status, out = self.run_shell("exportdir -g out\nquit\n", "v.po")
        self.assertEqual(status, 0, out)
        self.assertIn("Exporting... out/SCREEN.png\n", out)
        self.assertIn("Exporting... out/NOTES.TXT\n", out)
        self.assertIn("CUT: packed data ends early: lines 0-199 left black\n", out)
        self.assertIn("6 files exported, 4 pictures as PNG.\n", out)
        self.assertEqual(sorted(os.listdir(self.path("out"))),
                         ["CUT.png", "HIRES.png", "NOTES.TXT", "PACKED.png", "PROG.INT",
                          "SCREEN.png"])
        self.assertEqual(self.read("out/NOTES.TXT"), b"NOT A PICTURE\r")
        # What decoded of a damaged picture is written: here all black.
        width, height, rows = read_png(self.read("out/CUT.png"))
        self.assertEqual({pixel for row in rows for pixel in row}, {(0, 0, 0)})

    def test_show_in_a_script_says_what_the_picture_is(self):
        status, out = self.run_shell("show SCREEN\nshow /ART/HIRES\nquit\n", "v.po")
        self.assertEqual(status, 0, out)
        self.assertIn("SCREEN: super hi-res 640 x 200; export -g SCREEN to see it\n", out)
        self.assertIn("HIRES: hi-res 280 x 192; export -g /ART/HIRES to see it\n", out)

    def test_integer_basic_listed_by_show_and_export_b(self):
        status, out = self.run_shell("show PROG\nexport -b PROG\nquit\n", "v.po")
        self.assertEqual(status, 0, out)
        self.assertIn('\n   10 PRINT "HI": GOTO 10\n', out)
        self.assertEqual(self.read("PROG.txt"), b'   10 PRINT "HI": GOTO 10\n')

    def show_on_terminal(self, env):
        term = Terminal("v.po", cwd=self.folder, rows=24, env=env)
        self.addCleanup(lambda: os.path.exists("/proc/%d" % term.pid) and os.kill(term.pid, 9))
        term.prompt()
        term.send(b"show SCREEN\r")
        out = term.read_until(rb"show SCREEN.*" + PROMPT)
        term.send(b"quit\r")
        self.assertEqual(term.wait(), 0)
        return out

    def test_show_draws_on_a_truecolor_terminal(self):
        for colours in ("truecolor", "24bit"):
            out = self.show_on_terminal({"COLORTERM": colours})
            self.assertNotIn(b"export -g", out)
            rows = [line for line in out.split(b"\r\n") if b"\xe2\x96\x80" in line]
            # 21 rows of 56 half blocks fill the 24-row window but its last rows.
            self.assertEqual(len(rows), 21, out[-300:])
            self.assertEqual(rows[0].count(b"\xe2\x96\x80"), 56)
            # 42 half rows over 200 lines: the first averages lines 0-3 (colours
            # 0-3, grey levels 0-51), the second lines 4-8 (68-136).
            self.assertTrue(rows[0].startswith(b"\x1b[38;2;26;26;26m\x1b[48;2;102;102;102m"))
            self.assertTrue(all(row.endswith(b"\x1b[0m") for row in rows))

    def test_show_on_a_plain_terminal_says_what_the_picture_is(self):
        for env in ({}, {"COLORTERM": "yes"}):
            out = self.show_on_terminal(env)
            self.assertIn(b"SCREEN: super hi-res 640 x 200; export -g SCREEN to see it\r\n",
                          out)
            self.assertNotIn(b"\xe2\x96\x80", out)
            self.assertNotIn(b"\x1b[38;2;", out)


if __name__ == "__main__":
    e2e.main()
