#include "transfer/import.h"

#include <sys/mman.h>

#include <memory>
#include <new>
#include <span>
#include <vector>

#include "display/messages.h"
#include "display/format.h"
#include "host/bounded.h"
#include "host/host_file.h"
#include "host/host_path.h"
#include "host/host_search.h"
#include "host/stop.h"
#include "host/words.h"
#include "transfer/apple_single.h"
#include "transfer/naps.h"
#include "transfer/text_convert.h"
#include "volume/file_system.h"
#include "volume/fork.h"
#include "volume/volume.h"

namespace prodos {
namespace {

// Files up to this size are read whole into one buffer that every file of
// the command reuses; larger ones move straight from the host file into
// their blocks.
constexpr uint64_t kSmallFile = 1 << 20;
constexpr std::size_t kChunk = 1 << 20;

// The bytes of a large host file held whole (AppleSingle, text to
// convert). The buffer comes straight from the kernel, untouched and in
// huge pages where it can, so reading 16 MB does not first fault in and
// clear 4096 small pages.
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

// What every file of one import command shares.
struct ImportContext {
  Console& console;
  Volume& volume;
  const Clock& clock;
  bool text = false;
  std::vector<uint8_t> buffer;  // for small files and chunks of large ones
};

// A host file's bytes, read as they go into their blocks: runs of
// consecutive blocks are copied inside the kernel where the image allows,
// read and written in chunks otherwise.
class HostFileSource : public ForkSource {
 public:
  HostFileSource(const HostFile& file, uint64_t size, std::vector<uint8_t>& buffer)
      : file_(file), size_(size), buffer_(buffer) {}
  uint64_t size() const override { return size_; }
  bool WriteData(const Volume& volume, const ForkPlan& plan) override {
    bool whole = true;
    ForEachDataRun(plan, size_, [&](uint16_t first, uint32_t k, uint64_t bytes) {
      if (!whole) return;
      const uint64_t offset = uint64_t{k} * kBlockSize;
      const uint64_t blocks = bytes / kBlockSize;
      if (blocks > 0 && !CopyBlocks(volume, first, offset, blocks)) whole = false;
      const uint64_t rest = bytes - blocks * kBlockSize;
      if (whole && (rest > 0 || bytes == 0)) {
        BlockBuffer last{};  // zero bytes after the data
        if (Read(offset + blocks * kBlockSize, last.data(), rest) != rest) whole = false;
        WriteBlock(volume, static_cast<uint16_t>(first + blocks), last);
      }
    });
    uint8_t extra;
    return whole && Read(size_, &extra, 1) == 0;  // and it did not grow
  }

 private:
  std::size_t Read(uint64_t offset, uint8_t* into, std::size_t bytes) const {
    return file_.ReadAt(offset, into, bytes, IoSite::kImportRead);
  }
  bool CopyBlocks(const Volume& volume, uint16_t first, uint64_t offset, uint64_t blocks) {
    const uint64_t bytes = blocks * kBlockSize;
    if (CopyIntoBlocks(volume, file_.fd(), offset, first, bytes) == BlockDevice::Copy::kDone)
      return true;
    if (buffer_.size() < kChunk) buffer_.resize(kChunk);
    for (uint64_t done = 0; done < bytes; done += kChunk) {
      const std::size_t chunk = static_cast<std::size_t>(std::min<uint64_t>(kChunk, bytes - done));
      if (Read(offset + done, buffer_.data(), chunk) != chunk) return false;
      WriteBlocks(volume, static_cast<uint16_t>(first + done / kBlockSize),
                  static_cast<uint32_t>(chunk / kBlockSize), buffer_.data());
    }
    return true;
  }

