"""WOZ 2.1 images whose tracks are flux timings: they open read only and
say why, read as the volume the timings were made from, and convert to
every other format."""

import os
import re
import struct
import subprocess
import zlib

import e2e


def flux_of(bits, bit_count, cell):
    """The flux timings of a track's bits: for each 1 the ticks since the
    one before, 255 for each whole 255 of them; the transitions 9 ticks
    early and late by turns."""
    out = bytearray()
    ticks = 0
    early = True
    for i in range(bit_count):
        ticks += cell
        if not (bits[i >> 3] >> (7 - (i & 7))) & 1:
            continue
        ticks += -9 if early else 9
        early = not early
        while ticks >= 255:
            out.append(255)
            ticks -= 255
        out.append(ticks)
        ticks = 0
    return bytes(out)


def flux_woz(woz2, cell=32):
    """A 5.25" WOZ 2 file (as convert writes it) as WOZ 2.1 with its even
    tracks recorded as flux timings: TRKS holds them, FLUX maps them."""
    out = bytearray(woz2[:1536])
    out[256:1536] = bytes(1280)
    out[20] = 3  # INFO version
    out[20 + 39] = cell
    flux_map = bytearray([0xFF] * 160)
    largest = 0
    for t in range(35):
        start, blocks, bit_count = struct.unpack_from("<HHI", woz2, 256 + t * 8)
        bits = woz2[start * 512:start * 512 + (bit_count + 7) // 8]
        data = flux_of(bits, bit_count, cell) if t % 2 == 0 else bits
        count = (len(data) + 511) // 512
        struct.pack_into("<HHI", out, 256 + t * 8, len(out) // 512, count,
                         len(data) if t % 2 == 0 else bit_count)
        if t % 2 == 0:
            flux_map[t * 4] = t
            out[88 + t * 4] = 0xFF  # the track in FLUX only
            largest = max(largest, count)
        out += data + bytes(count * 512 - len(data))
    struct.pack_into("<I", out, 252, len(out) - 256)
    struct.pack_into("<HH", out, 20 + 46, len(out) // 512, largest)
    out += b"FLUX" + struct.pack("<I", 160) + flux_map
    struct.pack_into("<I", out, 8, zlib.crc32(bytes(out[12:])))
    return bytes(out)


class FluxTest(e2e.ShellTestCase):
    def make_flux_image(self):
        """A 140K volume with files, as .po and as a WOZ 2.1 of flux tracks."""
        subprocess.run([e2e.ARGS.mkvol, self.path("v.po"), "280", "FLUXY"], check=True,
                       stdout=subprocess.DEVNULL)
        os.makedirs(self.path("in"))
        for name, size in [("A.TXT", 300), ("B.BIN", 9000), ("C.BIN", 40000)]:
            with open(os.path.join(self.path("in"), name), "wb") as f:
                f.write(e2e.pattern(size, size % 251))
        status, out = self.run_shell("import in/*\nconvert v.woz\nquit\n", "v.po")
        self.assertEqual(status, 0, out)
        with open(self.path("v.woz"), "rb") as f:
            woz2 = f.read()
        with open(self.path("f.woz"), "wb") as f:
            f.write(flux_woz(woz2))
        with open(self.path("v.po"), "rb") as f:
            return f.read()

    def test_a_flux_image_opens_read_only_saying_why(self):
        self.make_flux_image()
        with open(self.path("f.woz"), "rb") as f:
            before = f.read()
        _, out = self.run_shell("mkdir NEW\nstat\nquit\n", "f.woz")
        self.assertIn("/FLUXY           Access:+d+n-a+w+r (read-only: its flux tracks can't be written)\n"
                      "WOZ 2.1, 5.25 inch\n"
                      "WOZ 2.1 with flux tracks: read only\n\n", out)
        self.assertNotIn("damaged", out.lower())
        self.assertIn("Command: mkdir NEW\nError: Disk write protected!\n", out)
        self.assertRegex(out, r"\n  Flux tracks +: 18\n")
        with open(self.path("f.woz"), "rb") as f:
            self.assertEqual(f.read(), before)

    def test_a_flux_image_converts_to_every_format_as_its_volume(self):
        volume = self.make_flux_image()
        status, out = self.run_shell("check\nquit\n", "f.woz")
        self.assertIn("No problems found.", out)
        for target in ["back.po", "back.woz", "back.nib", "back.2mg", "back.woz.gz"]:
            with self.subTest(target=target):
                status, out = self.run_shell("convert %s\nquit\n" % target, "f.woz")
                self.assertEqual(status, 0, out)
                self.assertIn("Wrote %s: " % target, out)
                # Written back as bit tracks: open and writable, the volume.
                status, out = self.run_shell("convert again.po\nquit\n", target)
                self.assertNotIn("(read-only)", out)
                with open(self.path("again.po"), "rb") as f:
                    self.assertEqual(f.read(), volume)
                os.remove(self.path("again.po"))


if __name__ == "__main__":
    e2e.main()
