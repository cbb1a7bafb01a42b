#include "exercise.h"

#include <filesystem>

#include "fixture.h"
#include "host/stop.h"
#include "host/test_screen.h"
#include "shell/interpreter.h"
#include "transfer/export.h"
#include "volume/navigation.h"
#include "volume/volume.h"
#include "volume/walk.h"

namespace prodos::testing {
namespace {

constexpr uint64_t kExportBudget = 32ull << 20;  // bytes the exports may write in one run

struct RootEntry {
  std::string name;
  uint8_t kind;
  uint32_t eof;
};

// The root's entries, read with the project's own walk; a stop ends the list.
// `volume_name` gets the volume's name.
std::vector<RootEntry> RootEntries(const std::string& path,
                                   std::string* volume_name = nullptr) {
  std::vector<RootEntry> entries;
  try {
    const OpenOutcome opened = OpenVolume(PosixHost(), path);
    if (opened.result != OpenResult::kOpened) return entries;
    const Volume& volume = *opened.volume;
    if (volume_name != nullptr) *volume_name = volume.volume_header().name();
    ForEachEntry(volume, kRootBlock, [&](const EntryRef& ref) {
      if (entries.size() < 64)
        entries.push_back({ref.entry.name(), ref.entry.storage_type(), ref.entry.eof()});
      return false;
    });
  } catch (const VolumeError&) {
  } catch (const HostError&) {
  }
  return entries;
}

}  // namespace

ExerciseResult ExerciseImage(const std::vector<uint8_t>& image, const std::string& folder,
                             const std::string& image_name) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  for (const auto& item : fs::directory_iterator(folder, ignored))
    fs::remove_all(item, ignored);
  const std::string path = folder + "/" + image_name;
  WriteFileBytes(path, image);
  WriteFileBytes(folder + "/small.txt", Pattern(700, 7));

  std::vector<std::string> lines = {"stat",   "dir",       "dir -l",   "dir -r",
                                    "dir -d", "dir -r -j", "check -j", "stat -j"};
  uint64_t exported = 0;
  for (const auto& entry : RootEntries(path)) {
    if (entry.kind == kSubdirEntry) {
      lines.insert(lines.end(), {"cd " + entry.name, "dir", "cd ..", "cd /"});
    } else if (exported + entry.eof <= kExportBudget) {
      // A crafted image can claim many huge files; the run keeps to a
      // budget so that it measures the program, not the disk.
      exported += entry.eof;
      lines.push_back("export " + entry.name + " out/" + std::to_string(lines.size()));
    }
  }
  if (exported * 2 <= kExportBudget) lines.push_back("exportdir");
  lines.insert(lines.end(), {"import", folder + "/small.txt", "stat", "dir"});
  for (const auto& entry : RootEntries(path)) {
    if (entry.kind == kFreeSlot) continue;
    lines.push_back("undelete " + entry.name);  // a name that is there: refused
    break;
  }
  // A copy of all of it into a small volume of its own: room checked first.
  std::string name;
  RootEntries(path, &name);
  lines.insert(lines.end(), {"newvol copy.po 280 COPYVOL", "volumes",
                             "copy -r /" + name + "/* /COPYVOL", "dir -r",
                             "close COPYVOL", "copy -r * /NOWHERE", "exit"});

