// restore at the prompt: a volume from another image put into the current
// volume's partition, refused where it would not fit or could harm, and a
// stop at every write of it that leaves every byte outside the partition
// as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device/image_open.h"
#include "dos/dos_open.h"
#include "formats/image_encode.h"
#include "formats/image_table.h"
#include "host/memory_host.h"
#include "support/dos_disk.h"
#include "support/partitioned_images.h"
#include "test_support.h"
#include "write_checks.h"

namespace prodos {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::SparseDevice;

// An APM disk: the map, ALPHA (800 blocks) at 64, BETA (1600) at 864, an
// HFS partition at 2464.
constexpr uint32_t kAlphaFirst = 64;
constexpr uint32_t kAlphaBlocks = 800;
constexpr uint32_t kBetaFirst = 864;
constexpr uint32_t kBetaBlocks = 1600;
constexpr uint32_t kCardBlocks = 2864;

Bytes Card() {
  SparseDevice card(kCardBlocks);
  testing::PutApm(card, {{1, 63, "Apple", "Apple_partition_map"},
                         {kAlphaFirst, kAlphaBlocks, "Alpha", "Apple_PRODOS"},
                         {kBetaFirst, kBetaBlocks, "Beta", "Apple_PRODOS"},
                         {2464, 400, "HFS_Part", "Apple_HFS"}});
  card.Put(kAlphaFirst, testing::VolumeWithFiles(kAlphaBlocks, "ALPHA", 1));
  card.Put(kBetaFirst, testing::VolumeWithFiles(kBetaBlocks, "BETA", 2));
  card.Put(2464, testing::HfsStandIn(400));
  return card.Bytes(0, kCardBlocks);
}

Bytes Encoded(const std::string& name, const Bytes& blocks) {
  const EncodeResult encoded = EncodeImage(*FormatForName(name), blocks);
  EXPECT_TRUE(encoded.ok) << name << ": " << encoded.error;
  return encoded.bytes;
}

// The card's blocks as the host holds them (decoded when it is .gz).
Bytes CardBlocks(MemoryHost& host, const std::string& path) {
  Bytes blocks = testing::ImageBlocksOn(host, path);
  EXPECT_FALSE(blocks.empty()) << path << " does not open";
  return blocks;
}

Bytes Slice(const Bytes& bytes, uint32_t first, uint32_t count) {
  return Bytes(bytes.begin() + std::size_t{first} * 512,
               bytes.begin() + std::size_t{first + count} * 512);
}

// Everything outside a partition (BETA's unless told).
Bytes Outside(const Bytes& card, uint32_t first = kBetaFirst,
              uint32_t count = kBetaBlocks) {
  Bytes outside = Slice(card, 0, first);
  const Bytes after =
      Slice(card, first + count, static_cast<uint32_t>(card.size() / 512) - first - count);
  outside.insert(outside.end(), after.begin(), after.end());
  return outside;
}

// BETA's partition as a restore of `volume` leaves it.
Bytes Restored(const Bytes& volume) {
  Bytes partition = volume;
  partition.resize(std::size_t{kBetaBlocks} * 512, 0);
  return partition;
}

struct Outcome {
  int status;
  std::string output;
};

Outcome RunOn(MemoryHost& host, const std::vector<std::string>& images,
            const std::vector<std::string>& lines, char answer = 'y') {
  TestScreen screen;
  if (answer != 0) screen.SetAnswer(answer);
  auto result = testing::RunShell(screen, lines, images, testing::FixedClock, host);
  return {result.status, result.output};
}

TEST(RestoreCommandTest, TheVolumeGoesIntoThePartitionAndOpensAgain) {
  // Any container the shell reads gives the volume.
  for (const std::string source : {"new.po", "new.2mg", "new.po.gz"}) {
    SCOPED_TRACE(source);
    MemoryHost host;
    const Bytes card = Card();
    const Bytes volume = testing::VolumeWithFiles(800, "NEW", 9);
    host.AddFile("/work/card.hdv", card);
    host.AddFile("/work/" + source, Encoded(source, volume));
    const Outcome run = RunOn(host, {"card.hdv"},
                            {"cd /BETA", "restore " + source, "dir /NEW/SUB", "volumes",
                             "exit"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Restore /NEW (800 blocks) from " + source +
                              " over /BETA (Apple Partition Map partition 3 of 4, "
                              "blocks 864-2463)? y\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Restored /NEW from " + source +
                              " into Apple Partition Map partition 3 of 4, blocks "
                              "864-2463: 800 blocks, the other 800 zeroed\n"),
              std::string::npos)
        << run.output;
    // Opened again in its place, listed at once.
    EXPECT_NE(run.output.find("/NEW            Apple Partition Map partition 3 of 4"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("INSIDE"), std::string::npos) << run.output;
    // The old volume is gone from the session.
    EXPECT_EQ(run.output.find("/BETA", run.output.find("Command: volumes")),
              std::string::npos)
        << run.output;
    const Bytes after = CardBlocks(host, "/work/card.hdv");
    ASSERT_EQ(after.size(), card.size());
    EXPECT_TRUE(Outside(after) == Outside(card));
    EXPECT_TRUE(Slice(after, kBetaFirst, kBetaBlocks) == Restored(volume));
  }
}

TEST(RestoreCommandTest, AVolumeTakenOutWithConvertGoesBackWhole) {
  MemoryHost host;
  const Bytes card = Card();
  host.AddFile("/work/card.hdv", card);
  // Out of BETA, BETA changed, then put back: the partition as it was.
  Outcome run = RunOn(host, {"card.hdv"},
                    {"cd /BETA", "convert beta.po", "delete /BETA/README", "exit"});
  EXPECT_EQ(run.status, 0) << run.output;
  ASSERT_TRUE(host.Exists("/work/beta.po"));
  EXPECT_TRUE(*host.Bytes("/work/beta.po") == Slice(card, kBetaFirst, kBetaBlocks));
  EXPECT_FALSE(CardBlocks(host, "/work/card.hdv") == card);
  run = RunOn(host, {"card.hdv"}, {"cd /BETA", "restore beta.po", "exit"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(CardBlocks(host, "/work/card.hdv") == card);
}

TEST(RestoreCommandTest, WhatCannotBeRestoredWritesNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> images;
    std::vector<std::string> lines;
    std::string said;
    char answer = 'y';
  };
  const Case cases[] = {
      {"larger than the partition", {"card.hdv"}, {"cd /ALPHA", "restore big.po"},
       "Error: The volume in big.po has 1600 blocks; partition 2 holds 800: nothing "
       "written"},
      {"a whole image", {"plain.po"}, {"restore new.po"},
       "Error: /PLAIN is a whole image: restore puts a volume into a partition"},
      {"answered no", {"card.hdv"}, {"cd /BETA", "restore new.po", "dir /BETA/SUB"},
       "over /BETA (Apple Partition Map partition 3 of 4, blocks 864-2463)? n\n",
       'n'},
      {"read-only", {}, {"open -r card.hdv", "cd /BETA", "restore new.po"},
       "Error: Disk write protected!"},
      {"no volume in the file", {"card.hdv"}, {"restore junk.po"},
       "Error: junk.po holds no ProDOS volume"},
      {"a partitioned file", {"card.hdv"}, {"restore other.hdv"},
       "Error: other.hdv holds partitions of its own"},
      {"no such file", {"card.hdv"}, {"restore gone.po"}, "Error: gone.po: file do not exit."},
      {"open already", {"card.hdv", "new.po"}, {"cd /ALPHA", "restore new.po"},
       "Error: Disk in use: open already as /NEW"},
      {"no file named", {"card.hdv"}, {"restore"}, "Usage: restore [-p N] FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryHost host;
    const Bytes card = Card();
    host.AddFile("/work/card.hdv", card);
    host.AddFile("/work/other.hdv", card);
    host.AddFile("/work/new.po", testing::VolumeWithFiles(800, "NEW", 9));
    host.AddFile("/work/big.po", testing::VolumeWithFiles(1600, "BIG", 3));
    host.AddFile("/work/plain.po", testing::VolumeWithFiles(280, "PLAIN", 4));
    host.AddFile("/work/junk.po", testing::Pattern(140 * 1024, 5));
    const auto files = host.Files();
    std::vector<std::string> lines = c.lines;
    lines.push_back("exit");
    const Outcome run = RunOn(host, c.images, lines, c.answer);
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_TRUE(*host.Bytes("/work/card.hdv") == card);
    EXPECT_EQ(host.Files(), files);
    // The volume stays open as it was.
    if (c.answer == 'n') {
      EXPECT_NE(run.output.find("INSIDE"), std::string::npos);
    }
  }
}

// restore -p N: into another partition of the current volume's image,
// one whose volume is open or one that holds none (an empty slot, or one
// a failed restore left without its header); never over the map or
// another system's volume.
TEST(RestoreCommandTest, IntoAnotherPartitionOfTheImageByNumber) {
  SparseDevice device(2464);
  testing::PutApm(device, {{1, 63, "Apple", "Apple_partition_map"},
                           {64, 800, "Alpha", "Apple_PRODOS"},
                           {864, 800, "Spare", "Apple_PRODOS"},
                           {1664, 400, "HFS_Part", "Apple_HFS"},
                           {2064, 400, "Beta", "Apple_PRODOS"}});
  device.Put(64, testing::VolumeWithFiles(800, "ALPHA", 1));
  device.Put(1664, testing::HfsStandIn(400));
  device.Put(2064, testing::VolumeWithFiles(400, "BETA", 2));
  const Bytes card = device.Bytes(0, 2464);
  const Bytes volume = testing::VolumeWithFiles(800, "NEW", 9);
  const Bytes small = testing::VolumeWithFiles(300, "SMALL", 7);
  MemoryHost host;
  host.AddFile("/work/card.hdv", card);
  host.AddFile("/work/new.po", volume);
  host.AddFile("/work/small.po", small);
  const Outcome run = RunOn(host, {"card.hdv"},
                            {"restore -p 3 new.po", "cd /ALPHA", "restore -p 5 small.po",
                             "restore -p 9 new.po", "restore -p 4 new.po",
                             "restore -p 1 new.po", "restore -p x new.po", "volumes",
                             "exit"});
  EXPECT_NE(run.output.find("partition 3: typed Apple_PRODOS, but holds no ProDOS volume"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Restore /NEW (800 blocks) from new.po over partition 3 "
                            "(Apple Partition Map partition 3 of 5, blocks 864-1663)? y\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Restore /SMALL (300 blocks) from small.po over /BETA "
                            "(Apple Partition Map partition 5 of 5, blocks 2064-2463)? y\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Error: No partition 9: the partitions of "), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Error: partition 4: Apple_HFS \"HFS_Part\", 400 blocks: "
                            "restore writes only into a ProDOS partition or an empty one"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Error: partition 1: restore writes only into"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Error: -p takes a partition's number"), std::string::npos)
      << run.output;
  // Both open in their places, BETA gone from the session.
  const std::string listed = run.output.substr(run.output.find("Command: volumes"));
  EXPECT_NE(listed.find("/NEW "), std::string::npos) << listed;
  EXPECT_NE(listed.find("/SMALL "), std::string::npos) << listed;
  EXPECT_EQ(listed.find("/BETA "), std::string::npos) << listed;
  const Bytes after = *host.Bytes("/work/card.hdv");
  Bytes wanted = card;
  std::copy(volume.begin(), volume.end(), wanted.begin() + 864 * 512);
  Bytes spare = small;
  spare.resize(400 * 512, 0);
  std::copy(spare.begin(), spare.end(), wanted.begin() + 2064 * 512);
  EXPECT_TRUE(after == wanted);
}

// The partition after a stop: as it was, the new volume whole, or no
// volume at all (its header gone first), never the old header over a mix.
void ExpectSoundPartition(const Bytes& partition, const Bytes& before,
                          const Bytes& wanted) {
  if (partition == before || partition == wanted) return;
  const Bytes header(partition.begin() + 1024, partition.begin() + 1536);
  EXPECT_TRUE(std::all_of(header.begin(), header.end(), [](uint8_t b) { return b == 0; }))
      << "a header over a part-written partition";
}

class StoppedOnCardTest : public ::testing::TestWithParam<const char*> {};

TEST_P(StoppedOnCardTest, AtEveryStopNothingOutsideThePartitionChanged) {
  const std::string name = GetParam();
  const std::string path = "/work/" + name;
  const Bytes card = Card();
  const Bytes volume = testing::VolumeWithFiles(800, "NEW", 9);
  const Bytes before = Slice(card, kBetaFirst, kBetaBlocks);
  auto fresh = [&](MemoryHost& host) {
    host.AddFile(path, Encoded(name, card));
    host.AddFile("/work/new.po", volume);
  };
  const std::vector<std::string> lines = {"cd /BETA", "restore new.po", "exit"};
  uint64_t total = 0;
  {
    MemoryHost host;
    fresh(host);
    const uint64_t start = host.changes();
    const Outcome run = RunOn(host, {name}, lines);
    ASSERT_EQ(run.status, 0) << run.output;
    total = host.changes() - start;
    EXPECT_TRUE(Slice(CardBlocks(host, path), kBetaFirst, kBetaBlocks) ==
                Restored(volume));
  }
  ASSERT_GT(total, 0u);
  for (uint64_t k = 1; k <= total; ++k) {
    SCOPED_TRACE("stopped at change " + std::to_string(k) + " of " +
                 std::to_string(total));
    MemoryHost host;
    fresh(host);
    host.StopAtChange(k);
    bool stopped = false;
    try {
      RunOn(host, {name}, lines);
    } catch (const MemoryHost::Stopped&) {
      stopped = true;
    }
    host.Resume();
    EXPECT_TRUE(stopped);
    const Bytes after = CardBlocks(host, path);
    ASSERT_EQ(after.size(), card.size());
    EXPECT_TRUE(Outside(after) == Outside(card));
    const Bytes partition = Slice(after, kBetaFirst, kBetaBlocks);
    ExpectSoundPartition(partition, before, Restored(volume));
    EXPECT_EQ(host.Bytes("/work/new.po"), volume);
    if (partition != before && partition != Restored(volume)) {
      // A restore made again, by number, since BETA no longer opens.
      const Outcome again = RunOn(host, {name}, {"restore -p 3 new.po", "exit"});
      EXPECT_EQ(again.status, 0) << again.output;
      const Bytes mended = CardBlocks(host, path);
      EXPECT_TRUE(Slice(mended, kBetaFirst, kBetaBlocks) == Restored(volume));
      EXPECT_TRUE(Outside(mended) == Outside(card));
    }
    if (HasFailure()) return;
  }
}

// A host failure at any call of the run: said or gone past, nothing outside
// the partition written changed, and the session goes on to its end. (A
// failure while the card opens can leave BETA unopened: the restore then
// goes into ALPHA, the current volume.)
TEST(RestoreCommandTest, AHostFailureAtAnyCallIsSaidAndHarmsNothingElse) {
  const Bytes card = Card();
  const Bytes volume = testing::VolumeWithFiles(800, "NEW", 9);
  auto fresh = [&](MemoryHost& host) {
    host.AddFile("/work/card.hdv", card);
    host.AddFile("/work/new.po", volume);
  };
  const std::vector<std::string> lines = {"cd /BETA", "restore new.po", "exit -f"};
  uint64_t calls = 0;
  {
    MemoryHost host;
    fresh(host);
    const uint64_t start = host.calls();
    RunOn(host, {"card.hdv"}, lines);
    calls = host.calls() - start;
    ASSERT_GT(calls, 0u);
  }
  for (uint64_t k = 1; k <= calls; ++k) {
    SCOPED_TRACE("failed at call " + std::to_string(k) + " of " + std::to_string(calls));
    MemoryHost host;
    fresh(host);
    host.FailCall(k, EIO);
    const Outcome run = RunOn(host, {"card.hdv"}, lines);
    const Bytes after = *host.Bytes("/work/card.hdv");
    ASSERT_EQ(after.size(), card.size());
    const bool into_alpha = run.output.find("over /ALPHA") != std::string::npos;
    const uint32_t first = into_alpha ? kAlphaFirst : kBetaFirst;
    const uint32_t count = into_alpha ? kAlphaBlocks : kBetaBlocks;
    EXPECT_TRUE(Outside(after, first, count) == Outside(card, first, count))
        << run.output;
    const Bytes partition = Slice(after, first, count);
    Bytes wanted = volume;
    wanted.resize(std::size_t{count} * 512, 0);
    ExpectSoundPartition(partition, Slice(card, first, count), wanted);
    // A failure the shell could go on past is not one to say.
    if (run.output.find("Error: ") == std::string::npos) {
      EXPECT_TRUE(partition == wanted) << run.output;
    }
    if (run.output.find("holds no volume now") != std::string::npos) {
      // The partition no longer opens; restore -p puts the volume in.
      const std::string number = into_alpha ? "2" : "3";
      EXPECT_NE(run.output.find(": restore -p " + number + " FILE puts one in"),
                std::string::npos)
          << run.output;
      const Outcome again = RunOn(host, {"card.hdv"}, {"restore -p " + number + " new.po"});
      EXPECT_EQ(again.status, 0) << again.output;
      const Bytes mended = *host.Bytes("/work/card.hdv");
      EXPECT_TRUE(Slice(mended, first, count) == wanted) << again.output;
      EXPECT_TRUE(Outside(mended, first, count) == Outside(card, first, count));
    }
    if (HasFailure()) return;
  }
}

// Hostile maps at the prompt: each problem on a line of its own among the
// open lines, what could harm a neighbour read-only (a write refused, the
// image unchanged) or not opened, and the session goes on.
TEST(PartitionedOpenTest, BadMapsAreNamedAndOpenOnlyWhatIsSafe) {
  using testing::ApmSpec;
  struct Case {
    const char* what;
    std::vector<ApmSpec> entries;
    std::vector<std::pair<uint32_t, uint16_t>> volumes;  // at, blocks
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"overlapping partitions",
       {{1, 3, "Apple", "Apple_partition_map"},
        {4, 280, "A", "Apple_PRODOS"},
        {200, 280, "B", "Apple_PRODOS"}},
       {{4, 280}},
       {"partitions 2 and 3 overlap (blocks 200-283): read-only\n",
        "/V              Apple Partition Map partition 2 of 3, blocks 4-283 (read-only: "}},
      {"an entry past the end",
       {{1, 2, "Apple", "Apple_partition_map"},
        {300, 280, "Near", "Apple_PRODOS"},
        {90000, 280, "Far", "Apple_PRODOS"}},
       {{300, 280}},
       {"partition 3: starts at block 90000, past the end of the image (4000 blocks): "
        "not opened\n",
        "/V              Apple Partition Map partition 2 of 3, blocks 300-579\n"}},
      {"a count of 0 and a volume larger than its partition",
       {{1, 2, "Apple", "Apple_partition_map"},
        {300, 0, "Empty", "Apple_PRODOS"},
        {600, 280, "Small", "Apple_PRODOS"}},
       {{600, 1600}},
       {"partition 2: 0 blocks: not opened\n",
        "partition 3: its volume claims 1600 blocks, the partition holds 280: read-only\n",
        "(read-only: ",
        // stat and its JSON keep the partition's note beside its place.
        "Partition: Apple Partition Map partition 3 of 3, blocks 600-879\n  Note: partition "
        "3: its volume claims 1600 blocks, the partition holds 280: read-only\n",
        "\"partition_notes\":[\"partition 3: its volume claims 1600 blocks, the partition "
        "holds 280: read-only\"]"}},
      {"a map that claims four billion entries",
       {{1, 2, "Apple", "Apple_partition_map", 0, 0xFFFFFFFF},
        {300, 280, "A", "Apple_PRODOS", 0, 0xFFFFFFFF}},
       {{300, 280}},
       {"the map claims 4294967295 entries, 256 read: read-only\n", "(read-only: "}},
      {"nothing that opens",
       {{1, 2, "Apple", "Apple_partition_map"}, {90000, 280, "Far", "Apple_PRODOS"}},
       {},
       {"not opened\n", "Error: No ProDOS volume opened from card.hdv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SparseDevice device(4000);
    testing::PutApm(device, c.entries);
    for (const auto& [at, blocks] : c.volumes)
      device.Put(at, testing::FixtureVolume(blocks, "V").bytes());
    const Bytes card = device.Bytes(0, 4000);
    MemoryHost host;
    host.AddFile("/work/card.hdv", card);
    const Outcome run = RunOn(host, {"card.hdv"}, {"mkdir /V/NEW", "dir /V", "stat", "stat -j", "exit"});
    for (const std::string& line : c.said)
      EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    const bool writable = run.output.find("(read-only") == std::string::npos;
    if (!c.volumes.empty()) {
      EXPECT_EQ(run.output.find("Error: Disk write protected!") == std::string::npos,
                writable)
          << run.output;
    }
    if (!writable) {
      EXPECT_TRUE(*host.Bytes("/work/card.hdv") == card);
    }
    EXPECT_NE(run.output.find("Command: exit"), std::string::npos) << run.output;
  }
}

// What a command printed: from its "Command: " line to the next one.
std::string OutputOf(const std::string& output, const std::string& command) {
  const std::size_t from = output.find("Command: " + command + "\n");
  if (from == std::string::npos) return "";
  return output.substr(from, output.find("Command: ", from + 1) - from);
}

// Every layout at the prompt: each volume of the media lists, whole tree,
// as the same volume does as its own image.
TEST(PartitionedOpenTest, EveryVolumeListsAsItsOwnImageWould) {
  struct Case {
    const char* what;
    uint32_t blocks;
    std::function<void(SparseDevice&)> map;
    std::vector<std::pair<uint32_t, uint16_t>> volumes;  // at, blocks
  };
  const Case cases[] = {
      {"MicroDrive with three", 3000,
       [](SparseDevice& d) {
         testing::PutMicroDrive(d, {{256, 800}, {1056, 1000}}, {{2056, 900}});
       },
       {{256, 800}, {1056, 1000}, {2056, 900}}},
      {"FocusDrive with two", 2000,
       [](SparseDevice& d) {
         testing::PutFocusDrive(d, {{3, 800, "One"}, {803, 1000, "Two"}});
       },
       {{3, 800}, {803, 1000}}},
      {"CFFA with a short last slot", 65536 + 1600, [](SparseDevice&) {},
       {{0, 65535}, {65536, 1600}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SparseDevice device(c.blocks);
    c.map(device);
    MemoryHost host;
    std::vector<std::string> images, lines;
    for (std::size_t i = 0; i < c.volumes.size(); ++i) {
      const auto [at, blocks] = c.volumes[i];
      const std::string name = "VOL" + std::to_string(i + 1);
      const Bytes volume =
          testing::VolumeWithFiles(blocks, name, static_cast<uint8_t>(10 * i + 3));
      device.Put(at, volume);
      host.AddFile("/work/" + name + ".po", volume);
      images.push_back(name + ".po");
      lines.push_back("dir -r /" + name);
    }
    host.AddFile("/work/card.hdv", device.Bytes(0, c.blocks));
    lines.push_back("exit");
    const Outcome card = RunOn(host, {"card.hdv"}, lines);
    const Outcome alone = RunOn(host, images, lines);
    EXPECT_EQ(card.status, 0) << card.output;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      const std::string listed = OutputOf(card.output, lines[i]);
      EXPECT_NE(listed.find("INSIDE"), std::string::npos) << card.output;
      EXPECT_EQ(listed, OutputOf(alone.output, lines[i]));
    }
  }
}

// A partition that holds a DOS 3.3 disk opens as one, known by the card's
// name and its number; it lists, takes a file and checks as a DOS disk,
// and nothing outside it changes.
TEST(PartitionedOpenTest, ADos33PartitionOpensAsADosDisk) {
  SparseDevice device(256 + 800 + 280);
  testing::PutMicroDrive(device, {{256, 800}}, {{1056, 280}});
  device.Put(256, testing::VolumeWithFiles(800, "VOL1", 3));
  device.Put(1056, testing::Dos33Disk());
  MemoryHost host;
  const Bytes before = device.Bytes(0, 256 + 800 + 280);
  host.AddFile("/work/card.hdv", before);
  host.AddFile("/work/NOTE.TXT", Bytes{'H', 'I', '\n'});
  const Outcome run = RunOn(host, {"card.hdv"},
                            {"cd /CARD.2", "dir", "import -t NOTE.TXT", "check", "exit"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("/VOL1           MicroDrive partition 1 of 2, blocks 256-1055\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("/CARD.2         MicroDrive partition 2 of 2, blocks 1056-1335, "
                            "DOS 3.3 disk, volume 254\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("DISK VOLUME 254\n"), std::string::npos);
  EXPECT_EQ(run.output.find("Error"), std::string::npos) << run.output;
  const Bytes after = *host.Bytes("/work/card.hdv");
  EXPECT_EQ(Outside(after, 1056, 280), Outside(before, 1056, 280));
  EXPECT_NE(Slice(after, 1056, 280), Slice(before, 1056, 280));
  // Opened again, the file is there.
  const Outcome again = RunOn(host, {"card.hdv"}, {"dir /CARD.2", "exit"});
  EXPECT_NE(again.output.find(" T 002 NOTE.TXT\n"), std::string::npos) << again.output;
  // Alone, and under a name of its own.
  const Outcome alone = RunOn(host, {}, {"open -p 2 card.hdv AS MASTER", "dir", "exit"});
  EXPECT_NE(alone.output.find("/MASTER         MicroDrive partition 2 of 2"),
            std::string::npos)
      << alone.output;
  EXPECT_EQ(alone.output.find("/VOL1"), std::string::npos) << alone.output;
  EXPECT_NE(alone.output.find(" T 002 NOTE.TXT\n"), std::string::npos) << alone.output;
}

// A card of a ProDOS volume and a DOS 3.3 disk, and the DOS disk's
// sectors in DOS order as a partition's blocks hold them.
Bytes CardWithDos() {
  SparseDevice device(256 + 800 + 280);
  testing::PutMicroDrive(device, {{256, 800}}, {{1056, 280}});
  device.Put(256, testing::VolumeWithFiles(800, "VOL1", 3));
  device.Put(1056, testing::Dos33Disk());
  return device.Bytes(0, 256 + 800 + 280);
}

std::optional<Bytes> DosOrderOf(const Bytes& partition) {
  auto device = std::make_shared<SparseDevice>(280);
  device->Put(0, partition);
  DosOnBlocks found = MountDosOnBlocks(device, DosOpenHints{});
  if (!found.volume) return std::nullopt;
  Bytes dos_order(35 * 16 * 256);
  for (int t = 0; t < 35; ++t) {
    for (int s = 0; s < 16; ++s) {
      DosSector sector{};
      found.volume->ReadSector({static_cast<uint8_t>(t), static_cast<uint8_t>(s)}, sector);
      std::copy(sector.begin(), sector.end(), dos_order.begin() + (t * 16 + s) * 256);
    }
  }
  return dos_order;
}

// An import into a card's DOS partition, stopped at every change of the
// host: every byte outside the partition as it was, the DOS disk sound.
TEST_P(StoppedOnCardTest, AnImportIntoADosPartitionStoppedChangesNothingOutsideIt) {
  const std::string name = GetParam();
  const std::string path = "/work/" + name;
  const Bytes card = CardWithDos();
  const std::vector<std::string> lines = {"cd /CARD.2", "import -t NOTE.TXT", "exit"};
  auto host_with_card = [&](MemoryHost& host) {
    host.AddFile(path, Encoded(name, card));
    host.AddFile("/work/NOTE.TXT", Bytes(3000, 'x'));
  };
  uint64_t total = 0;
  {
    MemoryHost host;
    host_with_card(host);
    const uint64_t start = host.changes();
    const Outcome run = RunOn(host, {name}, lines);
    ASSERT_EQ(run.status, 0) << run.output;
    total = host.changes() - start;
    const Outcome listed = RunOn(host, {name}, {"dir /CARD.2", "exit"});
    EXPECT_NE(listed.output.find(" NOTE.TXT\n"), std::string::npos) << listed.output;
  }
  ASSERT_GT(total, 0u);
  for (uint64_t k = 1; k <= total; ++k) {
    SCOPED_TRACE("stopped at change " + std::to_string(k) + " of " +
                 std::to_string(total));
    MemoryHost host;
    host_with_card(host);
    host.StopAtChange(k);
    EXPECT_THROW(RunOn(host, {name}, lines), MemoryHost::Stopped);
    host.Resume();
    const Bytes after = CardBlocks(host, path);
    ASSERT_EQ(after.size(), card.size());
    EXPECT_TRUE(Outside(after, 1056, 280) == Outside(card, 1056, 280));
    const std::optional<Bytes> dos = DosOrderOf(Slice(after, 1056, 280));
    ASSERT_TRUE(dos.has_value());
    EXPECT_EQ(testing::SoundnessProblem(*dos, 16), "");
    if (HasFailure()) return;
  }
}

// A copy between two partitions of one card, stopped at every change of
// the host: every byte outside BETA as it was, BETA no worse than leaked
// blocks, and the file whole in it once the copy ended.
TEST_P(StoppedOnCardTest, ACopyBetweenPartitionsStoppedChangesNothingOutsideIt) {
  const std::string name = GetParam();
  const std::string path = "/work/" + name;
  const Bytes card = Card();
  const std::vector<std::string> lines = {"copy -r /ALPHA/SUB /BETA/COPIED", "exit"};
  uint64_t total = 0;
  {
    MemoryHost host;
    host.AddFile(path, Encoded(name, card));
    const uint64_t start = host.changes();
    const Outcome run = RunOn(host, {name}, lines);
    ASSERT_EQ(run.status, 0) << run.output;
    total = host.changes() - start;
    const Outcome listed = RunOn(host, {name}, {"dir /BETA/COPIED", "exit"});
    EXPECT_NE(listed.output.find("INSIDE"), std::string::npos) << listed.output;
  }
  ASSERT_GT(total, 0u);
  for (uint64_t k = 1; k <= total; ++k) {
    SCOPED_TRACE("stopped at change " + std::to_string(k) + " of " +
                 std::to_string(total));
    MemoryHost host;
    host.AddFile(path, Encoded(name, card));
    host.StopAtChange(k);
    EXPECT_THROW(RunOn(host, {name}, lines), MemoryHost::Stopped);
    host.Resume();
    const Bytes after = CardBlocks(host, path);
    ASSERT_EQ(after.size(), card.size());
    EXPECT_TRUE(Outside(after) == Outside(card));
    testing::ExpectNoWorseThanLeaks(Slice(after, kBetaFirst, kBetaBlocks), "BETA");
    if (HasFailure()) return;
  }
}

// A raw image is written in place, a compressed one whole at the end.
INSTANTIATE_TEST_SUITE_P(InPlaceAndHeld, StoppedOnCardTest,
                         ::testing::Values("card.hdv", "card.hdv.gz"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n) {
                             if (c == '.') c = '_';
                           }
                           return n;
                         });

}  // namespace
}  // namespace prodos
