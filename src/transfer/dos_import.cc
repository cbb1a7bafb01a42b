// Host files into a DOS disk: each read whole first, made the ProDOS file
// a plain import would make (its NAPS name's type, an AppleSingle file's,
// or its extension's), then the DOS file of that, written only when all of
// it fits.
#include <algorithm>

#include "display/format.h"
#include "host/host_path.h"
#include "host/visible_text.h"
#include "host/words.h"
#include "transfer/apple_single.h"
#include "transfer/applesoft_tokenizer.h"
#include "transfer/archive.h"
#include "transfer/dos_transfer.h"
#include "transfer/naps.h"
#include "transfer/text_convert.h"

namespace prodos {
namespace {

// The largest host file worth reading for a DOS disk: more than any holds.
constexpr uint64_t kMaxDosImport = 50 * 32 * 256;
constexpr uint8_t kApplesoftType = 0xFC;

std::string Lower(std::string text) {
  for (char& c : text) LowerChar(c);
  return text;
}

}  // namespace

DosName DosNameForced(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E || c == ',') c = '.';
  }
  if (text.empty() || static_cast<unsigned char>(text[0]) < '@') text = "A" + text;
  if (text.size() > kNameLength) text.resize(kNameLength);
  while (text.back() == ' ') text.pop_back();
  return *DosNameFromText(text);
}

DosImporter::DosImporter(Console& console, HostSystem& host, DosWriter& writer,
                         const BlockDevice& image, const ImportOptions& options)
    : console_(console), host_(host), writer_(writer), image_(image), options_(options) {}

bool DosImporter::ReadWhole(const std::string& path, const HostEntry& entry,
                            std::vector<uint8_t>& bytes) {
  if (entry.size > kMaxDosImport) {
    ReportError(console_, "File too big!");
    return false;
  }
  std::unique_ptr<HostStream> file = host_.Open(path, HostSystem::Access::kRead);
  // A byte more than the file had, to see that it did not grow.
  bytes.resize(static_cast<std::size_t>(entry.size) + 1);
  if (file->ReadAt(0, bytes.data(), bytes.size()) != entry.size) {
    ReportError(console_, "File changed while read!");
    return false;
  }
  bytes.pop_back();
  return true;
}

void DosImporter::Place(const std::string& name, uint8_t type, uint16_t aux,
                        const std::vector<uint8_t>& data, bool locked) {
  const auto form = DosFormOf(type, aux, data, locked);
  if (!form) {
    ReportError(console_, "File too big! An A, I or B file holds at most 65,535 bytes");
    return;
  }
  DosNewFile file{DosNameForced(name), *form};
  const DosVolume& volume = writer_.volume();
  const DosEntry* there = nullptr;
  for (const DosEntry& entry : volume.files()) {
    if (SameDosName(entry.name_bytes(), file.name)) there = &entry;
  }
  DosWriteResult result;
  if (there != nullptr) {
    if (!console_.AskYes("File exists. Overwrite? ")) return;
    result = writer_.Replace(*there, file);
  } else {
    result = writer_.PlanRoom(1, DosWriter::SectorsFor(file.form));
    if (result == DosWriteResult::kDone) result = writer_.Create(file);
  }
  if (result != DosWriteResult::kDone) ReportError(console_, DosWriteError(result));
}

void DosImporter::PlaceAppleSingle(const HostEntry& entry, const std::vector<uint8_t>& bytes) {
  auto single = ReadAppleSingle(bytes);
  if (!single) {
    ReportError(console_, "Bad AppleSingle file!");
  } else if (single->resource && !single->resource->empty()) {
    ReportError(console_, VisibleHostText(entry.name) +
                              ": an extended file: a DOS file has no resource fork");
  } else {
    const std::string name =
        !single->name.empty() ? single->name
        : HasSuffix(entry.name, ".as") ? entry.name.substr(0, entry.name.size() - 3)
                                       : entry.name;
    Place(name, single->file_type.value_or(0), single->aux_type.value_or(0), single->data,
          (single->access.value_or(0xE3) & 0x02) == 0);
  }
}

void DosImporter::ImportOne(const std::string& folder, const HostEntry& entry) {
  const std::string path = folder + entry.name;
  if (image_.IsHostFile(entry.device, entry.inode)) return;  // never the image
  if (entry.folder) {
    ReportError(console_, VisibleHostText(entry.name) + " is a folder: a DOS disk has none");
    return;
  }
  if (IsJoinedResourceFork(host_, path)) return;  // refused with its data file
  console_.WriteText("Importing... " + VisibleHostText(entry.name));
  console_.WriteLineEnd();
  std::vector<uint8_t> bytes;
  if (!ReadWhole(path, entry, bytes)) return;
  const SplitPath split = SplitHostPath(path);
  const auto tag = ParseNaps(entry.name);
  if (options_.basic) {
    const TokenizeResult program = TokenizeApplesoft(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
        kApplesoftStart);
    if (!program.ok) {
      ReportError(console_, VisibleHostText(entry.name) + ": line " +
                                std::to_string(program.line) + ": " + program.message +
                                ". Not imported.");
      return;
    }
    const std::string extension = Lower(split.extension);
    const bool dropped = extension == ".txt" || extension == ".bas";
    Place(UpperText(dropped ? split.name : entry.name), kApplesoftType, kApplesoftStart,
          program.program, false);
    return;
  }
  if (options_.text) {
    Place(UpperText(entry.name), 0x04, 0, HostTextToProdos(bytes), false);
    return;
  }
  if (HasSuffix(entry.name, ".as") || (!tag && HasAppleSingleMagic(bytes))) {
    PlaceAppleSingle(entry, bytes);
    return;
  }
  if (tag) {
    if (tag->resource) {
      ReportError(console_, VisibleHostText(entry.name) +
                                ": a resource fork: a DOS file has none");
      return;
    }
    Place(tag->name, tag->file_type, tag->aux_type, bytes, entry.read_only);
    return;
  }
  if (LooksLikeFileArchive(std::span<const uint8_t>(bytes).first(
          std::min<std::size_t>(bytes.size(), 16384)))) {
    ReportError(console_, VisibleHostText(entry.name) +
                              " holds a file archive: import it into a ProDOS volume");
    return;
  }
  const uint8_t type = FileTypeFromExtension(split.extension);
  Place(UpperText(entry.name), type, type == 0xFF ? 0x2000 : 0, bytes, false);
}

void DosImporter::ImportTyped(const std::string& typed) {
  std::string pattern = ExpandHostPath(host_, typed);
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  const std::string folder = SplitHostPath(pattern).folder;
  if (LastComponent(pattern).find_first_of("*?") == std::string::npos) {
    auto entry = host_.Look(pattern);
    if (entry && entry->folder) {
      ReportError(console_, VisibleHostText(typed) + " is a folder: a DOS disk has none");
      return;
    }
  }
  const std::vector<HostEntry> matches = FindHostEntries(host_, pattern, false);
  if (matches.empty()) {
    ReportError(console_, "File not found");
    return;
  }
  for (const HostEntry& entry : matches) ImportOne(folder, entry);
}

}  // namespace prodos
