#include "transfer/import.h"

#include <sys/mman.h>

#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "display/catalog.h"
#include "display/format.h"
#include "host/bounded.h"
#include "host/host_file.h"
#include "host/host_path.h"
#include "host/host_search.h"
#include "host/stop.h"
#include "volume/navigation.h"
#include "volume/volume.h"
#include "volume/walk.h"

namespace prodos {
namespace {

// Where the new entry goes: a free slot of the current directory, or the
// first slot of a block to be added after the directory's last block.
struct SlotPlace {
  bool grow = false;
  uint16_t block = 0;  // the block with the free slot, or the last block
  uint16_t position = kFirstSlot;
};

// Steps through the current directory as the walk does, to its first free
// slot; file_count plays no part. std::nullopt when the chain is damaged.
std::optional<SlotPlace> FindFreeSlot(const Volume& volume) {
  const unsigned entry_length = volume.current_header.entry_length();
  if (entry_length == 0) return std::nullopt;
  ChainGuard chain(volume.total_blocks());
  uint16_t block = volume.current_block;
  chain.Enter(block);
  BlockBuffer buffer;
  ReadBlock(volume, block, buffer);
  std::size_t position = kFirstSlot;
  for (;;) {
    if (!SlotFits(position)) {
      uint16_t next = NextPointer(buffer);
      if (next == 0) return SlotPlace{true, block, kFirstSlot};
      if (!chain.Enter(next)) return std::nullopt;
      block = next;
      ReadBlock(volume, block, buffer);
      position = kFirstSlot;
    }
    if (DirEntry::At(buffer, position).storage_type() == kFreeSlot) {
      return SlotPlace{false, block, static_cast<uint16_t>(position)};
    }
    position += entry_length;
  }
}

// A subdirectory that grew by a block: its entry in the parent directory
// gets one more block and 512 more bytes, as ProDOS keeps them.
void UpdateParentEntry(const Volume& volume) {
  const DirEntry& header = volume.current_header;
  if (header.storage_type() != kSubdirHeader) return;
  auto matches = [&](const DirEntry& entry) {
    return entry.storage_type() == kSubdirEntry &&
           entry.key_pointer() == volume.current_block;
  };
  auto update = [&](uint16_t block, std::size_t position) {
    BlockBuffer buffer;
    ReadBlock(volume, block, buffer);
    DirEntry entry = DirEntry::At(buffer, position);
    entry.set_blocks_used(static_cast<uint16_t>(entry.blocks_used() + 1));
    entry.set_eof(entry.eof() + kBlockSize);
    entry.StoreAt(buffer, position);
    WriteBlock(volume, block, buffer);
  };

  // First where the header says the entry is.
  const uint16_t parent_block = header.parent_pointer();
  const unsigned number = header.parent_entry_number();
  const unsigned length = header.parent_entry_length();
  if (parent_block != 0 && parent_block < volume.total_blocks() && number >= 1 &&
      length > 0) {
    std::size_t position = kFirstSlot + (number - 1) * length;
    if (SlotFits(position)) {
      BlockBuffer buffer;
      ReadBlock(volume, parent_block, buffer);
      if (matches(DirEntry::At(buffer, position))) {
        update(parent_block, position);
        return;
      }
    }
  }
  // Otherwise look for it in the parent directory.
  BlockBuffer key;
  auto parent_key = FindKeyBlock(volume, parent_block, key);
  if (!parent_key) return;
  std::optional<Slot> found;
  WalkDirectoryAt(
      volume, *parent_key,
      [&](const Slot& slot) {
        if (!matches(slot.entry)) return false;
        found = slot;
        return true;
      },
      nullptr);
  if (found) update(found->block, found->position);
}

uint16_t AllocateBlock(Volume& volume) {
  uint16_t block = FindFreeBlock(volume);
  MarkBlock(volume, block, false);
  return block;
}

// The bytes of a host file, held whole. The buffer comes straight from the
// kernel, untouched and in huge pages where it can, so reading 16 MB does
// not first fault in and clear 4096 small pages.
class HostBytes {
 public:
  explicit HostBytes(std::size_t size) : size_(size) {
    if (size_ == 0) return;
    void* place =
        mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (place == MAP_FAILED) throw std::bad_alloc();
    madvise(place, size_, MADV_HUGEPAGE);
    data_ = static_cast<uint8_t*>(place);
  }
  ~HostBytes() {
    if (data_ != nullptr) munmap(data_, size_);
  }
  HostBytes(const HostBytes&) = delete;
  HostBytes& operator=(const HostBytes&) = delete;
  uint8_t* data() { return data_; }
  std::span<const uint8_t> bytes() const { return {data_, size_}; }

 private:
  std::size_t size_;
  uint8_t* data_ = nullptr;
};

void WriteData(const Volume& volume, uint16_t block, std::span<const uint8_t> data,
               std::size_t offset) {
  BlockBuffer buffer{};
  std::size_t count = std::min(kBlockSize, data.size() - std::min(offset, data.size()));
  std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), count, buffer.begin());
  WriteBlock(volume, block, buffer);
}

