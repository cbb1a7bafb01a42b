#include "fixture.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

#include "write/format_volume.h"

namespace prodos::testing {

FixtureVolume::FixtureVolume(uint16_t total_blocks, const std::string& name)
    : image_(static_cast<std::size_t>(total_blocks) * 512), total_blocks_(total_blocks) {
  FormatBlankVolume(total_blocks, name, kFixtureDate,
                    [&](uint16_t block, const BlockBuffer& b) { SetBlock(block, b); });
}

BlockBuffer FixtureVolume::Block(uint16_t block) const {
  BlockBuffer b;
  std::copy_n(image_.begin() + block * 512, 512, b.begin());
  return b;
}

void FixtureVolume::SetBlock(uint16_t block, const BlockBuffer& data) {
  std::copy(data.begin(), data.end(), image_.begin() + block * 512);
}

void FixtureVolume::SetWord(uint16_t block, std::size_t offset, uint16_t value) {
  At(block, offset)[0] = value & 0xFF;
  At(block, offset)[1] = value >> 8;
}

bool FixtureVolume::IsFree(uint16_t block) const {
  uint16_t bitmap = GetWord(std::span(image_).subspan(2 * 512 + 4), 35);
  std::size_t at = (bitmap + block / 4096) * 512u + (block % 4096) / 8;
  return (image_[at] & (0x80 >> (block % 8))) != 0;
}

void FixtureVolume::SetFree(uint16_t block, bool free) {
  uint16_t bitmap = GetWord(std::span(image_).subspan(2 * 512 + 4), 35);
  std::size_t at = (bitmap + block / 4096) * 512u + (block % 4096) / 8;
  uint8_t mask = static_cast<uint8_t>(0x80 >> (block % 8));
  if (free) {
    image_[at] |= mask;
  } else {
    image_[at] &= static_cast<uint8_t>(~mask);
  }
}

uint16_t FixtureVolume::Allocate() {
  for (uint32_t b = 0; b < total_blocks_; ++b) {
    if (IsFree(static_cast<uint16_t>(b))) {
      SetFree(static_cast<uint16_t>(b), false);
      std::fill_n(image_.begin() + b * 512, 512, 0);
      return static_cast<uint16_t>(b);
    }
  }
  throw std::runtime_error("fixture volume full");
}

std::pair<uint16_t, std::size_t> FixtureVolume::FreeSlot(uint16_t dir) {
  uint16_t block = dir;
  for (;;) {
    for (std::size_t pos = kFirstSlot; pos + kEntrySize <= kSlotLimit;
         pos += kEntrySize) {
      if (*At(block, pos) == 0) return {block, pos};  // deleted entries keep their slot
    }
    uint16_t next = GetWord(std::span(image_).subspan(block * 512u), 2);
    if (next == 0) {
      next = Allocate();
      SetWord(block, 2, next);
      SetWord(next, 0, block);
      // A grown subdirectory is one block longer in its parent's entry too.
      DirEntry header = DirEntry::At(Block(dir), kFirstSlot);
      if (header.storage_type() == kSubdirHeader) {
        uint16_t parent = header.parent_pointer();
        std::size_t pos = kFirstSlot + (header.parent_entry_number() - 1) * kEntrySize;
        BlockBuffer pb = Block(parent);
        DirEntry entry = DirEntry::At(pb, pos);
        entry.set_blocks_used(static_cast<uint16_t>(entry.blocks_used() + 1));
        entry.set_eof(entry.eof() + 512);
        entry.StoreAt(pb, pos);
        SetBlock(parent, pb);
      }
    }
    block = next;
  }
}

void FixtureVolume::RaiseFileCount(uint16_t dir, int by) {
  uint16_t count = GetWord(std::span(image_).subspan(dir * 512u + 4), 33);
  SetWord(dir, 4 + 33, static_cast<uint16_t>(count + by));
}

void FixtureVolume::AddRawEntry(uint16_t dir, const DirEntry& entry, bool counted) {
  auto [block, pos] = FreeSlot(dir);
  BlockBuffer b = Block(block);
  entry.StoreAt(b, pos);
  SetBlock(block, b);
  if (counted) RaiseFileCount(dir, 1);
  last_block_ = block;
  last_position_ = pos;
}

void FixtureVolume::AddDeleted(uint16_t dir, const std::string& name) {
  DirEntry entry;
  entry.set_name(name);
  entry.set_storage_and_length(kFreeSlot, static_cast<uint8_t>(name.size()));
  AddRawEntry(dir, entry, false);
}

FixtureVolume::BuiltFork FixtureVolume::BuildFork(const std::vector<uint8_t>& data,
                                                  const FileOptions& options) {
  const uint32_t size = static_cast<uint32_t>(data.size());
  const uint32_t blocks = (size + 511) / 512;
  auto data_block = [&](uint32_t k) {
    uint16_t b = Allocate();
    std::size_t n = std::min<std::size_t>(512, size - k * 512);
    std::copy_n(data.begin() + k * 512, n, image_.begin() + b * 512);
    return b;
  };
  BuiltFork fork;
  fork.key = Allocate();
  fork.used = 1;
  if (size <= 512 && options.holes.empty()) {
    fork.storage = kSeedling;
    std::copy(data.begin(), data.end(), image_.begin() + fork.key * 512);
  } else if (size <= 131072) {
    fork.storage = kSapling;
    BlockBuffer index{};
    for (uint32_t k = 0; k < blocks; ++k) {
      if (options.holes.count(k)) continue;
      SetIndexPointer(index, k, data_block(k));
      ++fork.used;
    }
    SetBlock(fork.key, index);
  } else {
    fork.storage = kTree;
    BlockBuffer master{};
    for (uint32_t i = 0; i * 256 < blocks; ++i) {
      if (options.master_holes.count(i)) continue;
      uint16_t index_block = Allocate();
      ++fork.used;
      BlockBuffer index{};
      for (uint32_t k = i * 256; k < std::min(blocks, i * 256 + 256); ++k) {
        if (options.holes.count(k)) continue;
        SetIndexPointer(index, k % 256, data_block(k));
        ++fork.used;
      }
      SetBlock(index_block, index);
      SetIndexPointer(master, i, index_block);
    }
    SetBlock(fork.key, master);
  }
  return fork;
}

DirEntry FixtureVolume::FileEntry(uint16_t dir, const std::string& name, uint8_t storage,
                                  uint8_t file_type, uint16_t key, uint32_t used,
                                  uint32_t eof, const FileOptions& options) {
  DirEntry entry;
  entry.set_storage_and_length(storage, 0);
  entry.set_name(name);
  entry.bytes[16] = file_type;
  PutWord(entry.bytes, 17, key);
  entry.set_blocks_used(static_cast<uint16_t>(used));
  entry.set_eof(eof);
  uint32_t stamp = options.created ? options.created : EncodeDateTime(kFixtureDate);
  PutLong(entry.bytes, 24, stamp);
  SetCaseBits(entry, options.case_bits);
  entry.bytes[30] = options.access;
  PutWord(entry.bytes, 31, options.aux_type);
  PutLong(entry.bytes, 33, options.modified ? options.modified : stamp);
  PutWord(entry.bytes, 37, dir);
  return entry;
}

DirEntry FixtureVolume::AddFile(uint16_t dir, const std::string& name, uint8_t file_type,
                                const std::vector<uint8_t>& data,
                                const FileOptions& options) {
  BuiltFork fork = BuildFork(data, options);
  DirEntry entry = FileEntry(dir, name, fork.storage, file_type, fork.key, fork.used,
                             static_cast<uint32_t>(data.size()), options);
  AddRawEntry(dir, entry, true);
  return entry;
}

DirEntry FixtureVolume::AddExtendedFile(uint16_t dir, const std::string& name,
                                        uint8_t file_type,
                                        const std::vector<uint8_t>& data,
                                        const std::vector<uint8_t>& resource,
                                        const FileOptions& options) {
  const uint16_t key = Allocate();
  BuiltFork forks[2] = {BuildFork(data, {}), BuildFork(resource, {})};
  const uint32_t sizes[2] = {static_cast<uint32_t>(data.size()),
                             static_cast<uint32_t>(resource.size())};
  BlockBuffer extended{};
  for (int i = 0; i < 2; ++i) {
    const std::size_t at = i * 0x100;
    extended[at] = forks[i].storage;
    PutWord(extended, at + 1, forks[i].key);
    PutWord(extended, at + 3, static_cast<uint16_t>(forks[i].used));
    extended[at + 5] = sizes[i] & 0xFF;
    extended[at + 6] = (sizes[i] >> 8) & 0xFF;
    extended[at + 7] = (sizes[i] >> 16) & 0xFF;
  }
  SetBlock(key, extended);
  DirEntry entry = FileEntry(dir, name, 0x5, file_type, key,
                             forks[0].used + forks[1].used + 1, 512, options);
  AddRawEntry(dir, entry, true);
  return entry;
}

uint16_t FixtureVolume::AddSubdir(uint16_t dir, const std::string& name, int blocks) {
  std::vector<uint16_t> chain;
  for (int i = 0; i < blocks; ++i) chain.push_back(Allocate());
  for (int i = 0; i < blocks; ++i) {
    SetWord(chain[i], 0, i == 0 ? 0 : chain[i - 1]);
    SetWord(chain[i], 2, i + 1 == blocks ? 0 : chain[i + 1]);
  }
  DirEntry entry;
  entry.set_storage_and_length(kSubdirEntry, 0);
  entry.set_name(name);
  entry.bytes[16] = 0x0F;
  PutWord(entry.bytes, 17, chain[0]);
  entry.set_blocks_used(static_cast<uint16_t>(blocks));
  entry.set_eof(static_cast<uint32_t>(blocks) * 512);
  uint32_t stamp = EncodeDateTime(kFixtureDate);
  PutLong(entry.bytes, 24, stamp);
  entry.bytes[30] = 0xE3;
  PutLong(entry.bytes, 33, stamp);
  PutWord(entry.bytes, 37, dir);
  AddRawEntry(dir, entry, true);

  DirEntry header;
  header.set_storage_and_length(kSubdirHeader, 0);
  header.set_name(name);
  PutLong(header.bytes, 24, stamp);
  header.bytes[30] = 0xC3;
  header.bytes[31] = kEntrySize;
  header.bytes[32] = 13;
  PutWord(header.bytes, 35, last_block_);
  header.bytes[37] = static_cast<uint8_t>((last_position_ - kFirstSlot) / kEntrySize + 1);
  header.bytes[38] = kEntrySize;
  BlockBuffer key = Block(chain[0]);
  header.StoreAt(key, kFirstSlot);
  SetBlock(chain[0], key);
  return chain[0];
}

void FixtureVolume::WriteTo(const std::string& path) const {
  WriteFileBytes(path, image_);
}

FixtureVolume BrowseFixture() {
  FixtureVolume v(1600, "WORK");
  v.AddFile(FixtureVolume::kRoot, "HELLO", 0x04, Pattern(100));
  v.AddDeleted(FixtureVolume::kRoot, "OLD");
  uint16_t games = v.AddSubdir(FixtureVolume::kRoot, "GAMES", 2);
  for (int i = 1; i <= 15; ++i) {
    v.AddFile(games, "GAME" + std::to_string(i), 0xFF,
              Pattern(10, static_cast<uint8_t>(i)));
  }
  uint16_t arcade = v.AddSubdir(games, "ARCADE");
  v.AddSubdir(arcade, "DEEP");
  v.AddSubdir(FixtureVolume::kRoot, "WORK");
  v.AddFile(FixtureVolume::kRoot, "LETTER.1", 0x04, Pattern(20, 3));
  v.AddFile(FixtureVolume::kRoot, "LETTER.2", 0x04, Pattern(30, 4));
  uint16_t basic = v.AddSubdir(FixtureVolume::kRoot, "BASIC");
  v.AddFile(basic, "BASIC", 0xFC, Pattern(50, 5));
  return v;
}

FixtureVolume PopulatedVolume(int files) {
  FixtureVolume v(65535, "POPULATED");
  uint16_t top = 0, dir = 0;
  for (int i = 0; i < files; ++i) {
    // 100 files a directory, ten directories under each of the root's.
    if (i % 1000 == 0)
      top = v.AddSubdir(FixtureVolume::kRoot, "TOP" + std::to_string(i / 1000));
    if (i % 100 == 0) dir = v.AddSubdir(top, "DIR" + std::to_string(i / 100 % 10), 8);
    const std::size_t size = i % 100 == 99 ? 140000 : i % 2 ? 3000 : 100;
    v.AddFile(dir, "F" + std::to_string(i % 100), 6,
              Pattern(size, static_cast<uint8_t>(i)));
  }
  return v;
}

FixtureVolume EscapesFixture() {
  FixtureVolume v(280, "ESC");
  // The volume's own name sends a sequence too.
  v.At(2, 4)[0] = 0xF0 | 8;
  std::memcpy(v.At(2, 5), "E\x1b[2JVOL", 8);
  v.AddFile(FixtureVolume::kRoot, "\x1b[31MRED", 4, Pattern(10));
  v.AddFile(FixtureVolume::kRoot,
            "\x9b"
            "2JCSI",
            4, Pattern(10));
  v.AddFile(FixtureVolume::kRoot, "BEL\x07\x0d\x0a", 6, Pattern(10));
  v.AddFile(FixtureVolume::kRoot, "HIGH\xc3\xa9\xff", 6, Pattern(10));
  const uint16_t sub = v.AddSubdir(FixtureVolume::kRoot, "\x1b]0;OWNED\x07");
  v.AddFile(sub, "IN\x1b[H", 4, Pattern(10));
  return v;
}

std::vector<uint8_t> ExpectedFilesFixtureBytes(const std::string& name) {
  if (name == "SEED0") return {};
  if (name == "SEED100") return Pattern(100, 1);
  if (name == "SAP1000") return Pattern(1000, 2);
  if (name == "TREE200K") return Pattern(200000, 3);
  std::vector<uint8_t> data;
  if (name == "SPARSE") {
    data = Pattern(2048, 4);
    std::fill_n(data.begin() + 512, 512, 0);
  } else if (name == "TREEHOLE") {
    data = Pattern(300000, 5);
    std::fill_n(data.begin() + 131072, 131072, 0);
  }
  return data;
}

FixtureVolume FilesFixture() {
  FixtureVolume v(1600, "FILES");
  for (const char* name : {"SEED0", "SEED100", "SAP1000", "TREE200K"}) {
    v.AddFile(FixtureVolume::kRoot, name, 0x06, ExpectedFilesFixtureBytes(name));
  }
  FileOptions sparse;
  sparse.holes = {1};
  v.AddFile(FixtureVolume::kRoot, "SPARSE", 0x06, Pattern(2048, 4), sparse);
  FileOptions tree_hole;
  tree_hole.master_holes = {1};
  v.AddFile(FixtureVolume::kRoot, "TREEHOLE", 0x06, Pattern(300000, 5), tree_hole);
  v.AddSubdir(FixtureVolume::kRoot, "SUBDIR");
  DirEntry odd;
  odd.set_storage_and_length(4, 0);
  odd.set_name("ODD");
  PutWord(odd.bytes, 37, FixtureVolume::kRoot);
  PutWord(odd.bytes, 17, v.Allocate());
  odd.set_blocks_used(1);
  v.AddRawEntry(FixtureVolume::kRoot, odd, true);
  return v;
}

std::vector<uint8_t> Dos33Disk() {
  std::vector<uint8_t> disk(35 * 16 * 256, 0);
  uint8_t* vtoc = &disk[17 * 16 * 256];
  vtoc[1] = 17;      // the catalog's first sector: track 17
  vtoc[2] = 15;      // sector 15
  vtoc[3] = 3;       // DOS 3.3
  vtoc[6] = 254;     // volume number
  vtoc[0x27] = 122;  // track/sector pairs a list
  vtoc[0x30] = 17;   // last track allocated
  vtoc[0x31] = 1;    // direction
  vtoc[0x34] = 35;   // tracks
  vtoc[0x35] = 16;   // sectors a track
  vtoc[0x36] = 0;    // 256 bytes a sector
  vtoc[0x37] = 1;
  for (int track = 0; track < 35;
       ++track) {  // every sector free but DOS's and the catalog's
    if (track < 3 || track == 17) continue;
    vtoc[0x38 + track * 4] = 0xFF;
    vtoc[0x39 + track * 4] = 0xFF;
  }
  for (int sector = 15; sector >= 1; --sector) {  // the catalog chain, 15 down to 1
    uint8_t* catalog = &disk[(17 * 16 + sector) * 256];
    catalog[1] = sector > 1 ? 17 : 0;
    catalog[2] = static_cast<uint8_t>(sector > 1 ? sector - 1 : 0);
  }
  return disk;
}

std::vector<uint8_t> Pattern(std::size_t size, uint8_t seed) {
  std::vector<uint8_t> data(size);
  for (std::size_t i = 0; i < size; ++i) {
    data[i] = static_cast<uint8_t>((i * 7 + (i / 512) * 13 + seed) & 0xFF);
  }
  return data;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()),
            static_cast<std::streamsize>(data.size()));
}

