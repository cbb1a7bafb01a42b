"""dir -r and its totals, the -j documents read by a JSON parser and held
against the entry bytes read here, -q, dir -x and -d, undelete, touch and
access, as a user runs them."""

import json
import os
import re
import shutil
import struct
import subprocess

import e2e


pattern = e2e.pattern


def year_of(field):
    return 2000 + field if field < 40 else 1900 + field


def iso(date, time):
    """A ProDOS date and time word as ISO 8601, or None."""
    if date == 0 and time == 0:
        return None
    return "%04d-%02d-%02dT%02d:%02d" % (year_of(date >> 9), (date >> 5) & 0x0F, date & 0x1F,
                                        (time >> 8) & 0x1F, time & 0x3F)


def entries_of(image, key):
    """The active entries of the directory at `key`, decoded from the bytes."""
    found = []
    block, first = key, True
    while block != 0:
        data = image[block * 512:(block + 1) * 512]
        for slot in range(13):
            if first and slot == 0:
                continue
            e = data[4 + slot * 39:4 + (slot + 1) * 39]
            storage = e[0] >> 4
            if storage == 0:
                continue
            length = e[0] & 0x0F
            created_date, created_time = struct.unpack_from("<HH", e, 24)
            modified_date, modified_time = struct.unpack_from("<HH", e, 33)
            case = struct.unpack_from("<H", e, 28)[0]
            found.append({
                "raw_name": e[1:1 + length].decode("latin-1"),
                "storage_type": storage, "type": e[16],
                "key_block": struct.unpack_from("<H", e, 17)[0],
                "blocks": struct.unpack_from("<H", e, 19)[0],
                "eof": e[21] | (e[22] << 8) | (e[23] << 16),
                "created": iso(created_date, created_time),
                "case_bits": case if case & 0x8000 else 0,
                "access": e[30], "aux": struct.unpack_from("<H", e, 31)[0],
                "modified": iso(modified_date, modified_time),
            })
        block = struct.unpack_from("<H", data, 2)[0]
        first = False
    return found


