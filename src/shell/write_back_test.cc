// When a command's changes reach the host, and that a stop anywhere, a full
// host disk or another program's write loses nothing: copies and moves
// between images of every kind the shell holds in memory, stopped at every
// write, rename and removal of every file of the folder.
#include <errno.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "device/image_open.h"
#include "formats/image_encode.h"
#include "host/memory_host.h"
#include "test_support.h"
#include "volume/fork.h"
#include "volume/volume_scan.h"
#include "volume/walk.h"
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

// The source volume: a tree file and a directory of three files.
FixtureVolume SourceVolume(uint16_t blocks) {
  FixtureVolume v(blocks, "SRC");
  v.AddFile(FixtureVolume::kRoot, "MY.FILE", 6, Pattern(40000, 7));
  const uint16_t dir = v.AddSubdir(FixtureVolume::kRoot, "DIR");
  for (int i = 0; i < 3; ++i)
    v.AddFile(dir, "F" + std::to_string(i), 4, Pattern(700 + 900 * i, 20 + i));
  return v;
}

// The blocks of the image at `path` as the shell reads them, with how many
// of them did not decode; empty when it does not open.
struct Read {
  bool opened = false;
  Bytes blocks;
  std::size_t unreadable = 0;
};
Read ReadImage(MemoryHost& host, const std::string& path) {
  Read read;
  if (!host.Exists(path)) return read;
  OpenedImage image = OpenImage(host, path, true);
  if (image.status != OpenedImage::Status::kOpened) return read;
  read.opened = true;
  read.unreadable = image.unreadable.size();
  read.blocks.resize(std::size_t{image.device->block_count()} * 512);
  for (uint32_t b = 0; b < image.device->block_count(); ++b)
    image.device->Read(b, 1, read.blocks.data() + std::size_t{b} * 512);
  return read;
}

// Every file below the directory, by path, with its bytes.
void FilesBelow(const Volume& volume, uint16_t directory, const std::string& path,
                std::map<std::string, Bytes>& files, int depth = 0) {
  if (depth > 8) return;
  ForEachEntry(volume, directory, [&](const EntryRef& ref) {
    const std::string name = path + "/" + ref.entry.name();
    if (IsDirectoryEntry(ref.entry)) {
      FilesBelow(volume, ref.entry.key_pointer(), name, files, depth + 1);
    } else if (IsFileEntry(ref.entry)) {
      files[name] = ReadForkBytes(volume, ReadFileForks(volume, ref.entry).data);
    }
    return false;
  });
}

std::map<std::string, Bytes> FilesOf(const Bytes& blocks) {
  std::map<std::string, Bytes> files;
  testing::TestVolume volume = testing::AttachMemory(blocks, true);
  if (volume.is_open()) FilesBelow(volume, kRootBlock, "", files);
  return files;
}

struct Transfer {
  const char* source;  // image names in /work
  const char* target;
  const char* command;
  const char* moved;  // the path below the source's root that goes
};

class StoppedTransferTest : public ::testing::TestWithParam<Transfer> {};