  TestScreen screen;
  for (const auto& line : lines) screen.QueueLine(line);
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  int status;
  try {
    Shell shell(screen, PosixHost(), [] { return kFixtureDate; });
    status = shell.RunInterpreter({image_name});
  } catch (const ProgramStop& stop) {
    status = stop.status;
  }
  fs::current_path(previous);
  return {status, screen.Transcript(), ReadFileBytes(path)};
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> DamagedFixtures() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  auto add = [&](const std::string& name, FixtureVolume v, std::size_t keep_blocks = 64) {
    std::vector<uint8_t> bytes = v.bytes();
    if (bytes.size() > keep_blocks * 512) bytes.resize(keep_blocks * 512);
    out.emplace_back(name, bytes);
  };
  auto base = [] {
    FixtureVolume v(280, "BASE");
    uint16_t sub = v.AddSubdir(FixtureVolume::kRoot, "SUB");
    v.AddFile(sub, "INNER", 4, Pattern(40));
    v.AddFile(FixtureVolume::kRoot, "SEED", 4, Pattern(100));
    v.AddFile(FixtureVolume::kRoot, "SAP", 6, Pattern(1500));
    FileOptions sparse;
    sparse.holes = {0, 2};
    v.AddFile(FixtureVolume::kRoot, "HOLES", 6, Pattern(2048), sparse);
    return v;
  };
  add("sound", base());
  {
    auto v = base();
    *v.At(2, 4 + 31) = 0;
    add("entry-length-zero", v);
  }
  {
    auto v = base();
    *v.At(2, 4 + 31) = 200;
    add("entry-length-200", v);
  }
  {
    auto v = base();
    v.SetWord(2, 4 + 33, 65535);
    add("file-count-65535", v);
  }
  {
    auto v = base();
    v.SetWord(2, 4 + 33, 40);
    v.SetWord(2, 2, 2);
    add("chain-loops", v);
  }
  {
    auto v = base();
    v.SetWord(2, 4 + 33, 40);
    v.SetWord(2, 2, 9999);
    add("chain-leaves-volume", v);
  }
  {
    auto v = base();
    v.SetWord(2, 4 + 37, 0);
    add("total-blocks-zero", v);
  }
  {
    auto v = base();
    v.SetWord(2, 4 + 35, 60000);
    add("bitmap-beyond-image", v);
  }
  {
    auto v = base();
    v.SetWord(2, 4 + 37, 65535);
    add("total-blocks-65535", v);
  }
  {
    FixtureVolume v(280, "LOOP");
    uint16_t a = v.AddSubdir(FixtureVolume::kRoot, "A");
    uint16_t b = v.AddSubdir(a, "B");
    v.SetWord(a, 4 + 35, b);
    v.SetWord(b, 4 + 35, a);
    add("parent-loop", v);
  }
  {
    FixtureVolume v(280, "KEYS");
    DirEntry entry = v.AddFile(FixtureVolume::kRoot, "BIGEOF", 6, Pattern(600));
    v.AddSubdir(FixtureVolume::kRoot, "NOWHERE");
    // The sapling now claims 16 MB, the subdirectory a key block beyond the volume.
    BlockBuffer root = v.Block(2);
    for (std::size_t pos = 4 + 39; pos + 39 <= 511; pos += 39) {
      DirEntry e = DirEntry::At(root, pos);
      if (e.name() == "BIGEOF") e.set_eof(0xFFFFFF);
      if (e.name() == "NOWHERE") PutWord(e.bytes, 17, 60000);
      e.StoreAt(root, pos);
    }
    v.SetBlock(2, root);
    (void)entry;
    add("bad-pointers", v);
  }
  {
    FixtureVolume v(280, "NAMES");
    DirEntry odd;
    odd.set_storage_and_length(kSeedling, 0);
    odd.set_name(std::string("../\x01/\\ x"));
    PutWord(odd.bytes, 17, v.Allocate());
    odd.set_eof(10);
    v.AddRawEntry(FixtureVolume::kRoot, odd, true);
    DirEntry empty;
    empty.set_storage_and_length(kSapling, 0);
    PutWord(empty.bytes, 17, 3);
    empty.set_eof(70000);
    v.AddRawEntry(FixtureVolume::kRoot, empty, true);
    add("odd-names", v);
  }
  {
    FixtureVolume v(280, "FULL");
    for (uint16_t b = 7; b < 280; ++b) v.SetFree(b, false);
    add("no-free-block", v);
  }
  {
    FixtureVolume v(280, "STRAY");
    *v.At(6, 0) = 0xFF;  // the bitmap marks blocks 0 to 7 free
    add("system-blocks-free", v);
  }
  add("blank", FixtureVolume(280, "BLANK"));
  std::vector<uint8_t> short_image = FixtureVolume(280, "SHORT").bytes();
  short_image.resize(1535);
  out.emplace_back("shorter-than-block-2", short_image);
  std::vector<uint8_t> no_bitmap = FixtureVolume(280, "NOBITMAP").bytes();
  no_bitmap.resize(6 * 512 + 100);
  out.emplace_back("shorter-than-bitmap", no_bitmap);
  std::vector<uint8_t> two_mg = {'2', 'I', 'M', 'G'};
  two_mg.resize(64 + 3 * 512);
  two_mg[12] = 1;
  two_mg[24] = 64;
  two_mg[29] = 6;  // 1536 bytes of data
  out.emplace_back("2mg-tiny", two_mg);
  return out;
}

}  // namespace prodos::testing
