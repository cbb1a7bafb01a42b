#include "transfer/import.h"

#include <sys/mman.h>

#include <memory>
#include <new>
#include <span>

#include "display/catalog.h"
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
#include "volume/volume.h"

namespace prodos {
namespace {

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

// Reads the whole host file; std::nullopt when it cannot be read whole.
std::unique_ptr<HostBytes> ReadHostFile(const HostFile& file, uint64_t size) {
  auto data = std::make_unique<HostBytes>(size);
  if (file.ReadAt(0, data->data(), size, IoSite::kImportRead) != size) return nullptr;
  uint8_t extra;
  if (file.ReadAt(size, &extra, 1, IoSite::kImportRead) != 0) return nullptr;  // it grew
  return data;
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

namespace {

// One host file, or with `recursive` a host folder and all that is in it,
// into directory `directory`; `shown` names it in the "Importing... " line.
void ImportOne(Console& console, Volume& volume, const Clock& clock, uint16_t directory,
               const std::string& path, const std::string& shown, bool recursive,
               bool text) {
  if (volume.IsImage(path)) return;        // never the open image itself
  if (IsJoinedResourceFork(path)) return;  // it goes in with its data file
  if (!IsHostFolder(path)) {
    console.WriteText("Importing... ");
    console.WriteText(shown);
    console.WriteLineEnd();
    ImportFileInto(console, volume, clock, path, directory, text);
    return;
  }
  if (!recursive) return;
  console.WriteText("Importing... ");
  console.WriteText(shown + "/");
  console.WriteLineEnd();
  const SplitPath split = SplitHostPath(path);
  EntryRef made;
  const WriteResult result =
      CreateDirectory(volume, directory, ProdosNameFor(split.name, split.extension),
                      EncodeDateTime(clock()), &made);
  if (result != WriteResult::kDone) {
    ReportError(console,
                WriteError(result));  // the folder and what is in it are left out
    return;
  }
  for (const std::string& name : FindHostFiles(path + "/*", true))
    ImportOne(console, volume, clock, made.entry.key_pointer(), path + "/" + name,
              shown + "/" + name, true, text);
}

}  // namespace

void ImportFiles(Console& console, Volume& volume, const Clock& clock,
                 std::string& tail) {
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
  // Each file walks the directory for its name and a free slot: keep the
  // blocks read in memory for the command.
  CachedBlocks cached(volume);
  const std::string pattern = ExpandHostPath(typed);
  const std::string folder = SplitHostPath(pattern).folder;
  const std::vector<std::string> matches = FindHostFiles(pattern, recursive);
  if (matches.empty()) ReportError(console, "File not found");
  for (const std::string& name : matches)
    ImportOne(console, volume, clock, volume.current_block, folder + name, name,
              recursive, text);
  FlushBitmap(volume);
}

void ImportFile(Console& console, Volume& volume, const Clock& clock,
                const std::string& path) {
  ImportFileInto(console, volume, clock, path, volume.current_block);
}

namespace {

// Reads a whole host file of at most `limit` bytes: std::nullopt with the
// size in `size` when it is larger or cannot be read whole.
std::unique_ptr<HostBytes> ReadWhole(const std::string& path, uint64_t limit,
                                     uint64_t& size) {
  HostFile host = HostFile::Open(path, HostFile::Mode::kRead, IoSite::kImportOpen);
  size = host.Size(IoSite::kImportSize);
  std::unique_ptr<HostBytes> data;
  if (size <= limit) data = ReadHostFile(host, size);
  host.Close(IoSite::kImportClose);
  return data;
}

// The resource fork's file of a NAPS data file, when there is one.
std::optional<std::string> ResourceSibling(const std::string& folder,
                                           const NapsTag& tag) {
  for (const char* mark : {"r", "R"}) {
    const std::string candidate = folder + tag.base + mark + tag.extension;
    if (HostFileExists(candidate) && !IsHostFolder(candidate)) return candidate;
  }
  return std::nullopt;
}

// A name from the host side as a ProDOS name: valid, upper case, with its
// lower-case letters in the case bits.
void NameFile(NewFile& file, const std::string& name) {
  const std::string valid = ValidProdosName(name);
  file.case_bits = CaseBitsFor(valid);
  file.name = valid;
  for (char& c : file.name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
}

uint32_t HostStamp(const std::string& path, const Clock& clock) {
  auto seconds = HostModificationTime(path);
  return seconds ? ProdosStampOf(*seconds) : EncodeDateTime(clock());
}

void Create(Console& console, Volume& volume, uint16_t directory, const NewFile& file,
            std::span<const uint8_t> data) {
  if (data.size() > kMaxImportSize ||
      (file.resource && file.resource->size() > kMaxImportSize)) {
    ReportError(console, "File too big!");
    return;
  }
  const WriteResult result = CreateFile(volume, directory, file, data);
  if (result != WriteResult::kDone) ReportError(console, WriteError(result));
}

}  // namespace

bool IsJoinedResourceFork(const std::string& path) {
  auto tag = ParseNaps(LastComponent(path));
  if (!tag || !tag->resource) return false;
  const std::string data = SplitHostPath(path).folder + tag->base + tag->extension;
  return HostFileExists(data) && !IsHostFolder(data);
}

void ImportFileInto(Console& console, Volume& volume, const Clock& clock,
                    const std::string& path, uint16_t directory, bool text) {
  if (!HostFileExists(path)) return;
  if (volume.IsImage(path)) return;
  const std::string host_name = LastComponent(path);
  const std::string folder = SplitHostPath(path).folder;
  const bool apple_single_name = HasSuffix(host_name, ".as");
  const auto tag = ParseNaps(host_name);

  // All of the host file is read before the volume is touched. The bitmap
  // holds nothing unwritten between files, so a host failure here ends the
  // program with the files imported before this one whole. A file named as
  // AppleSingle may hold two forks of the largest size.
  uint64_t size = 0;
  const uint64_t limit = apple_single_name ? 2 * kMaxImportSize + 65536 : kMaxImportSize;
  std::unique_ptr<HostBytes> data = ReadWhole(path, limit, size);
  if (size > limit) {
    ReportError(console, "File too big!");
    return;
  }
  if (!data) {
    ReportError(console, "File changed while read!");
    return;
  }
  unsigned attributes = 0;
  GetHostAttributes(path, attributes);

  if (text) {
    // Host text as a TXT file: carriage returns for line ends; its size on
    // the volume is the converted size.
    const std::vector<uint8_t> converted = HostTextToProdos(data->bytes());
    SplitPath split = SplitHostPath(path);
    NewFile file;
    file.name = ProdosNameFor(split.name, split.extension);
    file.file_type = 0x04;
    file.access = ImportAccess(attributes);
    file.created = file.modified = EncodeDateTime(clock());
    Create(console, volume, directory, file, converted);
    return;
  }

  if (apple_single_name || HasAppleSingleMagic(data->bytes())) {
    auto single = ReadAppleSingle(data->bytes());
    if (!single) {
      ReportError(console, "Bad AppleSingle file!");
      return;
    }
    NewFile file;
    std::string name = single->name;
    if (name.empty())
      name = apple_single_name ? host_name.substr(0, host_name.size() - 3) : host_name;
    NameFile(file, name);
    file.file_type = single->file_type.value_or(0x00);
    file.aux_type = single->aux_type.value_or(0x0000);
    file.access = single->access.value_or(0xE3);
    const uint32_t stamp = HostStamp(path, clock);
    file.created = single->created != 0 ? single->created : stamp;
    file.modified = single->modified != 0 ? single->modified : stamp;
    if (single->resource) file.resource = std::span<const uint8_t>(*single->resource);
    Create(console, volume, directory, file, single->data);
    return;
  }

  if (tag) {
    // Type and aux type from the name; both dates from the host file; a
    // read-only host file comes in locked.
    NewFile file;
    NameFile(file, tag->name);
    file.file_type = tag->file_type;
    file.aux_type = tag->aux_type;
    file.access = (attributes & kAttrReadOnly) ? 0x21 : 0xE3;
    file.created = file.modified = HostStamp(path, clock);
    if (tag->resource) {
      if (IsJoinedResourceFork(path)) return;  // it goes in with its data file
      file.resource = data->bytes();
      Create(console, volume, directory, file, {});
      return;
    }
    std::unique_ptr<HostBytes> resource;
    if (auto sibling = ResourceSibling(folder, *tag)) {
      uint64_t resource_size = 0;
      resource = ReadWhole(*sibling, kMaxImportSize, resource_size);
      if (!resource) {
        ReportError(console, resource_size > kMaxImportSize ? "File too big!"
                                                            : "File changed while read!");
        return;
      }
      file.resource = resource->bytes();
    }
    Create(console, volume, directory, file, data->bytes());
    return;
  }

  // Every other host file as the description has it.
  SplitPath split = SplitHostPath(path);
  NewFile file;
  file.name = ProdosNameFor(split.name, split.extension);
  file.file_type = FileTypeFromExtension(split.extension);
  file.aux_type = file.file_type == 0xFF ? 0x2000 : 0;
  file.access = ImportAccess(attributes);
  file.created = file.modified = EncodeDateTime(clock());
  Create(console, volume, directory, file, data->bytes());
}

}  // namespace prodos