// At every stop: each image opens, every sector that decoded decodes, no
// block is claimed twice, no count falls below its entries, and every file
// of the source is whole in one image at least.
TEST_P(StoppedTransferTest, AtEveryStopEveryFileIsWholeSomewhere) {
  const Transfer& t = GetParam();
  // DiskCopy 4.2 holds 3.5-inch disks only.
  auto blocks_for = [](const std::string& name) -> uint16_t {
    return name.ends_with(".dc42") ? 1600 : 280;
  };
  const FixtureVolume source = SourceVolume(blocks_for(t.source));
  const Bytes target_blocks = FixtureVolume(blocks_for(t.target), "DST").bytes();
  const std::map<std::string, Bytes> files = FilesOf(source.bytes());
  const std::string src = std::string("/work/") + t.source;
  const std::string dst = std::string("/work/") + t.target;
  const bool move = std::string(t.command).starts_with("move");
  auto fresh = [&](MemoryHost& host) {
    host.AddFile(src, Encoded(src, source.bytes()));
    host.AddFile(dst, Encoded(dst, target_blocks));
  };
  uint64_t total = 0;
  {
    MemoryHost host;
    fresh(host);
    const uint64_t before = host.changes();
    ASSERT_FALSE(RunStopped(host, {t.source, t.target}, t.command));
    total = host.changes() - before;
    const auto after = FilesOf(ReadImage(host, src).blocks);
    const auto copied = FilesOf(ReadImage(host, dst).blocks);
    for (const auto& [path, bytes] : files) {
      if (!path.starts_with(std::string("/") + t.moved)) continue;
      EXPECT_EQ(after.count(path), move ? 0u : 1u) << path;
      ASSERT_EQ(copied.count(path), 1u) << path;
      EXPECT_EQ(copied.at(path), bytes) << path;
    }
  }
  ASSERT_GT(total, 1u);
  for (uint64_t k = 1; k <= total; ++k) {
    SCOPED_TRACE("stopped at change " + std::to_string(k) + " of " +
                 std::to_string(total));
    MemoryHost host;
    fresh(host);
    host.StopAtChange(k);
    ASSERT_TRUE(RunStopped(host, {t.source, t.target}, t.command));
    host.Resume();
    const Read from = ReadImage(host, src);
    const Read to = ReadImage(host, dst);
    ASSERT_TRUE(from.opened);
    ASSERT_TRUE(to.opened);
    EXPECT_EQ(from.unreadable + to.unreadable, 0u);
    testing::ExpectNoWorseThanLeaks(from.blocks, "the source");
    testing::ExpectNoWorseThanLeaks(to.blocks, "the target");
    const auto left = FilesOf(from.blocks);
    const auto there = FilesOf(to.blocks);
    for (const auto& [path, bytes] : files) {
      const bool in_source = left.count(path) && left.at(path) == bytes;
      const bool in_target = there.count(path) && there.at(path) == bytes;
      EXPECT_TRUE(in_source || in_target) << path;
    }
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    IntoAndOutOf, StoppedTransferTest,
    ::testing::Values(Transfer{"s.po", "d.po.gz", "move /SRC/MY.FILE /DST", "MY.FILE"},
                      Transfer{"s.po", "d.po.gz", "move -r /SRC/DIR /DST", "DIR"},
                      Transfer{"s.po", "d.dc42", "move /SRC/MY.FILE /DST", "MY.FILE"},
                      Transfer{"s.po", "d.sdk", "move -r /SRC/DIR /DST", "DIR"},
                      Transfer{"s.po", "d.woz", "move /SRC/MY.FILE /DST", "MY.FILE"},
                      Transfer{"s.po", "d.woz", "copy -r /SRC/DIR /DST", "DIR"},
                      Transfer{"s.po", "d.nib", "move -r /SRC/DIR /DST", "DIR"},
                      Transfer{"s.po.gz", "d.po", "move /SRC/MY.FILE /DST", "MY.FILE"},
                      Transfer{"s.po.gz", "d.po", "move -r /SRC/DIR /DST", "DIR"}),
    [](const auto& info) {
      std::string name = std::string(info.param.command).substr(0, 4) + "_" +
                         info.param.moved + "_" + info.param.source + "_" +
                         info.param.target;
      for (char& c : name) {
        if (c == '.' || c == '/') c = '_';
      }
      return name;
    });

// A script's run, with the transcript and the status.
struct Outcome {
  int status;
  std::string output;
};
Outcome RunOn(MemoryHost& host, const std::vector<std::string>& images,
              const std::vector<std::string>& lines, char answer = 'y') {
  TestScreen screen;
  screen.set_asks_questions(false);  // as a script's run
  if (answer != 0) screen.SetAnswer(answer);
  auto result = testing::RunShell(screen, lines, images, testing::FixedClock, host);
  return {result.status, result.output};
}

TEST(WriteBackTest, EachCommandsChangesAreOnTheHostWhenItEnds) {
  MemoryHost host;
  host.AddFile("/work/d.po.gz", Encoded("d.po.gz", FixtureVolume(280, "DST").bytes()));
  const Bytes before = *host.Bytes("/work/d.po.gz");
  // A stop right after the command: what it did is there all the same.
  TestScreen screen;
  screen.QueueLine("mkdir NEW");
  screen.QueueLine("stat");
  Shell shell(screen, host, testing::FixedClock);
  bool stopped = false;
  uint64_t at_mkdir = 0;
  screen.SetLineHook([&](const std::string& line) {
    if (line == "stat") {
      at_mkdir = host.changes();
      host.StopAtChange(1);
    }
  });
  try {
    shell.RunInterpreter({"d.po.gz"});
  } catch (const MemoryHost::Stopped&) {
    stopped = true;
  }
  host.Resume();
  EXPECT_GT(at_mkdir, 0u);
  EXPECT_FALSE(stopped);  // stat writes nothing; the exit's close has nothing to write
  EXPECT_NE(*host.Bytes("/work/d.po.gz"), before);
  const auto files = FilesOf(ReadImage(host, "/work/d.po.gz").blocks);
  testing::TestVolume volume =
      testing::AttachMemory(ReadImage(host, "/work/d.po.gz").blocks, true);
  EXPECT_EQ(testing::EntryIn(volume, "NEW").entry.storage_type(), kSubdirEntry);
  // No temporary is left beside it.
  EXPECT_EQ(host.Files(), std::vector<std::string>{"/work/d.po.gz"});
}

TEST(WriteBackTest, AFullHostDiskKeepsTheChangesAndTheSource) {
  MemoryHost host;
  host.AddFile("/work/s.po", SourceVolume(280).bytes());
  host.AddFile("/work/d.po.gz", Encoded("d.po.gz", FixtureVolume(280, "DST").bytes()));
  const Bytes source = *host.Bytes("/work/s.po");
  const Bytes target = *host.Bytes("/work/d.po.gz");
  host.LimitSpace(0);
  const Outcome run = RunOn(host, {"s.po", "d.po.gz"},
                            {"move /SRC/MY.FILE /DST", "dir /DST", "volumes", "close DST",
                             "close -f DST", "dir /SRC"});
  EXPECT_NE(run.output.find("Error: d.po.gz: No space left on device: nothing was moved: "
                            "the copies are kept in this session, the sources where they "
                            "were"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Error: d.po.gz: No space left on device: the changes are "
                            "kept in this session; free room, or convert the volume "
                            "elsewhere"),
            std::string::npos)
      << run.output;
  // The session still has the copy, and the source kept its file.
  const std::size_t listing = run.output.find("dir /DST");
  ASSERT_NE(listing, std::string::npos);
  EXPECT_NE(run.output.find("MY.FILE", listing), std::string::npos);
  EXPECT_EQ(run.output.find("Moved"), std::string::npos);
  EXPECT_NE(run.output.find("Error: d.po.gz: its changes are not written: free room and "
                            "try again, or close -f to let them go"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("d.po.gz closed; its changes were not written."),
            std::string::npos);
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(*host.Bytes("/work/d.po.gz"), target);
  EXPECT_EQ(FilesOf(*host.Bytes("/work/s.po")), FilesOf(source));
  for (const std::string& file : host.Files())
    EXPECT_EQ(file.find(".tmp"), std::string::npos) << file;
}

TEST(WriteBackTest, AScriptThatEndsWithChangesUnwrittenSaysSo) {
  MemoryHost host;
  host.AddFile("/work/d.po.gz", Encoded("d.po.gz", FixtureVolume(280, "DST").bytes()));
  host.LimitSpace(100);
  // exit refuses, and the end of the script lets the changes go with a line.
  const Outcome run = RunOn(host, {"d.po.gz"}, {"mkdir NEW", "exit", "quit now"});
  EXPECT_NE(run.output.find("Error: d.po.gz: its changes are not written"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Error: Usage: exit [-f]"), std::string::npos);
  EXPECT_NE(
      run.output.find("Error: d.po.gz: not written: the changes of this session are "
                      "lost"),
      std::string::npos)
      << run.output;
  EXPECT_EQ(run.status, 4);
}

TEST(WriteBackTest, AnImageAnotherProgramWroteIsNotWrittenOver) {
  struct Case {
    const char* image;
    bool blocks_changed;  // the other program changed blocks the shell keeps
    bool refused;
  };
  const Case cases[] = {
      {"disk.po", true, true},
      {"disk.po", false, false},  // the file touched, nothing the shell holds changed
      {"disk.po.gz", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.image) + (c.blocks_changed ? " changed" : " touched"));
    MemoryHost host;
    const std::string path = std::string("/work/") + c.image;
    FixtureVolume v(280, "DISK");
    host.AddFile(path, Encoded(path, v.bytes()));
    // What the other program writes: ten files of its own, or the same
    // bytes again.
    FixtureVolume other = v;
    for (int i = 0; i < 10; ++i)
      other.AddFile(FixtureVolume::kRoot, "THEIRS" + std::to_string(i), 4, Pattern(600));
    Bytes theirs = Encoded(path, other.bytes());
    TestScreen screen;
    screen.QueueLine("mkdir MINE");
    screen.QueueLine("mkdir MORE");
    screen.SetLineHook([&](const std::string& line) {
      if (line != "mkdir MORE") return;
      if (!c.blocks_changed) theirs = *host.Bytes(path);  // the same bytes again
      auto file = host.Open(path, HostSystem::Access::kReadWrite);
      file->Truncate(0);
      file->WriteAt(0, theirs.data(), theirs.size());
    });
    Shell shell(screen, host, testing::FixedClock);
    shell.RunInterpreter({c.image});
    const std::string output = screen.Transcript();
    const std::string refusal = "Error: " + std::string(c.image) +
                                " was changed by another program since it was opened: "
                                "close it and open it again";
    EXPECT_EQ(output.find(refusal) != std::string::npos, c.refused) << output;
    if (c.refused) {
      // Nothing of the shell's second command, and all of theirs.
      EXPECT_EQ(*host.Bytes(path), theirs);
    } else {
      testing::TestVolume volume = testing::AttachMemory(*host.Bytes(path), true);
      testing::EntryIn(volume, "MINE");
      testing::EntryIn(volume, "MORE");
    }
  }
}

TEST(WriteBackTest, TemporariesAnInterruptedRunLeftAreNamedAndThenRemoved) {
  MemoryHost host;
  host.AddFile("/work/d.po.gz", Encoded("d.po.gz", FixtureVolume(280, "DST").bytes()));
  host.AddFile("/work/.d.po.gz.3.tmp", {1, 2, 3});
  host.AddFile("/work/.d.po.gz.part", {4});
  host.AddFile("/work/.other.po.1.tmp", {5});  // another image's: not ours to touch
  host.AddFile("/work/.d.po.gz.x.tmp", {6});   // not a name this program makes
  const Outcome read = RunOn(host, {}, {"open -r d.po.gz", "stat"});
  EXPECT_NE(
      read.output.find(".d.po.gz.3.tmp was left by an interrupted run: it goes when "
                       "the image is next written"),
      std::string::npos)
      << read.output;
  EXPECT_NE(read.output.find(".d.po.gz.part was left by an interrupted run"),
            std::string::npos);
  EXPECT_TRUE(host.Exists("/work/.d.po.gz.3.tmp"));  // a read-only open removes nothing
  RunOn(host, {"d.po.gz"}, {"mkdir NEW"});
  EXPECT_FALSE(host.Exists("/work/.d.po.gz.3.tmp"));
  EXPECT_FALSE(host.Exists("/work/.d.po.gz.part"));
  EXPECT_TRUE(host.Exists("/work/.other.po.1.tmp"));
  EXPECT_TRUE(host.Exists("/work/.d.po.gz.x.tmp"));
}

}  // namespace
}  // namespace prodos
