"""Outside input that asks for more than any volume holds: a gzip stream
larger than the largest volume, an archive path deeper than 64
directories. Each is named as such and nothing is built for it."""

import binascii
import gzip
import struct
import subprocess

import e2e


def crc16(data, seed=0):
    return binascii.crc_hqx(data, seed)


def shrinkit(records):
    """A ShrinkIt archive made from the layout: one version 3 record a
    (name, data) pair, a filename thread and a stored data thread."""
    body = b""
    for name, data in records:
        name = name.encode("latin-1")
        head = struct.pack("<HHIHBBIIIH", 60, 3, 2, 1, ord(":"), 0, 0xC3, 4, 0, 1)
        head += bytes(24) + struct.pack("<HH", 0, 0)  # dates, options, header name
        head += struct.pack("<HHHHII", 3, 0, 0, 0, len(name), len(name))
        head += struct.pack("<HHHHII", 2, 0, 0, crc16(data, 0xFFFF), len(data), len(data))
        body += b"\x4e\xf5\x46\xd8" + struct.pack("<H", crc16(head)) + head + name + data
    master = struct.pack("<I", len(records)) + bytes(16) + struct.pack("<H", 2) + bytes(8)
    master += struct.pack("<I", 48 + len(body)) + bytes(6)
    return b"\x4e\xf5\x46\xe9\x6c\xe5" + struct.pack("<H", crc16(master)) + master + body


class LimitsTest(e2e.ShellTestCase):
    def test_a_gzip_stream_larger_than_any_volume_is_named_so(self):
        # 40 MB of zeros, some 40 KB of gzip.
        self.write("big.po.gz", gzip.compress(bytes(40 << 20)))
        _, out = self.run_shell("open big.po.gz\nquit\n")
        self.assertIn("Command: open big.po.gz\n"
                      "Error: gzip stream larger than any volume: not opened\n", out)
        self.assertNotIn("Unsupported disk image!", out)
        # A gzip file past what is read into memory at all (512 MB, room
        # for a card's image): the same (a sparse file, its head a gzip
        # header).
        with open(self.path("huge.po.gz"), "wb") as f:
            f.write(b"\x1f\x8b\x08" + bytes(7))
            f.truncate(513 << 20)
        _, out = self.run_shell("open huge.po.gz\nquit\n")
        self.assertIn("Command: open huge.po.gz\n"
                      "Error: gzip stream larger than any volume: not opened\n", out)

    def test_an_archive_path_deeper_than_64_directories_is_refused_by_name(self):
        subprocess.run([e2e.ARGS.mkvol, self.path("v.po"), "1600", "V"], check=True,
                       stdout=subprocess.DEVNULL)
        deep = ":".join(["D"] * 1000)
        deepest = ":".join(["E"] * 65)  # 64 directories and the file: allowed
        self.write("deep.shk", shrinkit([(deep, b"deep"), (deepest, b"fine"), ("TOP", b"top")]))
        self.assertLess(len(self.read("deep.shk")), 3000)
        with open(self.path("v.po"), "rb") as f:
            before = f.read()
        _, out = self.run_shell("import deep.shk\ndir\nquit\n", "v.po")
        # The record's name, as far as an error line goes.
        self.assertRegex(out, r"\nError: Path deeper than 64 directories in archive: "
                              r"D(:D){60,}\n")
        self.assertNotIn("Importing... D/", out)
        self.assertIn("Importing... TOP\n", out)
        self.assertIn("Importing... " + "/".join(["E"] * 65) + "\n", out)
        self.assertNotIn(" D               DIR", out)
        status, out = self.run_shell("export %s/E got\nquit\n" % "/".join(["E"] * 64), "v.po")
        self.assertEqual(status, 0, out)
        self.assertEqual(self.read("got"), b"fine")
        self.assertNotEqual(self.read("v.po"), before)
        self.check_volume("v.po")


if __name__ == "__main__":
    e2e.main()
