// What tests of writes check on the volume a write (or a stop in the
// middle of one) left.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/image_open.h"
#include "fixture.h"
#include "host/memory_host.h"
#include "host/test_screen.h"
#include "test_support.h"
#include "write/file_system.h"
#include "volume/fork.h"
#include "volume/volume.h"
#include "volume/volume_scan.h"
#include "volume/walk.h"

namespace prodos::testing {

// Every file of the tree below `directory` reads back whole.
inline void ExpectEveryFileReadable(const Volume& volume, uint16_t directory,
                                    int depth = 0) {
  ASSERT_LT(depth, 16);
  ForEachEntry(volume, directory, [&](const EntryRef& ref) {
    if (IsDirectoryEntry(ref.entry)) {
      ExpectEveryFileReadable(volume, ref.entry.key_pointer(), depth + 1);
    } else if (IsFileEntry(ref.entry)) {
      const FileForks forks = ReadFileForks(volume, ref.entry);
      EXPECT_EQ(ReadForkBytes(volume, forks.data).size(), forks.data.eof)
          << ref.entry.name();
      if (forks.resource) ReadForkBytes(volume, *forks.resource);
    }
    return false;
  });
}

// What a stopped write may leave: nothing claimed twice or in use but
// marked free (an independent checker says so) but, after a move, one file
// under two names; the scan's notes no more than a file_count one above the
// active entries (never below), a grown subdirectory's size a block behind
// its chain, the two names, or a renamed directory's header a step behind. check fix then
// leaves no problem and every file readable (the blocks nothing names still marked used,
// a notice), and a second one told to free those (check fix -u) no leaked block either.
inline void ExpectNoWorseThanLeaks(const std::vector<uint8_t>& image,
                                   const std::string& when) {
  SCOPED_TRACE(when);
  int two_names = 0;
  for (const std::string& line : OwnershipProblems(image)) {
    if (line.ends_with(" are one file")) {
      ++two_names;
    } else {
      ADD_FAILURE() << line;
    }
  }
  EXPECT_LE(two_names, 1);
  TestVolume volume = AttachMemory(image);
  VolumeScan scan = ScanVolume(volume, true);
  EXPECT_LE(scan.problems(), 2u);
  for (const ScanNote& note : scan.notes) {
    switch (note.kind) {
      case NoteKind::kUnnamedBlocks:  // the leaks, which are marked used
        EXPECT_FALSE(scan.unnamed.empty());
        break;
      case NoteKind::kFileCount:  // found is the count, expected the active entries
        EXPECT_EQ(note.found, note.expected + 1) << note.path;
        break;
      case NoteKind::kDirectorySize:
        EXPECT_EQ(note.found + 1, note.expected) << note.path;
        EXPECT_EQ(note.eof, note.found * 512) << note.path;
        break;
      case NoteKind::kTwoNames:
        EXPECT_EQ(two_names, 1) << note.path;
        break;
      case NoteKind::kHeaderName:  // a directory renamed in place: its header not yet
        break;
      default:
        ADD_FAILURE() << "note " << static_cast<int>(note.kind) << " at " << note.path;
    }
  }
  const uint32_t leaked = scan.leaked_blocks;
  EXPECT_EQ(volume.writer().RepairVolume(scan, 0).freed, 0u);
  VolumeScan repaired = ScanVolume(volume, true);
  for (const ScanNote& note : repaired.notes)
    EXPECT_EQ(note.kind, NoteKind::kUnnamedBlocks) << note.path;
  EXPECT_TRUE(repaired.lost.empty());
  EXPECT_LE(repaired.unnamed.size(), leaked);
  ExpectEveryFileReadable(volume, kRootBlock);
  volume.writer().RepairVolume(repaired, 0, repaired.unnamed);
  const VolumeScan freed = ScanVolume(volume, true);
  EXPECT_EQ(freed.leaked_blocks, 0u);
  EXPECT_TRUE(freed.notes.empty());
}

// The blocks of the image at `path` on `host`, as the shell opens it;
// none when it does not open.
inline std::vector<uint8_t> ImageBlocksOn(MemoryHost& host, const std::string& path) {
  OpenedImage image = OpenImage(host, path, true);
  std::vector<uint8_t> blocks;
  if (image.status != OpenedImage::Status::kOpened) return blocks;
  blocks.resize(std::size_t{image.device->block_count()} * 512);
  image.device->Read(0, image.device->block_count(), blocks.data());
  return blocks;
}

// Runs the shell over the host's /work with `images`, `line` the one
// command, questions answered yes; true when a stop of the host ended it,
// as a kill would.
inline bool RunStopped(MemoryHost& host, const std::vector<std::string>& images,
                       const std::string& line) {
  TestScreen screen;
  screen.SetAnswer('y');
  try {
    RunShell(screen, {line, "exit"}, images, FixedClock, host);
  } catch (const MemoryHost::Stopped&) {
    return true;
  }
  return false;
}

}  // namespace prodos::testing