// Writes data block k of the file to block data_at[k], consecutive blocks
// in one go; the last block is filled up with zero bytes.
void WriteDataRuns(const Volume& volume, const std::vector<uint16_t>& data_at,
                   std::span<const uint8_t> data) {
  const std::size_t whole = data.size() / kBlockSize;  // blocks without padding
  std::size_t k = 0;
  while (k < whole) {
    std::size_t run = 1;
    while (k + run < whole && data_at[k + run] == static_cast<uint32_t>(data_at[k]) + run)
      ++run;
    WriteBlocks(volume, data_at[k], static_cast<uint32_t>(run),
                data.data() + k * kBlockSize);
    k += run;
  }
  if (whole < data_at.size()) WriteData(volume, data_at[whole], data, whole * kBlockSize);
}

// Reads the whole host file; std::nullopt when it cannot be read whole.
std::unique_ptr<HostBytes> ReadHostFile(const HostFile& file, uint64_t size) {
  auto data = std::make_unique<HostBytes>(size);
  if (file.ReadAt(0, data->data(), size, IoSite::kImportRead) != size) return nullptr;
  uint8_t extra;
  if (file.ReadAt(size, &extra, 1, IoSite::kImportRead) != 0) return nullptr;  // it grew
  return data;
}

// Storage type and block count of a file of `size` bytes, as ProDOS lays
// it out without holes.
struct FileShape {
  uint8_t storage;
  uint32_t data_blocks;
  uint32_t blocks_used;  // data, index and master index blocks
};

FileShape ShapeOf(uint64_t size) {
  const uint32_t data_blocks = static_cast<uint32_t>((size + 511) / 512);
  if (size < 512) return {kSeedling, data_blocks, 1};
  if (size < 131072) return {kSapling, data_blocks, data_blocks + 1};
  return {kTree, data_blocks, data_blocks + (data_blocks + 255) / 256 + 1};
}

DirEntry NewEntry(const std::string& name, const std::string& extension,
                  const FileShape& shape, uint16_t key_block, uint32_t eof,
                  uint32_t stamp, uint8_t access, uint16_t directory) {
  DirEntry entry;
  const uint8_t file_type = FileTypeFromExtension(extension);
  entry.set_storage_and_length(shape.storage, 0);
  entry.set_name(name);
  entry.bytes[16] = file_type;
  PutWord(entry.bytes, 17, key_block);
  entry.set_blocks_used(static_cast<uint16_t>(shape.blocks_used));
  entry.set_eof(eof);
  PutLong(entry.bytes, 24, stamp);  // created
  entry.bytes[30] = access;
  PutWord(entry.bytes, 31, file_type == 0xFF ? 0x2000 : 0);
  PutLong(entry.bytes, 33, stamp);  // last changed
  PutWord(entry.bytes, 37, directory);
  return entry;
}

// Raises the current directory's file_count, grows the directory by a
// block when `place` says so, and writes the entry into its slot.
void AddToDirectory(Volume& volume, const SlotPlace& place, const DirEntry& entry) {
  BlockBuffer buffer;
  ReadBlock(volume, volume.current_block, buffer);
  volume.current_header = DirEntry::At(buffer, kFirstSlot);
  volume.current_header.set_file_count(
      static_cast<uint16_t>(volume.current_header.file_count() + 1));
  volume.current_header.StoreAt(buffer, kFirstSlot);
  WriteBlock(volume, volume.current_block, buffer);

  uint16_t entry_block = place.block;
  if (place.grow) {
    const uint16_t new_block = AllocateBlock(volume);
    ReadBlock(volume, place.block, buffer);
    PutWord(buffer, 2, new_block);
    WriteBlock(volume, place.block, buffer);
    buffer.fill(0);
    PutWord(buffer, 0, place.block);
    entry_block = new_block;
    UpdateParentEntry(volume);
  } else {
    ReadBlock(volume, entry_block, buffer);
  }
  entry.StoreAt(buffer, place.position);
  WriteBlock(volume, entry_block, buffer);
}

