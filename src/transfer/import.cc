#include "transfer/import.h"

#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "display/format.h"
#include "display/messages.h"
#include "host/host_path.h"
#include "host/host_search.h"
#include "host/visible_text.h"
#include "transfer/apple_single.h"
#include "transfer/applesoft_tokenizer.h"
#include "transfer/archive.h"
#include "transfer/naps.h"
#include "transfer/text_convert.h"
#include "volume/fork.h"
#include "volume/prodos_names.h"
#include "volume/volume.h"
#include "write/file_system.h"

namespace prodos {
namespace {

// Files up to this size are read whole into one buffer that every file of
// the command reuses; larger ones move straight from the host file into
// their blocks.
constexpr uint64_t kSmallFile = 1 << 20;
constexpr const char* kCadiusResource = "_ResourceFork.bin";
// The largest archive unpacked: held whole in memory with what it holds.
constexpr uint64_t kMaxArchiveFile = 64u << 20;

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

// A host file's bytes, read as they go into their blocks: copied inside the
// kernel where the image allows.
class HostStreamSource : public ForkSource {
 public:
  HostStreamSource(HostStream& file, uint64_t size) : file_(file), size_(size) {}
  uint64_t size() const override { return size_; }
  bool Read(uint64_t offset, uint8_t* into, std::size_t bytes) override {
    return file_.ReadAt(offset, into, bytes) == bytes;
  }
  bool EndsThere() override {
    uint8_t extra;
    return file_.ReadAt(size_, &extra, 1) == 0;  // it did not grow
  }
  int native_handle() const override { return file_.native_handle(); }