std::vector<std::string> CheckVolume(const std::vector<uint8_t>& image, bool strict,
                                     CheckCounts* counts) {
  CheckCounts found;
  std::vector<std::string> problems;
  auto block_at = [&](uint16_t b) {
    BlockBuffer buf{};
    if ((b + 1u) * 512 <= image.size())
      std::copy_n(image.begin() + b * 512, 512, buf.begin());
    return buf;
  };
  BlockBuffer root = block_at(kRootBlock);
  DirEntry volume = DirEntry::At(root, kFirstSlot);
  const uint32_t total = volume.total_blocks();
  const uint16_t bitmap = volume.bit_map_pointer();
  if (total * 512ull > image.size())
    problems.push_back("image shorter than total_blocks");
  std::vector<std::string> owner(65536);
  auto claim = [&](uint32_t b, const std::string& who) {
    if (b >= total) {
      problems.push_back(who + " claims block " + std::to_string(b) +
                         " beyond the volume");
      return;
    }
    if (!owner[b].empty()) {
      problems.push_back("block " + std::to_string(b) + " claimed by " + owner[b] +
                         " and " + who);
    }
    owner[b] = who;
  };
  claim(0, "boot");
  claim(1, "boot");
  for (uint32_t i = 0; i < (total + 4095) / 4096; ++i) claim(bitmap + i, "bitmap");

  std::set<uint16_t> directories;  // each is checked once, so cycles end
  // One file under two names (a move cut short) is told as such, not as
  // every block claimed twice.
  std::map<uint16_t, std::pair<uint8_t, std::string>> entry_keys;
  std::function<uint32_t(uint16_t, const std::string&)> check_dir =
      [&](uint16_t key, const std::string& path) {
        uint32_t blocks = 0;
        if (!directories.insert(key).second) {
          problems.push_back(path + ": a directory reached twice");
          return blocks;
        }
        unsigned active = 0;
        BlockBuffer head = block_at(key);
        DirEntry header = DirEntry::At(head, kFirstSlot);
        for (uint16_t b = key; b != 0 && blocks < 1000;) {
          claim(b, path);
          ++blocks;
          BlockBuffer buf = block_at(b);
          for (std::size_t pos = kFirstSlot; pos + kEntrySize <= kSlotLimit;
               pos += kEntrySize) {
            if (b == key && pos == kFirstSlot) continue;
            DirEntry e = DirEntry::At(buf, pos);
            uint8_t kind = e.storage_type();
            if (kind == kFreeSlot) continue;
            ++active;
            if (kind == kSubdirEntry) {
              ++found.directories;
            } else if (kind <= kTree || kind == 0x5) {
              ++found.files;
            }
            std::string who = (path == "/" ? "" : path) + "/" + e.name();
            if (e.header_pointer() != key)
              problems.push_back(who + ": header_pointer wrong");
            if (kind <= kTree || kind == 0x5 || kind == kSubdirEntry) {
              auto [known, fresh] =
                  entry_keys.emplace(e.key_pointer(), std::make_pair(kind, who));
              if (!fresh && known->second.first == kind) {
                problems.push_back(known->second.second + " and " + who +
                                   " are one file");
                continue;
              }
            }
            uint32_t used = 1;
            claim(e.key_pointer(), who);
            // The blocks under a fork's key block, counted.
            auto claim_fork = [&](uint8_t storage, uint16_t fork_key) {
              uint32_t count = 0;
              if (storage != kSapling && storage != kTree) return count;
              BlockBuffer top = block_at(fork_key);
              for (int i = 0; i < (storage == kTree ? 128 : 256); ++i) {
                uint16_t p = IndexPointer(top, i);
                if (p == 0) continue;
                claim(p, who);
                ++count;
                if (storage == kTree) {
                  BlockBuffer index = block_at(p);
                  for (int j = 0; j < 256; ++j) {
                    uint16_t q = IndexPointer(index, j);
                    if (q == 0) continue;
                    claim(q, who);
                    ++count;
                  }
                }
              }
              return count;
            };
            used += claim_fork(kind, e.key_pointer());
            if (kind == 0x5) {  // an extended file: two forks under its key block
              BlockBuffer extended = block_at(e.key_pointer());
              for (std::size_t at : {0, 0x100}) {
                const uint8_t storage = extended[at] & 0x0F;
                if (storage < kSeedling || storage > kTree) continue;
                claim(GetWord(extended, at + 1), who);
                used += 1 + claim_fork(storage, GetWord(extended, at + 1));
              }
            }
            if (kind == kSubdirEntry) {
              owner[e.key_pointer()].clear();  // the walk below claims it
              used = check_dir(e.key_pointer(), who);
              if (e.eof() != used * 512)
                problems.push_back(who + ": EOF is not its block count");
            }
            if (kind <= kTree || kind == 0x5 || kind == kSubdirEntry) {
              if (e.blocks_used() != used) {
                problems.push_back(who + ": blocks_used " +
                                   std::to_string(e.blocks_used()) + ", really " +
                                   std::to_string(used));
              }
            }
          }
          b = NextPointer(buf);
        }
        if (header.file_count() != active) {
          problems.push_back(path + ": file_count " +
                             std::to_string(header.file_count()) + ", really " +
                             std::to_string(active));
        }
        return blocks;
      };
  check_dir(kRootBlock, "/");

  for (uint32_t b = 0; b < total; ++b) {
    std::size_t at = (bitmap + b / 4096) * 512u + (b % 4096) / 8;
    bool free = at < image.size() && (image[at] & (0x80 >> (b % 8)));
    if (free && !owner[b].empty()) {
      problems.push_back("block " + std::to_string(b) + " of " + owner[b] +
                         " is free in the bitmap");
    }
    if (strict && !free && owner[b].empty()) {
      problems.push_back("block " + std::to_string(b) +
                         " used in the bitmap but claimed by nothing");
    }
    if (free) ++found.free;
    if (!owner[b].empty()) ++found.claimed;
  }
  if (counts != nullptr) *counts = found;
  return problems;
}

}  // namespace prodos::testing

namespace prodos::testing {

std::vector<std::string> OwnershipProblems(const std::vector<uint8_t>& image) {
  std::vector<std::string> found;
  for (auto& line : CheckVolume(image, false)) {
    if (line.find(" claimed by ") != std::string::npos ||
        line.find(" is free in the bitmap") != std::string::npos ||
        line.find(" beyond the volume") != std::string::npos ||
        line.ends_with(" are one file")) {
      found.push_back(line);
    }
  }
  return found;
}

bool IsSubset(const std::vector<std::string>& after,
              const std::vector<std::string>& before) {
  std::multiset<std::string> left(before.begin(), before.end());
  for (const auto& line : after) {
    auto it = left.find(line);
    if (it == left.end()) return false;
    left.erase(it);
  }
  return true;
}

}  // namespace prodos::testing