// The data, then the index blocks, the key block last. Blocks are taken in
// the order index block, its data blocks, next index block...; with the
// search hint they come in ascending order, so the data goes out in long
// runs.
void WriteFileBlocks(Volume& volume, const FileShape& shape, uint16_t key_block,
                     std::span<const uint8_t> data) {
  if (shape.storage == kSeedling) {
    WriteData(volume, key_block, data, 0);
    return;
  }
  std::vector<uint16_t> data_at(shape.data_blocks);
  std::vector<uint16_t> index_at;
  for (uint32_t k = 0; k < shape.data_blocks; ++k) {
    if (shape.storage == kTree && k % 256 == 0) index_at.push_back(AllocateBlock(volume));
    data_at[k] = AllocateBlock(volume);
  }
  WriteDataRuns(volume, data_at, data);
  BlockBuffer index{};
  if (shape.storage == kSapling) {
    for (uint32_t k = 0; k < shape.data_blocks; ++k)
      SetIndexPointer(index, k, data_at[k]);
    WriteBlock(volume, key_block, index);
    return;
  }
  BlockBuffer master{};
  for (std::size_t i = 0; i < index_at.size(); ++i) {
    index.fill(0);
    const uint32_t end = std::min<uint32_t>(shape.data_blocks, (i + 1) * 256);
    for (uint32_t k = static_cast<uint32_t>(i) * 256; k < end; ++k) {
      SetIndexPointer(index, k % 256, data_at[k]);
    }
    WriteBlock(volume, index_at[i], index);
    SetIndexPointer(master, i, index_at[i]);
  }
  WriteBlock(volume, key_block, master);
}

}  // namespace

uint8_t ImportAccess(unsigned attributes) {
  uint8_t access = 0xC3;
  if (attributes & kAttrReadOnly)
    access &= static_cast<uint8_t>(~(kAccessDestroy | kAccessWrite));
  if (attributes & kAttrArchive) access |= kAccessBackup;
  return access;
}

std::string ProdosNameFor(const std::string& name, const std::string& extension) {
  std::string prodos_name;
  for (char c : Bounded(name, kHostBaseMax) + Bounded(extension, kHostExtMax)) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    bool kept = c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    prodos_name.push_back(kept ? c : '.');
  }
  // A ProDOS name begins with a letter.
  if (prodos_name.empty() || prodos_name[0] < 'A' || prodos_name[0] > 'Z') {
    prodos_name = Bounded("A" + prodos_name, kProdosNameMax);
  }
  return prodos_name;
}

void ImportFiles(Console& console, Volume& volume, const Clock& clock) {
  console.WriteText("Which file? ");
  std::string typed = console.ReadLine(kLineMax).value_or("");
  // Each file walks the directory for its name and a free slot: keep the
  // blocks read in memory for the command.
  CachedBlocks cached(volume);
  if (!typed.empty()) {
    std::string pattern = ExpandHostPath(typed);
    std::string folder = SplitHostPath(pattern).folder;
    for (const std::string& name : FindHostFiles(pattern)) {
      console.WriteText("Importing... ");
      console.WriteText(name);
      console.WriteLineEnd();
      ImportFile(console, volume, clock, folder + name);
    }
  }
  FlushBitmap(volume);
}

void ImportFile(Console& console, Volume& volume, const Clock& clock,
                const std::string& path) {
  if (!HostFileExists(path)) return;
  if (volume.host_file.SameFileAs(path)) return;  // never the open image itself

  SplitPath split = SplitHostPath(path);
  const std::string name = ProdosNameFor(split.name, split.extension);

  // All of the host file is read before the volume is touched. Should the
  // host fail us here, the files imported before this one keep their blocks:
  // the bitmap goes out before the program ends.
  std::unique_ptr<HostBytes> data;
  uint64_t size = 0;
  try {
    HostFile file = HostFile::Open(path, HostFile::Mode::kRead, IoSite::kImportOpen);
    size = file.Size(IoSite::kImportSize);
    if (size <= kMaxImportSize) data = ReadHostFile(file, size);
    file.Close(IoSite::kImportClose);
  } catch (const ProgramStop&) {
    FlushBitmap(volume);
    throw;
  }
  if (size > kMaxImportSize) {
    ReportError(console, "File too big!");
    return;
  }
  if (!data) {
    ReportError(console, "File changed while read!");
    return;
  }

  DirEntry existing;
  switch (FindEntry(volume, name, existing)) {
    case FindResult::kDamaged:
      ReportError(console, kDirectoryDamaged);
      return;
    case FindResult::kFound:
      if (existing.storage_type() != kSubdirHeader &&
          existing.storage_type() != kVolumeHeader) {
        ReportError(console, "File exists!");
        return;
      }
      break;  // only the directory's own name: no clash
    case FindResult::kNotFound:
      break;
  }
  auto place = FindFreeSlot(volume);
  if (!place) {
    ReportError(console, kDirectoryDamaged);
    return;
  }

  const FileShape shape = ShapeOf(size);
  if (shape.blocks_used + (place->grow ? 1 : 0) > volume.bitmap->usable_free) {
    ReportError(console, "Disk full!");
    return;
  }

  unsigned attributes = 0;
  GetHostAttributes(path, attributes);
  const uint16_t key_block = AllocateBlock(volume);
  const DirEntry entry =
      NewEntry(name, split.extension, shape, key_block, static_cast<uint32_t>(size),
               EncodeDateTime(clock()), ImportAccess(attributes), volume.current_block);
  AddToDirectory(volume, *place, entry);
  WriteFileBlocks(volume, shape, key_block, data->bytes());
}

}  // namespace prodos
