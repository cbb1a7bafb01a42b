// Copies and moves between DOS disks and ProDOS volumes, imports, deletes
// and renames on DOS disks, each stopped at every change of the host: the
// DOS disk never has a sector claimed twice or an entry whose sectors are
// marked free (the tests' own reader says so), the ProDOS volume is no
// worse than leaks, and every file is whole in one image at least.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/image_open.h"
#include "dos/dos_convert.h"
#include "dos/dos_format.h"
#include "dos/dos_open.h"
#include "formats/image_encode.h"
#include "host/memory_host.h"
#include "support/dos_disk.h"
#include "test_support.h"
#include "volume/fork.h"
#include "volume/navigation.h"
#include "write_checks.h"

namespace prodos {
namespace {

using testing::RunStopped;

using Bytes = std::vector<uint8_t>;
using testing::FixtureVolume;
using testing::Pattern;

Bytes Encoded(const std::string& name, const Bytes& blocks) {
  const EncodeResult encoded = EncodeImage(*FormatForName(name), blocks);
  EXPECT_TRUE(encoded.ok) << name << ": " << encoded.error;
  return encoded.bytes;
}

// The DOS disk: a B file and an A file, in ProDOS-order blocks.
Bytes DosBlocks() {
  testing::DosDiskBuilder disk;
  Bytes code = {0x00, 0x20, 0xE8, 0x03};  // at $2000, 1000 bytes
  const Bytes body = Pattern(1000, 3);
  code.insert(code.end(), body.begin(), body.end());
  disk.AddFile("CODE", 0x04, {18, 15}, {{18, 14}, {18, 13}, {18, 12}, {18, 11}}, code);
  disk.AddFile("HELLO", 0x02, {19, 15}, {{19, 14}}, {4, 0, 1, 2, 3, 4});
  return DosOrderToBlocks(disk.bytes());
}

struct DosSeen {
  bool opened = false;
  Bytes dos_order;  // every sector, as the tests' own reader takes them
  std::unique_ptr<DosVolume> volume;
};
DosSeen ReadDos(MemoryHost& host, const std::string& path) {
  DosSeen seen;
  OpenedImage image = OpenImage(host, path, true);
  if (image.status != OpenedImage::Status::kOpened) return seen;
  DosOpenHints hints;
  hints.plain_file = image.description.find("ProDOS-order") != std::string::npos;
  DosOnBlocks found =
      MountDosOnBlocks(std::shared_ptr<BlockDevice>(std::move(image.device)), hints);
  if (!found.volume) return seen;
  seen.opened = true;
  seen.dos_order.resize(35 * 16 * 256);
  for (int t = 0; t < 35; ++t) {
    for (int s = 0; s < 16; ++s) {
      DosSector sector{};
      found.volume->ReadSector({static_cast<uint8_t>(t), static_cast<uint8_t>(s)},
                               sector);
      std::copy(sector.begin(), sector.end(),
                seen.dos_order.begin() + (t * 16 + s) * 256);
    }
  }
  seen.volume = std::move(found.volume);
  return seen;
}

// A DOS file's bytes as the ProDOS file it converts to.
std::optional<Bytes> DosFile(const DosVolume& volume, const std::string& name) {
  const DosEntry* entry = volume.Find(name);
  if (entry == nullptr) return std::nullopt;
  DosAsProdos file = ReadAsProdos(volume, *entry, false);
  if (!file.complete()) return std::nullopt;
  return file.contents.data;
}

std::optional<Bytes> ProdosFile(const Bytes& blocks, const std::string& name) {
  testing::TestVolume volume = testing::AttachMemory(blocks, true);
  if (!volume.is_open()) return std::nullopt;
  EntryRef ref;
  if (FindEntryIn(volume, kRootBlock, name, ref) != FindResult::kFound)
    return std::nullopt;
  return ReadForkBytes(volume, ReadFileForks(volume, ref.entry).data);
}

struct Change {
  const char* dos;  // the DOS disk's image in /work, opened first
  const char* command;
  // Where the file must be whole: on the DOS disk under `dos_name`, or on
  // the ProDOS volume under `prodos_name` (either may be empty).
  const char* dos_name;
  const char* prodos_name;
  const char* file;  // which: "MY.FILE" (the ProDOS one), "CODE" or "NEW"
};

class StoppedDosChangeTest : public ::testing::TestWithParam<Change> {};

TEST_P(StoppedDosChangeTest, AtEveryStopTheDiskIsSoundAndTheFileWhole) {
  const Change& c = GetParam();
  FixtureVolume prodos(280, "PRO");
  const Bytes my_file = Pattern(5000, 9);
  prodos.AddFile(FixtureVolume::kRoot, "MY.FILE", 6, my_file);
  const Bytes code = Pattern(1000, 3);
  const Bytes added = Pattern(900, 4);
  const std::string file = c.file;
  const Bytes& wanted = file == "MY.FILE" ? my_file : file == "CODE" ? code : added;
  const std::string dos = std::string("/work/") + c.dos;
  auto fresh = [&](MemoryHost& host) {
    host.AddFile(dos, Encoded(dos, DosBlocks()));
    host.AddFile("/work/p.po", prodos.bytes());
    host.AddFile("/work/NEW#060000", added);
  };
  // Whole where the command put it; with `stopped`, or where it was.
  auto whole = [&](MemoryHost& host, bool stopped) {
    const DosSeen seen = ReadDos(host, dos);
    EXPECT_TRUE(seen.opened);
    if (!seen.opened) return false;
    EXPECT_EQ(testing::SoundnessProblem(seen.dos_order, 16), "");
    const Bytes blocks = testing::ImageBlocksOn(host, "/work/p.po");
    testing::ExpectNoWorseThanLeaks(blocks, "the ProDOS volume");
    const bool on_dos = *c.dos_name && DosFile(*seen.volume, c.dos_name) == wanted;
    const bool on_prodos = *c.prodos_name && ProdosFile(blocks, c.prodos_name) == wanted;
    const bool where_it_was =
        file == "NEW" || (file == "CODE" ? DosFile(*seen.volume, "CODE")
                                         : ProdosFile(blocks, file)) == wanted;
    return on_dos || on_prodos || (stopped && where_it_was);
  };
  uint64_t total = 0;
  {
    MemoryHost host;
    fresh(host);
    const uint64_t before = host.changes();
    ASSERT_FALSE(RunStopped(host, {c.dos, "p.po"}, c.command));
    total = host.changes() - before;
    EXPECT_TRUE(whole(host, false));
  }
  ASSERT_GT(total, 0u);
  for (uint64_t k = 1; k <= total; ++k) {
    SCOPED_TRACE("stopped at change " + std::to_string(k) + " of " +
                 std::to_string(total));
    MemoryHost host;
    fresh(host);
    host.StopAtChange(k);
    ASSERT_TRUE(RunStopped(host, {c.dos, "p.po"}, c.command));
    host.Resume();
    EXPECT_TRUE(whole(host, true));
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ToAndFromDos, StoppedDosChangeTest,
    ::testing::Values(Change{"d.dsk", "move /PRO/MY.FILE /D", "MY.FILE", "MY.FILE",
                             "MY.FILE"},
                      Change{"d.woz", "copy /PRO/MY.FILE /D", "MY.FILE", "", "MY.FILE"},
                      Change{"d.dsk", "move /D/CODE /PRO", "CODE", "CODE", "CODE"},
                      Change{"d.nib", "move /D/CODE /PRO/BIN", "CODE", "BIN", "CODE"},
                      Change{"d.dsk", "move /D/CODE /D/MOVED", "MOVED", "", "CODE"},
                      Change{"d.do.gz", "copy /D/CODE /D/TWICE", "TWICE", "", "CODE"},
                      Change{"d.dsk", "import /work/NEW#060000", "NEW", "", "NEW"},
                      Change{"d.woz", "rename CODE \"NEW NAME\"", "NEW NAME", "", "CODE"},
                      Change{"d.dsk", "delete -f HELLO", "CODE", "", "CODE"}),
    [](const auto& info) { return "change_" + std::to_string(info.index); });

}  // namespace
}  // namespace prodos
