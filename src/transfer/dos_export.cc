// DOS files out to the host, each as the ProDOS file it converts to, in the
// forms export writes.
#include <algorithm>
#include <memory>

#include "display/applesoft.h"
#include "display/integer_basic.h"
#include "display/picture.h"
#include "display/png_file.h"
#include "host/host_path.h"
#include "host/visible_text.h"
#include "transfer/apple_single.h"
#include "transfer/dos_transfer.h"
#include "transfer/host_output.h"
#include "transfer/naps.h"
#include "transfer/text_convert.h"

namespace prodos {
namespace {

constexpr uint8_t kIntegerType = 0xFA;
constexpr uint8_t kApplesoftType = 0xFC;
// ProDOS's access bytes of an unlocked and a locked file.
constexpr uint8_t kUnlockedAccess = 0xE3;
constexpr uint8_t kLockedAccess = 0x21;

// "T18 S3, T18 S4 and 2 more".
std::string SectorList(const std::vector<DosTs>& sectors) {
  std::string text;
  const std::size_t shown = std::min<std::size_t>(sectors.size(), 4);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) text += i + 1 == shown && shown == sectors.size() ? " and " : ", ";
    text += SectorName(sectors[i]);
  }
  if (sectors.size() > shown) text += " and " + std::to_string(sectors.size() - shown) + " more";
  return text;
}

// Why a file's T/S lists are not whole, as its export says it.
std::string ListFault(const DosFileMap& map) {
  switch (map.end) {
    case DosFileMap::End::kLoop:
      return "its T/S list loops at " + SectorName(map.end_at);
    case DosFileMap::End::kOffDisk:
      return "its T/S list leads off the disk to " + SectorName(map.end_at);
    case DosFileMap::End::kUnreadable:
      return "its T/S list at " + SectorName(map.end_at) + " cannot be read";
    case DosFileMap::End::kWhole:
      break;
  }
  return "its T/S list names sectors off the disk";
}

}  // namespace

const char* DosWriteError(DosWriteResult result) {
  switch (result) {
    case DosWriteResult::kDone:
      return "";
    case DosWriteResult::kReadOnly:
      return "Disk write protected!";
    case DosWriteResult::kExists:
      return "File exists!";
    case DosWriteResult::kCatalogFull:
      return "Catalog full!";
    case DosWriteResult::kDiskFull:
      return "Disk full!";
    case DosWriteResult::kDamaged:
      return "File damaged: check shows what is wrong";
    case DosWriteResult::kLocked:
      return "File locked!";
    case DosWriteResult::kNotRecoverable:
      break;
  }
  return "Its sectors are in use or its T/S list is gone";
}

std::string DescribeDosError(const DosError& error) {
  return "sector " + SectorName(error.at) +
         (error.kind == DosError::Kind::kUnreadable ? " cannot be read"
                                                    : " cannot be written");
}

std::string HostNameOfDos(const std::string& dos_name) {
  std::string name = EscapeNapsName(dos_name);
  // Never a name that means a folder of its own.
  if (name.empty() || name.find_first_not_of('.') == std::string::npos) {
    std::string dots;
    for (std::size_t i = 0; i < std::max<std::size_t>(name.size(), 1); ++i) dots += "%2e";
    return dots;
  }
  return name;
}

// What a file goes out as: the ProDOS file, and for the picture form its
// PNG.
struct DosExporter::Out {
  DosAsProdos file;
  ExportForm form = ExportForm::kPlain;
  std::vector<uint8_t> png;
  std::vector<std::string> faults;
};

DosExporter::DosExporter(Console& console, HostSystem& host, const DosVolume& volume,
                         const ExportOptions& options)
    : console_(console), host_(host), volume_(volume), options_(options) {}

bool DosExporter::Read(const DosEntry& entry, Out& out) {
  const std::string name = VisibleImageText(entry.name());
  out.file = ReadAsProdos(volume_, entry, true);
  if (!out.file.complete()) {
    const DosFileMap map = volume_.MapOf(entry);
    const std::string why = !out.file.map_whole
                                ? ListFault(map)
                                : "sector " + SectorList(out.file.unreadable) +
                                      " could not be read";
    if (!options_.keep_unreadable) {
      ++not_readable_;
      ReportError(console_, name + ": " + why + " (export -k takes what can be read)");
      return false;
    }
    console_.WriteText(name + ": " + why + ": " +
                       (out.file.map_whole ? "zeros in its place." : "what it names goes out."));
    console_.WriteLineEnd();
  }
  if (out.file.contents.short_of_length) {
    console_.WriteText(name + ": its length says more than its sectors hold: " +
                       std::to_string(out.file.contents.data.size()) + " bytes go out.");
    console_.WriteLineEnd();
  }
  out.form = options_.form;
  const ProdosContents& c = out.file.contents;
  if (out.form == ExportForm::kPicture) {
    const auto kind = RecognisePicture(c.file_type, c.aux_type, c.data.size());
    const auto decoded =
        kind ? DecodePicture(c.data, *kind, options_.monochrome) : std::nullopt;
    if (!decoded) {
      out.form = ExportForm::kPlain;
    } else {
      out.png = EncodePng(decoded->image);
      out.faults = decoded->faults;
    }
  }
  return true;
}