 private:
  HostStream& file_;
  uint64_t size_;
};

// A name from the host side taken whole as a ProDOS name, with its
// lower-case letters in the case bits.
void NameFile(NewFile& file, const std::string& name) {
  StoredName stored = StoredNameOf(ProdosNameFrom(name));
  file.name = std::move(stored.name);
  file.case_bits = stored.case_bits;
}

// The cadius name of a NAPS data file's resource fork.
bool IsCadiusResourceName(const std::string& name) {
  return name.size() > std::string(kCadiusResource).size() &&
         name.ends_with(kCadiusResource) &&
         ParseNaps(name.substr(0, name.size() - std::string(kCadiusResource).size()));
}

}  // namespace

std::vector<HostEntry> FindHostEntries(HostSystem& host, const std::string& pattern,
                                       bool folders) {
  std::vector<HostEntry> found;
  const std::size_t slash = pattern.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
  const std::string wanted =
      slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (wanted.empty()) return found;
  std::vector<HostEntry> listed;
  try {
    listed = host.List(folder);
  } catch (const HostError&) {
    return found;  // a folder that can't be read holds no match
  }
  for (HostEntry& entry : listed) {
    if (!WildcardMatch(wanted, entry.name)) continue;
    if (entry.dangling || (!entry.regular && !entry.folder)) continue;
    if (entry.folder && !folders) continue;
    found.push_back(std::move(entry));
  }
  std::sort(found.begin(), found.end(),
            [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
  return found;
}

uint8_t ImportAccess(const HostEntry& entry) {
  uint8_t access = 0xC3;
  if (entry.read_only) access &= static_cast<uint8_t>(~(kAccessDestroy | kAccessWrite));
  // The host keeps no archive bit: a file not backed up yet is what it means.
  if (entry.regular) access |= kAccessBackup;
  return access;
}

bool IsJoinedResourceFork(HostSystem& host, const std::string& path) {
  const std::string name = LastComponent(path);
  const std::string folder = SplitHostPath(path).folder;
  if (IsCadiusResourceName(name)) {
    auto data = host.Look(
        folder + name.substr(0, name.size() - std::string(kCadiusResource).size()));
    return data && data->regular;
  }
  auto tag = ParseNaps(name);
  if (!tag || !tag->resource) return false;
  auto data = host.Look(folder + tag->base + tag->extension);
  return data && data->regular;
}

Importer::Importer(Console& console, HostSystem& host, FileSystem& file_system,
                   const Clock& clock, const ImportOptions& options)
    : console_(console),
      host_(host),
      file_system_(file_system),
      clock_(clock),
      options_(options) {}

namespace {

// A host file's entry as the description has it: the 8.3 name made a
// ProDOS name, access from the host attributes, both dates now; the type
// is the caller's.
NewFile DescribedFile(const Clock& clock, const HostEntry& entry,
                      const SplitPath& split, bool long_names) {
  NewFile file;
  if (long_names) {
    // Up to 15 characters of the host name, its case in the case bits.
    const StoredName stored = StoredNameOf(ProdosNameFrom(entry.name));
    file.name = stored.name;
    file.case_bits = stored.case_bits;
  } else {
    file.name = ProdosNameForHostFile(split.name, split.extension);
  }
  file.access = ImportAccess(entry);
  file.created = file.modified = EncodeDateTime(clock());
  return file;
}

bool Create(Console& console, FileSystem& file_system, uint16_t directory,
            const NewFile& file, ForkSource& data) {
  const WriteResult result = file_system.CreateFile(directory, file, data);
  if (result != WriteResult::kDone) ReportError(console, WriteError(result));
  return result == WriteResult::kDone;
}

// The resource fork's file of a NAPS data file, when there is one.
std::optional<HostEntry> ResourceSibling(HostSystem& host, const std::string& folder,
                                         const std::string& data_name,
                                         const NapsTag& tag) {
  for (const std::string& name :
       {tag.base + "r" + tag.extension, tag.base + "R" + tag.extension,
        data_name + kCadiusResource}) {
    auto sibling = host.Look(folder + name);
    if (sibling && sibling->regular) return sibling;
  }
  return std::nullopt;
}

void ImportAppleSingle(Console& console, FileSystem& file_system, uint16_t directory,
                       const HostEntry& entry, std::span<const uint8_t> bytes) {
  auto single = ReadAppleSingle(bytes);
  if (!single) {
    ReportError(console, "Bad AppleSingle file!");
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
  if (file.file_type == 0x0F) file.file_type = 0x06;  // never a file of type DIR
  file.aux_type = single->aux_type.value_or(0x0000);
  file.access = single->access.value_or(0xE3);
  const uint32_t stamp = ProdosStampOf(entry.modified);
  file.created = single->created.value_or(stamp);
  file.modified = single->modified.value_or(stamp);
  // Blocks of zero bytes stay holes, as they were on the volume it left.
  std::optional<BytesSource> resource;
  if (single->resource) {
    resource.emplace(*single->resource);
    FindZeroBlocks(*resource);
    file.resource = &*resource;
  }
  BytesSource data(single->data);
  FindZeroBlocks(data);
  Create(console, file_system, directory, file, data);
}

}  // namespace

// A host file's bytes, when they are read before anything is written.
struct Importer::HostRead {
  std::unique_ptr<HostBytes> whole;  // a large file held whole
  std::span<const uint8_t> bytes;
  bool have_bytes = false;
};

bool Importer::ReadHostFile(HostStream& host, const HostEntry& entry, bool needs_whole,
                            HostRead& read) {
  if (entry.size <= kSmallFile) {
    if (buffer_.size() < entry.size + 1) buffer_.resize(entry.size + 1);
    // A byte more than the file had, to see that it did not grow.
    if (host.ReadAt(0, buffer_.data(), entry.size + 1) != entry.size) {
      ReportError(console_, "File changed while read!");
      return false;
    }
    read.bytes = std::span<const uint8_t>(buffer_.data(), entry.size);
    read.have_bytes = true;
    return true;
  }
  if (!needs_whole) return true;  // its bytes go straight into their blocks
  read.whole = std::make_unique<HostBytes>(entry.size);
  uint8_t extra;
  if (host.ReadAt(0, read.whole->data(), entry.size) != entry.size ||
      host.ReadAt(entry.size, &extra, 1) != 0) {
    ReportError(console_, "File changed while read!");
    return false;
  }
  read.bytes = read.whole->bytes();
  read.have_bytes = true;
  return true;
}

// A NAPS name: type and aux type from it, both dates from the host file,
// locked when the host file is read-only; a data file and its resource
// fork's file become one extended file.
void Importer::ImportNaps(uint16_t directory, const std::string& folder,
                          const HostEntry& entry, const NapsTag& tag, ForkSource& data) {
  NewFile file;
  NameFile(file, tag.name);
  // DIR is a directory's type: a file tagged with it comes in as BIN.
  file.file_type = tag.file_type == 0x0F ? 0x06 : tag.file_type;
  file.aux_type = tag.aux_type;
  file.access = entry.read_only ? 0x21 : 0xE3;
  file.created = file.modified = ProdosStampOf(entry.modified);
  // Blocks of zero bytes stay holes, as they were on the volume they left.
  if (!FindZeroBlocks(data)) {
    ReportError(console_, "File changed while read!");
    return;
  }
  if (tag.resource) {
    // A resource fork alone: an extended file with an empty data fork.
    BytesSource empty({});
    file.resource = &data;
    Create(console_, file_system_, directory, file, empty);
  } else if (auto sibling = ResourceSibling(host_, folder, entry.name, tag)) {
    std::unique_ptr<HostStream> resource_file =
        host_.Open(folder + sibling->name, HostSystem::Access::kRead);
    HostStreamSource resource(*resource_file, sibling->size);
    if (sibling->size > kMaxSparseForkSize || !FindZeroBlocks(resource)) {
      ReportError(console_, sibling->size > kMaxSparseForkSize
                                ? "File too big!"
                                : "File changed while read!");
      return;
    }
    file.resource = &resource;
    Create(console_, file_system_, directory, file, data);
  } else {
    Create(console_, file_system_, directory, file, data);
  }
}

namespace {

// The largest host file taken: one named as AppleSingle may hold two forks
// of the largest size, one with a NAPS name a fork with holes as large as
// ProDOS has them, any other a tree file.
uint64_t ImportLimit(bool apple_single_name, bool naps) {
  return apple_single_name ? 2 * kMaxSparseForkSize + 65536
         : naps            ? kMaxSparseForkSize
                           : kMaxImportSize;
}

// Whether a host file without a name that says what it is may be in
// AppleSingle form: a small one is read whole and looked at then, a large
// one is asked for its magic number now.
// What a plain import would bring in as bytes that -b or -t would convert:
// an Applesoft listing in a .bas file, text with line feeds in a .txt one.
// Empty when neither, or when the bytes are not at hand.
std::string ConversionHint(const std::string& name, const std::string& extension,
                           const ForkSource& data) {
  const auto bytes = data.InMemory();
  if (!bytes || bytes->empty()) return "";
  std::string lower = extension;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool text = std::all_of(bytes->begin(), bytes->end(), [](uint8_t b) {
    return b == '\n' || b == '\r' || b == '\t' || (b >= 0x20 && b < 0x7F);
  });
  if (!text) return "";
  if (lower == ".bas") {
    const auto first = std::find_if(bytes->begin(), bytes->end(),
                                    [](uint8_t b) { return b != ' ' && b != '\t'; });
    if (first != bytes->end() && *first >= '0' && *first <= '9')
      return name + " is an Applesoft listing as text: import -b tokenizes it";
  }
  if ((lower == ".txt" || lower == ".text") &&
      std::find(bytes->begin(), bytes->end(), '\n') != bytes->end())
    return name + " has line feeds: import -t makes them carriage returns";
  return "";
}

bool MayBeAppleSingle(HostStream& host, const HostEntry& entry) {
  uint8_t magic[4] = {};
  return entry.size <= kSmallFile ||
         (host.ReadAt(0, magic, 4) == 4 && HasAppleSingleMagic(magic));
}

}  // namespace

void Importer::ImportHostFile(uint16_t directory, const std::string& folder,
                              const HostEntry& entry) {
  const std::string path = folder + entry.name;
  const bool apple_single_name = HasSuffix(entry.name, ".as");
  const auto tag = ParseNaps(entry.name);
  if (!tag && !apple_single_name && ImportIfArchive(directory, path, entry)) return;
  if (entry.size > ImportLimit(apple_single_name, tag.has_value())) {
    ReportError(console_, "File too big!");
    return;
  }
  // Nothing of the volume changes unless all of the host file goes in as
  // it was when it was looked at: small files are read whole first, large
  // ones into free blocks that nothing points at until all of them are in
  // (but those that must be unpacked or converted first).
  std::unique_ptr<HostStream> host = host_.Open(path, HostSystem::Access::kRead);
  const bool maybe_single = apple_single_name || (!tag && MayBeAppleSingle(*host, entry));
  HostRead read;
  if (!ReadHostFile(*host, entry, maybe_single || options_.text || options_.basic, read))
    return;
  if (options_.basic) {
    ImportListing(directory, entry, path, read.bytes);
  } else if (options_.text) {
    ImportText(directory, entry, path, read.bytes);
  } else if (read.have_bytes &&
             (apple_single_name || (!tag && HasAppleSingleMagic(read.bytes)))) {
    // A NAPS name says what the file is: an AppleSingle file kept on a disk
    // as one comes back as it went out.
    ImportAppleSingle(console_, file_system_, directory, entry, read.bytes);
  } else {
    BytesSource in_memory(read.bytes);
    HostStreamSource from_host(*host, entry.size);
    ForkSource& data = read.have_bytes ? static_cast<ForkSource&>(in_memory) : from_host;
    if (tag) {
      ImportNaps(directory, folder, entry, *tag, data);
    } else {
      ImportDescribed(directory, entry, path, data);
    }
  }
}

void Importer::ImportText(uint16_t directory, const HostEntry& entry,
                          const std::string& path, std::span<const uint8_t> text) {
  // Host text as a TXT file: carriage returns for line ends; its size on
  // the volume is the converted size.
  const std::vector<uint8_t> converted = HostTextToProdos(text);
  NewFile file = DescribedFile(clock_, entry, SplitHostPath(path), options_.long_names);
  file.file_type = 0x04;
  BytesSource data(converted);
  Create(console_, file_system_, directory, file, data);
}

void Importer::ImportDescribed(uint16_t directory, const HostEntry& entry,
                               const std::string& path, ForkSource& data) {
  // Every other host file as the description has it.
  const SplitPath split = SplitHostPath(path);
  NewFile file = DescribedFile(clock_, entry, split, options_.long_names);
  file.file_type = FileTypeFromExtension(split.extension);
  file.aux_type = file.file_type == 0xFF ? 0x2000 : 0;
  if (!Create(console_, file_system_, directory, file, data)) return;
  const std::string hint = ConversionHint(entry.name, split.extension, data);
  if (!hint.empty()) {
    console_.WriteText(VisibleHostText(hint));
    console_.WriteLineEnd();
  }
}

void Importer::ImportListing(uint16_t directory, const HostEntry& entry,
                             const std::string& path, std::span<const uint8_t> text) {
  // An Applesoft listing as the ROM would have tokenized it typed in;
  // nothing of it comes in unless every line does.
  const TokenizeResult program = TokenizeApplesoft(
      std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), 0x0801);
  if (!program.ok) {
    ReportError(console_, VisibleHostText(entry.name) + ": line " +
                              std::to_string(program.line) + ": " + program.message +
                              ". Not imported.");
    return;
  }
  // The name export -b gave it, without the extension it added.
  SplitPath split = SplitHostPath(path);
  std::string lower = split.extension;
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == ".txt" || lower == ".bas") split.extension.clear();
  // A long name drops the same extension when the name ends with it.
  HostEntry named = entry;
  std::string tail = named.name.size() >= 4 ? named.name.substr(named.name.size() - 4) : "";
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if ((tail == ".txt" || tail == ".bas") && named.name.size() > 4)
    named.name.resize(named.name.size() - 4);
  NewFile file = DescribedFile(clock_, named, split, options_.long_names);
  file.file_type = 0xFC;
  file.aux_type = 0x0801;
  BytesSource data(program.program);
  Create(console_, file_system_, directory, file, data);
}

bool Importer::ImportIfArchive(uint16_t directory, const std::string& path,
                               const HostEntry& entry) {
  // A NAPS name says what a file is; any other that holds a ShrinkIt or
  // Binary II archive brings in what the archive holds.
  std::unique_ptr<HostStream> host = host_.Open(path, HostSystem::Access::kRead);
  std::vector<uint8_t> head(
      static_cast<std::size_t>(std::min<uint64_t>(entry.size, 16384)));
  head.resize(host->ReadAt(0, head.data(), head.size()));
  if (!LooksLikeFileArchive(head)) return false;
  if (entry.size > kMaxArchiveFile) {
    ReportError(console_, "File too big!");
    return true;
  }
  HostBytes bytes(static_cast<std::size_t>(entry.size));
  uint8_t extra;
  if (host->ReadAt(0, bytes.data(), entry.size) != entry.size ||
      host->ReadAt(entry.size, &extra, 1) != 0) {
    ReportError(console_, "File changed while read!");
    return true;
  }
  return ImportArchive(console_, file_system_, clock_, directory, bytes.bytes());
}

void Importer::ImportFolder(uint16_t directory, const std::string& folder,
                            const HostEntry& entry, const std::string& shown) {
  const std::string path = folder + entry.name;
  console_.WriteText("Importing... ");
  console_.WriteText(shown + "/");
  console_.WriteLineEnd();
  // A name that can stand whole keeps its case in the bits; any other is
  // cut to 8 and 4 as a file's is.
  NewDirectory wanted;
  if (IsValidProdosName(entry.name)) {
    const StoredName stored = StoredNameOf(entry.name);
    wanted.name = stored.name;
    wanted.case_bits = stored.case_bits;
  } else {
    const SplitPath split = SplitHostPath(path);
    wanted.name = ProdosNameForHostFile(split.name, split.extension);
  }
  wanted.stamp = EncodeDateTime(clock_());
  // A directory of that name there already: the folder's files join it.
  EntryRef made;
  bool created = false;
  const WriteResult result =
      file_system_.MakeOrFindDirectory(directory, wanted, made, created);
  if (result != WriteResult::kDone) {
    ReportError(console_,
                WriteError(result));  // the folder and what is in it are left out
    return;
  }
  const uint16_t into = made.entry.key_pointer();
  for (const HostEntry& inner : FindHostEntries(host_, path + "/*", true)) {
    // Inside a tree, a link to a folder is not followed: it may lead out
    // of the tree or back up into it, without end.
    if (inner.folder && inner.link) continue;
    ImportOne(into, path + "/", inner, shown + "/" + inner.name);
  }
}

void Importer::ImportOne(uint16_t directory, const std::string& folder,
                         const HostEntry& entry, const std::string& shown) {
  if (file_system_.volume().IsImageFile(entry.device, entry.inode))
    return;  // never the image
  if (entry.folder) {
    if (options_.recursive) ImportFolder(directory, folder, entry, shown);
    return;
  }
  if (IsJoinedResourceFork(host_, folder + entry.name))
    return;  // it comes with its data file
  console_.WriteText("Importing... ");
  console_.WriteText(shown);
  console_.WriteLineEnd();
  ImportHostFile(directory, folder, entry);
}

void Importer::ImportTyped(uint16_t directory, const std::string& typed) {
  std::string pattern = ExpandHostPath(host_, typed);
  // A folder named with the "/" that completion writes is that folder.
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  const std::string folder = SplitHostPath(pattern).folder;
  const std::string last = LastComponent(pattern);
  if (last.find_first_of("*?") == std::string::npos) {
    auto entry = host_.Look(pattern);
    if (entry && entry->folder && !options_.recursive) {
      ReportError(console_, typed + " is a folder: use import -r");
      return;
    }
  }
  const std::vector<HostEntry> matches =
      FindHostEntries(host_, pattern, options_.recursive);
  if (matches.empty()) {
    ReportError(console_, "File not found");
    return;
  }
  for (const HostEntry& entry : matches) ImportOne(directory, folder, entry, entry.name);
}

}  // namespace prodos