  const HostFile& file_;
  uint64_t size_;
  std::vector<uint8_t>& buffer_;
};

// A name from the host side as a ProDOS name: valid, upper case, with its
// lower-case letters in the case bits.
void NameFile(NewFile& file, const std::string& name) {
  const std::string valid = ValidProdosName(name);
  file.case_bits = CaseBitsFor(valid);
  file.name = UpperText(valid);
}

// A host file's entry as the description has it: the 8.3 name made a
// ProDOS name, access from the host attributes, both dates now; the type
// is the caller's.
NewFile DescribedFile(const ImportContext& context, const HostEntry& entry,
                      const SplitPath& split) {
  NewFile file;
  file.name = ProdosNameFor(split.name, split.extension);
  file.access = ImportAccess(entry.attributes);
  file.created = file.modified = EncodeDateTime(context.clock());
  return file;
}

void Create(ImportContext& context, uint16_t directory, const NewFile& file,
            ForkSource& data) {
  if (data.size() > kMaxImportSize ||
      (file.resource_source && file.resource_source->size() > kMaxImportSize)) {
    ReportError(context.console, "File too big!");
    return;
  }
  const WriteResult result = CreateFile(context.volume, directory, file, data);
  if (result != WriteResult::kDone) ReportError(context.console, WriteError(result));
}

// The resource fork's file of a NAPS data file, when there is one.
std::optional<HostEntry> ResourceSibling(const std::string& folder, const NapsTag& tag) {
  for (const char* mark : {"r", "R"}) {
    auto sibling = LookAtHostFile(folder + tag.base + mark + tag.extension);
    if (sibling && !sibling->folder) return sibling;
  }
  return std::nullopt;
}

void ImportAppleSingle(ImportContext& context, const HostEntry& entry, uint16_t directory,
                       std::span<const uint8_t> bytes) {
  auto single = ReadAppleSingle(bytes);
  if (!single) {
    ReportError(context.console, "Bad AppleSingle file!");
    return;
  }
  NewFile file;
  std::string name = single->name;
  if (name.empty()) {
    name = HasSuffix(entry.name, ".as") ? entry.name.substr(0, entry.name.size() - 3)
                                        : entry.name;
  }
  NameFile(file, name);
  file.file_type = single->file_type.value_or(0x00);
  file.aux_type = single->aux_type.value_or(0x0000);
  file.access = single->access.value_or(0xE3);
  const uint32_t stamp = ProdosStampOf(entry.modified);
  file.created = single->created != 0 ? single->created : stamp;
  file.modified = single->modified != 0 ? single->modified : stamp;
  std::optional<BytesSource> resource;
  if (single->resource) {
    resource.emplace(*single->resource);
    file.resource_source = &*resource;
  }
  BytesSource data(single->data);
  Create(context, directory, file, data);
}

// A NAPS name: type and aux type from it, both dates from the host file,
// locked when the host file is read-only; a data file and its "r" file
// become one extended file.
void ImportNaps(ImportContext& context, const HostEntry& entry, const std::string& folder,
                const NapsTag& tag, uint16_t directory, ForkSource& data) {
  NewFile file;
  NameFile(file, tag.name);
  file.file_type = tag.file_type;
  file.aux_type = tag.aux_type;
  file.access = (entry.attributes & kAttrReadOnly) ? 0x21 : 0xE3;
  file.created = file.modified = ProdosStampOf(entry.modified);
  if (tag.resource) {
    // A resource fork alone: an extended file with an empty data fork.
    BytesSource empty({});
    file.resource_source = &data;
    Create(context, directory, file, empty);
    return;
  }
  auto sibling = ResourceSibling(folder, tag);
  if (!sibling) {
    Create(context, directory, file, data);
    return;
  }
  HostFile resource_file =
      HostFile::OpenRegularToRead(folder + sibling->name, IoSite::kImportOpen);
  std::vector<uint8_t> resource_buffer;
  HostFileSource resource(resource_file, sibling->size, resource_buffer);
  file.resource_source = &resource;
  Create(context, directory, file, data);
  resource_file.Close(IoSite::kImportClose);
}

// One host file that a look found, not the open image; `folder` holds it.
void ImportHostFile(ImportContext& context, const HostEntry& entry, const std::string& folder,
                    uint16_t directory) {
  Console& console = context.console;
  const std::string path = folder + entry.name;
  const bool apple_single_name = HasSuffix(entry.name, ".as");
  const auto tag = ParseNaps(entry.name);
  // A file named as AppleSingle may hold two forks of the largest size.
  const uint64_t limit = apple_single_name ? 2 * kMaxImportSize + 65536 : kMaxImportSize;
  if (entry.size > limit) {
    ReportError(console, "File too big!");
    return;
  }

  // Nothing of the volume changes unless all of the host file goes in as
  // it was when it was looked at: small files are read whole first, large
  // ones into free blocks that nothing points at until all of them are in.
  HostFile host = HostFile::OpenRegularToRead(path, IoSite::kImportOpen);
  std::unique_ptr<HostBytes> whole;
  std::span<const uint8_t> bytes;
  bool have_bytes = false;
  if (entry.size <= kSmallFile) {
    if (context.buffer.size() < entry.size + 1) context.buffer.resize(entry.size + 1);
    // One read asks for a byte more than the file had, to see that it did
    // not grow; a short read that is not the end is read on.
    std::size_t got =
        host.ReadOnce(0, context.buffer.data(), entry.size + 1, IoSite::kImportRead);
    if (got < entry.size) {
      got += host.ReadAt(got, context.buffer.data() + got, entry.size + 1 - got,
                         IoSite::kImportRead);
    }
    if (got != entry.size) {
      host.Close(IoSite::kImportClose);
      ReportError(console, "File changed while read!");
      return;
    }
    bytes = std::span<const uint8_t>(context.buffer.data(), entry.size);
    have_bytes = true;
  } else {
    uint8_t magic[4] = {};
    const bool single = apple_single_name ||
                        (!tag && host.ReadAt(0, magic, 4, IoSite::kImportRead) == 4 &&
                         HasAppleSingleMagic(magic));
    if (single || context.text) {
      whole = std::make_unique<HostBytes>(entry.size);
      uint8_t extra;
      if (host.ReadAt(0, whole->data(), entry.size, IoSite::kImportRead) != entry.size ||
          host.ReadAt(entry.size, &extra, 1, IoSite::kImportRead) != 0) {
        host.Close(IoSite::kImportClose);
        ReportError(console, "File changed while read!");
        return;
      }
      bytes = whole->bytes();
      have_bytes = true;
    }
  }

  if (context.text) {
    // Host text as a TXT file: carriage returns for line ends; its size on
    // the volume is the converted size.
    const std::vector<uint8_t> converted = HostTextToProdos(bytes);
    NewFile file = DescribedFile(context, entry, SplitHostPath(path));
    file.file_type = 0x04;
    BytesSource data(converted);
    Create(context, directory, file, data);
  } else if (have_bytes && (apple_single_name || (!tag && HasAppleSingleMagic(bytes)))) {
    // A NAPS name says what the file is: an AppleSingle file kept on a disk
    // as one comes back as it went out.
    ImportAppleSingle(context, entry, directory, bytes);
  } else {
    BytesSource in_memory(bytes);
    HostFileSource from_host(host, entry.size, context.buffer);
    ForkSource& data = have_bytes ? static_cast<ForkSource&>(in_memory) : from_host;
    if (tag) {
      ImportNaps(context, entry, folder, *tag, directory, data);
    } else {
      // Every other host file as the description has it.
      const SplitPath split = SplitHostPath(path);
      NewFile file = DescribedFile(context, entry, split);
      file.file_type = FileTypeFromExtension(split.extension);
      file.aux_type = file.file_type == 0xFF ? 0x2000 : 0;
      Create(context, directory, file, data);
    }
  }
  host.Close(IoSite::kImportClose);
}

// One host file, or with `recursive` a host folder and all that is in it,
// into directory `directory`; `shown` names it in the "Importing... " line.
void ImportOne(ImportContext& context, uint16_t directory, const std::string& folder,
               const HostEntry& entry, const std::string& shown, bool recursive) {
  Console& console = context.console;
  if (context.volume.IsImageFile(entry.device, entry.inode)) return;  // never the open image
  const std::string path = folder + entry.name;
  if (!entry.folder) {
    if (IsJoinedResourceFork(path)) return;  // it comes with its data file
    console.WriteText("Importing... ");
    console.WriteText(shown);
    console.WriteLineEnd();
    ImportHostFile(context, entry, folder, directory);
    return;
  }
  if (!recursive) return;
  console.WriteText("Importing... ");
  console.WriteText(shown + "/");
  console.WriteLineEnd();
  const SplitPath split = SplitHostPath(path);
  EntryRef made;
  const WriteResult result =
      CreateDirectory(context.volume, directory, ProdosNameFor(split.name, split.extension),
                      EncodeDateTime(context.clock()), &made);
  if (result != WriteResult::kDone) {
    ReportError(console, WriteError(result));  // the folder and what is in it are left out
    return;
  }
  for (const HostEntry& inner : FindHostEntries(path + "/*", true)) {
    // Inside a tree, a link to a folder is not followed: it may lead out
    // of the tree or back up into it, without end.
    if (inner.folder && inner.link) continue;
    ImportOne(context, made.entry.key_pointer(), path + "/", inner, shown + "/" + inner.name,
              true);
  }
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
    c = UpperChar(c);
    bool kept = c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    prodos_name.push_back(kept ? c : '.');
  }
  // A ProDOS name begins with a letter.
  if (prodos_name.empty() || prodos_name[0] < 'A' || prodos_name[0] > 'Z') {
    prodos_name = Bounded("A" + prodos_name, kProdosNameMax);
  }
  return prodos_name;
}

bool IsJoinedResourceFork(const std::string& path) {
  auto tag = ParseNaps(LastComponent(path));
  if (!tag || !tag->resource) return false;
  auto data = LookAtHostFile(SplitHostPath(path).folder + tag->base + tag->extension);
  return data && !data->folder;
}

void ImportFiles(Console& console, Volume& volume, const Clock& clock, std::string& tail) {
  if (!volume.writable()) {
    ReportError(console, kWriteProtected);
    return;
  }
  std::string typed;
  bool recursive = false, text = false;
  for (;;) {
    if (!TakeHostWord(tail, typed)) {
      ReportError(console, kUnmatchedQuote);
      return;
    }
    if (typed == "-r" && !recursive) {
      recursive = true;
    } else if (typed == "-t" && !text) {
      text = true;
    } else {
      break;
    }
  }
  if (typed.empty()) {
    console.WriteText("Which file? ");
    typed = console.ReadLine(kLineMax, InputKind::kHostPath).value_or("");
    if (typed.empty()) return;  // nothing asked for, nothing to report
  }
  // Blocks read and the index of each directory written to stay in memory
  // for the command.
  CachedBlocks cached(volume);
  ImportContext context{console, volume, clock, text, {}};
  const std::string pattern = ExpandHostPath(typed);
  const std::string folder = SplitHostPath(pattern).folder;
  const std::vector<HostEntry> matches = FindHostEntries(pattern, recursive);
  if (matches.empty()) ReportError(console, "File not found");
  for (const HostEntry& entry : matches)
    ImportOne(context, volume.current_block, folder, entry, entry.name, recursive);
  FlushBitmap(volume);
}

}  // namespace prodos