std::string DosExporter::NameFor(const DosEntry& entry, const Out& out) const {
  const std::string name = entry.name();
  const ProdosContents& c = out.file.contents;
  switch (out.form) {
    case ExportForm::kNaps:
      return NapsName(name, c.file_type, c.aux_type, false);
    case ExportForm::kAppleSingle:
      return HostNameOfDos(name) + ".as";
    case ExportForm::kText:
    case ExportForm::kBasicListing:
      return HostNameOfDos(name) + ".txt";
    case ExportForm::kPicture:
      return HostNameOfDos(name) + ".png";
    case ExportForm::kPlain:
      break;
  }
  return HostNameOfDos(name);
}

bool DosExporter::Write(const DosEntry& entry, const Out& out, const std::string& path,
                        const std::string& shown) {
  (void)shown;
  const ProdosContents& c = out.file.contents;
  std::vector<uint8_t> bytes;
  switch (out.form) {
    case ExportForm::kPlain:
    case ExportForm::kNaps:
      bytes = c.data;
      break;
    case ExportForm::kText:
      bytes = ProdosTextToHost(c.data);
      break;
    case ExportForm::kBasicListing:
      bytes = ListingFileText(c.file_type == kIntegerType ? ListIntegerBasic(c.data)
                                                      : ListApplesoft(c.data, c.aux_type));
      break;
    case ExportForm::kPicture:
      bytes = out.png;
      break;
    case ExportForm::kAppleSingle: {
      AppleSingle single;
      single.name = out.file.name;
      single.data = c.data;
      single.access = out.file.locked ? kLockedAccess : kUnlockedAccess;
      single.file_type = c.file_type;
      single.aux_type = c.aux_type;
      single.created = single.modified = 0;
      bytes = WriteAppleSingle(single);
      break;
    }
  }
  std::unique_ptr<HostOutput> output;
  if (HostOutput::Begin(console_, host_, options_.open_images, path, output) !=
      HostOutput::Start::kReady)
    return false;
  output->stream().WriteAt(0, bytes.data(), bytes.size());
  output->Commit();
  // A locked file goes out without write permission, as a ProDOS file
  // whose write bit is clear does, and comes back locked.
  if (out.form == ExportForm::kNaps && out.file.locked) host_.SetReadOnly(output->path());
  for (const std::string& fault : out.faults) {
    console_.WriteText(VisibleImageText(entry.name()) + ": " + fault);
    console_.WriteLineEnd();
  }
  if (out.form == ExportForm::kPicture) ++pictures_;
  ++exported_;
  return true;
}

void DosExporter::ExportFile(const DosEntry& entry, const std::string& typed) {
  const std::string name = VisibleImageText(entry.name());
  const ProdosTypeOfDos type = ProdosTypeOf(entry.type_byte());
  if (options_.form == ExportForm::kBasicListing && type.file_type != kApplesoftType &&
      type.file_type != kIntegerType) {
    ReportError(console_, "Not a BASIC program!");
    return;
  }
  Out out;
  if (!Read(entry, out)) return;
  if (options_.form == ExportForm::kPicture && out.form != ExportForm::kPicture) {
    ReportError(console_, name + ": not a picture");
    return;
  }
  if (options_.form == ExportForm::kBasicListing && type.file_type == kIntegerType &&
      !LooksLikeIntegerBasic(out.file.contents.data)) {
    ReportError(console_, "Not a BASIC program!");
    return;
  }
  const std::string expanded = ExpandHostPath(host_, typed);
  if (!typed.empty() && typed.back() == '/') EnsureHostFolder(host_, expanded);
  if (typed.empty() || IsHostFolder(host_, expanded)) {
    const std::string file = NameFor(entry, out);
    Write(entry, out, JoinHostPath(expanded, file), JoinHostPath(typed, file));
  } else {
    Write(entry, out, expanded, typed);
  }
}

void DosExporter::ExportAll(const std::string& typed) {
  const std::string folder = ExpandHostPath(host_, typed);
  if (!typed.empty()) EnsureHostFolder(host_, folder);
  for (const DosEntry& entry : volume_.files()) {
    Out out;
    if (!Read(entry, out)) continue;
    // In a folder, a listing only of what is a BASIC program, line feeds
    // only in what is text; the others as they are.
    const uint8_t type = out.file.contents.file_type;
    if (out.form == ExportForm::kBasicListing) {
      const bool basic = type == kApplesoftType ||
                         (type == kIntegerType && LooksLikeIntegerBasic(out.file.contents.data));
      if (!basic) out.form = ExportForm::kPlain;
    }
    if (out.form == ExportForm::kText && type != kProdosTxt) out.form = ExportForm::kPlain;
    const std::string file = NameFor(entry, out);
    const std::string shown = JoinHostPath(typed, file);
    console_.WriteText("Exporting... " + VisibleHostText(shown));
    console_.WriteLineEnd();
    Write(entry, out, JoinHostPath(folder, file), shown);
  }
}

void DosExporter::ReportSummary() {
  console_.WriteText(ExportSummary(exported_, not_readable_,
                                  options_.form == ExportForm::kPicture ? &pictures_ : nullptr));
  console_.WriteLineEnd();
}

}  // namespace prodos