class ListingTest(e2e.ShellTestCase):
    def images(self):
        """The images the tests use: the bundled sample, the fixtures, and a
        volume filled by import -r."""
        shutil.copy(e2e.ARGS.sample, self.path("sample.po"))
        self.fixture("browse", "browse.po")
        self.fixture("files", "files.po")
        subprocess.run([e2e.ARGS.mkvol, self.path("tree.po"), "1600", "Tree"], check=True,
                       stdout=subprocess.DEVNULL)
        os.makedirs(self.path("in/One/Two"))
        for path, size in (("a.txt", 10), ("One/b.bin", 9000), ("One/Two/c.bin", 200000)):
            self.write("in/" + path, pattern(size, size % 7))
        status, out = self.run_shell("import -r in/*\nquit\n", "tree.po")
        self.assertEqual(status, 0, out)
        return ["sample.po", "browse.po", "files.po", "tree.po"]

    def counts(self, image):
        done = subprocess.run([e2e.ARGS.fixture, "counts", self.path(image)],
                              stdout=subprocess.PIPE, text=True, check=True)
        words = done.stdout.split()
        return dict(zip(words[0::2], map(int, words[1::2])))

    def test_the_tree_listing_and_its_totals_agree_with_the_checker(self):
        for image in self.images():
            with self.subTest(image=image):
                status, out = self.run_shell("dir -r\nquit\n", image)
                self.assertEqual(status, 0, out)
                counts = self.counts(image)
                totals = re.search(r"BLOCKS FREE: (\d+)  BLOCKS USED: (\d+)  TOTAL BLOCKS: (\d+)\n"
                                   r"FILES: (\d+)  DIRECTORIES: (\d+)\n", out)
                self.assertIsNotNone(totals, out)
                free, used, total, files, directories = map(int, totals.groups())
                self.assertEqual(free, counts["free"])
                self.assertEqual(used, total - counts["free"])
                self.assertEqual(used, counts["claimed"])  # a sound volume: nothing leaked
                self.assertEqual(files, counts["files"])
                self.assertEqual(directories, counts["directories"])
                # Each directory under its full path, the root first.
                headings = re.findall(r"^(/\S*)$", out, re.M)
                self.assertEqual(len(headings), directories + 1, out)
                self.assertTrue(headings[0].count("/") == 1)

    def test_json_documents_hold_every_field_of_the_entries(self):
        for image in self.images():
            with self.subTest(image=image):
                done = subprocess.run([e2e.ARGS.shell, "-q", "-c", "dir -r -j", self.path(image)],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      start_new_session=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, b"")
                document = json.loads(done.stdout)  # nothing but the document
                data = self.read(image)
                keys = {document["listings"][0]["path"]: 2}
                for listing in document["listings"]:
                    key = keys[listing["path"]]
                    expected = entries_of(data, key)
                    self.assertEqual(len(listing["entries"]), len(expected), listing["path"])
                    for got, want in zip(listing["entries"], expected):
                        for field, value in want.items():
                            if field == "eof" and want["storage_type"] == 5:
                                continue  # an extended file's EOF is its forks'
                            self.assertEqual(got[field], value, (listing["path"], field))
                        if got["kind"] == "directory":
                            keys[listing["path"] + "/" + got["name"]] = got["key_block"]
                counts = self.counts(image)
                self.assertEqual(document["blocks_free"], counts["free"])
                self.assertEqual(document["files"], counts["files"])
                for command in ("stat -j", "check -j", "volumes -j"):
                    done = subprocess.run([e2e.ARGS.shell, "-q", "-c", command, self.path(image)],
                                          stdout=subprocess.PIPE, start_new_session=True)
                    parsed = json.loads(done.stdout)
                    if command == "stat -j":
                        self.assertEqual(parsed["free_blocks"], counts["free"])
                    if command == "check -j":
                        self.assertEqual(parsed["problems"], [])
                    if command == "volumes -j":
                        self.assertEqual(parsed[0]["image"], self.path(image))

    def test_quiet_errors_go_to_standard_error(self):
        self.fixture("files", "files.po")
        done = subprocess.run([e2e.ARGS.shell, "-q", "-c", "dir NOWHERE; stat -j",
                               self.path("files.po")], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, start_new_session=True)
        self.assertEqual(done.returncode, 4)
        self.assertEqual(done.stderr, "prodos-shell: NOWHERE: Directory not found\n")
        json.loads(done.stdout)

    def test_extended_files_marked_and_deleted_files_brought_back(self):
        subprocess.run([e2e.ARGS.mkvol, self.path("v.po"), "1600", "V"], check=True,
                       stdout=subprocess.DEVNULL)
        # An extended file from AppleSingle, plain files around it.
        single = e2e.apple_single(b"Forked", pattern(3000, 6), pattern(1500, 7), 0xB3, 0x1234)
        self.write("forked.as", single)
        self.write("GONE.BIN", pattern(20000, 3))
        self.write("KEPT.TXT", b"kept\n")
        status, out = self.run_shell(
            "import forked.as GONE.BIN KEPT.TXT\ndir -x\ndelete -f GONE.BIN\ndir -d\n"
            "undelete gone.bin\nexport GONE.BIN back.bin\ndelete -f KEPT.TXT\n"
            "import KEPT.TXT\ndir -d\nquit\n", "v.po")
        self.assertEqual(status, 0, out)
        self.assertIn(" Forked          $B3+ ", out)  # listings keep their type names
        self.assertIn(" GONE.BIN        BIN    41 ", out)  # dir -x: the mark's column
        self.assertIn("Deleted, and undelete can bring back:\n GONE.BIN        BIN   41 ", out)
        self.assertIn("Undeleted /V/GONE.BIN\n", out)
        self.assertEqual(self.read("back.bin"), pattern(20000, 3))
        # KEPT.TXT's slot was taken by the new KEPT.TXT.
        self.assertIn("No deleted entry that undelete can bring back.", out)
        self.check_volume("v.po")

    def test_a_name_taken_since_is_asked_for(self):
        subprocess.run([e2e.ARGS.mkvol, self.path("v.po"), "1600", "V"], check=True,
                       stdout=subprocess.DEVNULL)
        for name, size in (("FIRST", 5000), ("SECOND", 3000)):
            self.write(name, pattern(size, len(name)))
        status, out = self.run_shell("import FIRST SECOND\ndelete -f FIRST\ndelete -f SECOND\n"
                                     "quit\n", "v.po")
        self.assertEqual(status, 0, out)
        # A new SECOND, in FIRST's freed slot and first block: the old one
        # comes back as Old.Second.
        self.write("SECOND", b"new\n")
        status, out = self.run_shell(
            "import SECOND\nundelete SECOND\nundelete SECOND Old.Second\n"
            "export OLD.SECOND got\nquit\n", "v.po")
        self.assertEqual(status, 4, out)  # a script is told how to name it, never asked
        self.assertIn("Command: undelete SECOND\nError: SECOND is taken: give it a new name "
                      "with undelete PATH NEWNAME\n", out)
        self.assertIn("Command: undelete SECOND Old.Second\nUndeleted /V/Old.Second\n", out)
        self.assertEqual(self.read("got"), pattern(3000, 6))
        self.check_volume("v.po")
        # FIRST's slot went to the new SECOND: nothing of it is left to find;
        # a file whose blocks alone were reused is refused (the unit tests).
        before = self.read("v.po")
        status, out = self.run_shell("undelete FIRST\nquit\n", "v.po")
        self.assertEqual(status, 4)
        self.assertIn("Error: FIRST: File not found\n", out)
        self.assertEqual(self.read("v.po"), before)

    def test_touch_and_access(self):
        self.fixture("files", "files.po")
        status, out = self.run_shell(
            "touch SEED100 1986-09-15 10:30\ntouch SAP1000 15-09-1987\naccess SEED100 rwi\n"
            "dir\ndir -l\ntouch SEED100 1986-13-01\naccess SEED100 rq\nquit\n",
            "files.po")
        self.assertEqual(status, 4, out)
        self.assertRegex(out, r" SEED100 +BIN +1 15-09-1986 10:30")
        self.assertRegex(out, r" SAP1000 .* 15-09-1987 00:00")
        self.assertIn("Access flag  : -d-n-a+w+r invisible", out)
        self.assertIn("Error: Invalid date: YYYY-MM-DD [HH:MM], 1940 to 2039", out)
        self.assertIn("Error: Unknown access letter q: use d, n, b, i, w and r", out)
        data = self.read("files.po")
        entry = next(e for e in entries_of(data, 2) if e["raw_name"] == "SEED100")
        self.assertEqual(entry["access"], 0x07)
        self.assertEqual(entry["modified"], "1986-09-15T10:30")
        self.check_volume("files.po")


if __name__ == "__main__":
    e2e.main()
