#include "formats/image_table.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/binary2.h"
#include "formats/byte_fields.h"
#include "formats/disk13.h"
#include "formats/disk_copy.h"
#include "formats/gzip.h"
#include "formats/nibble_image.h"
#include "formats/nufx.h"
#include "formats/nufx_disk.h"
#include "formats/woz.h"

namespace prodos {
namespace {

// What stat shows of a 2MG comment at most.
constexpr uint64_t kMax2mgComment = 4096;

ContainerOpen Opened(std::unique_ptr<DiskContainer> container) {
  ContainerOpen result;
  result.status = ContainerOpen::Status::kOpened;
  result.container = std::move(container);
  return result;
}

ContainerOpen Refused(ContainerOpen::Status status, std::string what) {
  ContainerOpen result;
  result.status = status;
  result.what = std::move(what);
  return result;
}

// A track-level verdict on a disk whose tracks held no ProDOS sectors. A
// disk of 13-sector tracks is none either, but its sectors come with the
// verdict, read from the same tracks, for a DOS 3.2 volume.
template <typename Image>
ContainerOpen CheckTracks(std::unique_ptr<Image> image, const std::string& kind,
                          Disk13Image::Kind kind13) {
  const GcrDisk& disk = image->disk();
  if (disk.sectors_found() == 0 && disk.thirteen_sector_marks() > 0) {
    ContainerOpen refused =
        Refused(ContainerOpen::Status::kNotProdos, "DOS 3.2 disk (13 sectors)");
    auto thirteen = Disk13Image::FromTracks(image->bytes(), disk.tracks(), kind13,
                                            image->Describe(), image->Fields());
    thirteen->set_write_protected(image->write_protected());
    refused.container = std::move(thirteen);
    return refused;
  }
  if (disk.sectors_found() == 0) {
    return Refused(ContainerOpen::Status::kNotProdos,
                   kind + " with no readable 16-sector tracks");
  }
  return Opened(std::move(image));
}

// The volume name in block 2's directory header, when there is one.
std::string VolumeName(const std::vector<uint8_t>& blocks) {
  if (blocks.size() < 3 * 512) return "";
  const uint8_t* header = blocks.data() + 2 * 512 + 4;
  if ((header[0] >> 4) != 0xF) return "";
  std::string name;
  for (int i = 0; i < (header[0] & 0x0F); ++i) {
    const char c = static_cast<char>(header[1 + i]);
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.')) return "";
    name += c;
  }
  return name;
}

std::string Kilobytes(const char* what, uint32_t blocks) {
  return std::string(what) + ", " + std::to_string(blocks / 2) + "K";
}

// --- Raw ProDOS-order blocks: whatever no other row takes.

bool AnyFile(const ImageProbe&) { return true; }

std::optional<ImageLayout> RawLayout(const ImageProbe&) { return ImageLayout{}; }

std::string DescribeRaw(const ImageLayout&) { return "ProDOS-order image"; }

std::vector<uint8_t> EncodeRaw(const std::vector<uint8_t>& blocks) { return blocks; }

std::string NewRaw(uint32_t) { return "ProDOS-order image"; }

// --- 2MG of blocks, read in place.

bool Starts2mg(const ImageProbe& probe) {
  return probe.head.size() >= 4 && std::memcmp(probe.head.data(), "2IMG", 4) == 0;
}

std::optional<ImageLayout> Locate2mg(const ImageProbe& probe) {
  const auto parsed =
      Parse2mgHeader(probe.head.data(), probe.head.size(), probe.file_size);
  // Nibbles, or less data than the header says: not blocks in the file.
  if (!parsed || parsed->format > 1 || parsed->data_length < kImageBlockSize * 3)
    return std::nullopt;
  ImageLayout layout;
  layout.is_2mg = true;
  layout.order = parsed->format == 0 ? SectorOrder::kDos : SectorOrder::kProdos;
  layout.data_offset = parsed->data_offset;
  layout.data_length = parsed->data_length;
  layout.locked = parsed->locked;
  return layout;
}

std::string Describe2mg(const ImageLayout& layout) {
  return layout.order == SectorOrder::kDos ? "2MG, DOS order" : "2MG, ProDOS order";
}

// The comment's lines joined into one line of stat.
std::string CommentLine(const std::string& text) {
  std::string comment;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (i + 1 < text.size()) comment += " / ";
    } else {
      comment += text[i];
    }
  }
  return comment;
}

// The locked flag, the creator code and the comment (plain text with CR
// line ends, somewhere in the file); a comment whose place lies outside the
// file is left out.
void Stat2mg(const ImageReader& read, uint64_t size, const ImageLayout& layout,
             ImageFields& fields) {
  fields.push_back({"Locked", layout.locked ? "yes" : "no"});
  uint8_t header[k2mgHeaderSize] = {};
  if (read(0, header, sizeof header) < sizeof header) return;
  fields.push_back(
      {"Creator", std::string(reinterpret_cast<const char*>(header + 4), 4)});
  const uint64_t offset = GetLe32(header + 0x20);
  const uint64_t length = std::min<uint64_t>(GetLe32(header + 0x24), kMax2mgComment);
  if (length == 0 || offset < k2mgHeaderSize || offset + length > size) return;
  std::string text(static_cast<std::size_t>(length), '\0');
  text.resize(read(offset, reinterpret_cast<uint8_t*>(text.data()), text.size()));
  const std::string comment = CommentLine(text);
  if (!comment.empty()) fields.push_back({"Comment", comment});
}

std::vector<uint8_t> Encode2mg(const std::vector<uint8_t>& blocks) {
  const auto header = Make2mgHeader(static_cast<uint16_t>(blocks.size() / 512), 1);
  std::vector<uint8_t> bytes;
  bytes.reserve(header.size() + blocks.size());
  bytes.resize(header.size());
  std::memcpy(bytes.data(), header.data(), header.size());
  bytes.insert(bytes.end(), blocks.begin(), blocks.end());
  return bytes;
}

std::string New2mg(uint32_t) { return "2MG, ProDOS order"; }

// --- 2MG of nibbles, held in memory.

bool Starts2mgNibbles(const ImageProbe& probe) {
  const auto header =
      Parse2mgHeader(probe.head.data(), probe.head.size(), probe.file_size);
  return header && header->format == 2;
}

ContainerOpen Open2mgNibbles(std::vector<uint8_t> file, const std::string&, bool) {
  const auto header = Parse2mgHeader(file.data(), file.size(), file.size());
  if (!header) return Refused(ContainerOpen::Status::kUnsupported, "not a container");
  auto nib = NibbleImage::Open(std::move(file), header->data_offset, header->data_length,
                               true, header->locked);
  if (!nib) {
    return Refused(ContainerOpen::Status::kUnsupported,
                   "a 2MG of nibbles whose data is not 35 tracks");
  }
  return CheckTracks(std::move(nib), "2MG nibble image", Disk13Image::Kind::kNibbles);
}

// --- DOS 3.3 sector order, 140K, read in place.

// Whether block 2 reads as a volume directory when the head is taken in
// `layout`.
bool RootIn(const ImageProbe& probe, const ImageLayout& layout) {
  uint8_t block[kImageBlockSize];
  const BlockPieces pieces = PiecesOfBlock(layout, 2);
  for (int i = 0; i < pieces.count; ++i) {
    if (pieces.offset[i] > probe.head.size() ||
        pieces.size[i] > probe.head.size() - pieces.offset[i])
      return false;
    std::memcpy(block + pieces.at[i], probe.head.data() + pieces.offset[i],
                pieces.size[i]);
  }
  return LooksLikeProdosRoot(block, kDiskIISize / kImageBlockSize);
}

ImageLayout DosLayout() {
  ImageLayout dos;
  dos.order = SectorOrder::kDos;
  dos.data_length = kDiskIISize;  // a Disk II image never grows
  return dos;
}

// A Disk II image whose volume is found in DOS order only, or in both and
// the name says DOS order.
bool ReadsInDosOrder(const ImageProbe& probe) {
  if (probe.file_size != kDiskIISize) return false;
  const bool as_prodos = RootIn(probe, ImageLayout{});
  return RootIn(probe, DosLayout()) && (!as_prodos || probe.dos_by_name);
}

std::optional<ImageLayout> LocateDos(const ImageProbe&) { return DosLayout(); }

std::string DescribeDos(const ImageLayout&) { return "DOS-order image"; }

std::vector<uint8_t> EncodeDos(const std::vector<uint8_t>& blocks) {
  std::vector<uint8_t> bytes(kDiskIISize);
  const ImageLayout dos = DosLayout();
  for (uint16_t b = 0; b < 280; ++b) {
    const BlockPieces pieces = PiecesOfBlock(dos, b);
    for (int i = 0; i < pieces.count; ++i)
      std::memcpy(bytes.data() + pieces.offset[i], blocks.data() + b * 512 + pieces.at[i],
                  pieces.size[i]);
  }
  return bytes;
}

std::string NewDos(uint32_t) { return "DOS-order image"; }

// --- WOZ.

bool StartsWoz(const ImageProbe& probe) {
  const uint8_t* head = probe.head.data();
  return probe.head.size() >= 4 &&
         (std::memcmp(head, "WOZ1", 4) == 0 || std::memcmp(head, "WOZ2", 4) == 0);
}

ContainerOpen OpenWoz(std::vector<uint8_t> file, const std::string&, bool) {
  std::string error;
  auto woz = WozImage::Open(std::move(file), error);
  if (!woz) return Refused(ContainerOpen::Status::kUnsupported, error);
  if (woz->info().disk_type != 2)
    return CheckTracks(std::move(woz), "WOZ image", Disk13Image::Kind::kWoz);
  if (woz->disk().sectors_found() == 0) {
    return Refused(ContainerOpen::Status::kNotProdos,
                   "WOZ image with no readable 3.5 inch sectors");
  }
  return Opened(std::move(woz));
}

std::string NewWoz(uint32_t blocks) {
  return blocks == 280 ? "WOZ 2, 5.25 inch" : "WOZ 2, 3.5 inch";
}

// --- Nibble tracks.

bool LooksNibbles(const ImageProbe& probe) {
  return LooksLikeNibbles(probe.head.data(),
                          std::min<std::size_t>(probe.head.size(), kNibTrackSize),
                          probe.file_size);
}

ContainerOpen OpenNibbles(std::vector<uint8_t> file, const std::string&, bool) {
  const std::size_t size = file.size();
  return CheckTracks(NibbleImage::Open(std::move(file), 0, size, false, false),
                     "nibble image", Disk13Image::Kind::kNibbles);
}

std::string NewNib(uint32_t) { return "nibble image (.nib)"; }

// --- DiskCopy 4.2.

bool LooksDiskCopy(const ImageProbe& probe) {
  return LooksLikeDiskCopy(probe.head.data(), probe.head.size(), probe.file_size);
}

ContainerOpen OpenDiskCopy(std::vector<uint8_t> file, const std::string&, bool) {
  return Opened(DiskCopyImage::Open(std::move(file)));
}

std::vector<uint8_t> EncodeDc(const std::vector<uint8_t>& blocks) {
  return EncodeDiskCopy(blocks, VolumeName(blocks));
}

std::string NewDiskCopy(uint32_t blocks) { return Kilobytes("DiskCopy 4.2", blocks); }

// --- ShrinkIt disk archives, bare or in a Binary II or .sea wrapper.

bool HoldsNuFx(const ImageProbe& probe) { return FindNuFx(probe.head).has_value(); }

ContainerOpen OpenShrinkIt(std::vector<uint8_t> file, const std::string&, bool) {
  std::string error;
  auto disk = NufxDisk::Open(std::move(file), &error);
  if (disk) return Opened(std::move(disk));
  return Refused(ContainerOpen::Status::kNotProdos,
                 error == "ShrinkIt archive holds no disk image"
                     ? "ShrinkIt file archive, not a disk: import it into a volume"
                     : error);
}

// The record is named after the volume, as extracting it names the image
// file.
std::vector<uint8_t> EncodeSdk(const std::vector<uint8_t>& blocks) {
  const std::string name = VolumeName(blocks);
  return MakeDiskArchive(blocks, name.empty() ? "DISK" : name);
}

std::string NewShrinkIt(uint32_t blocks) {
  return Kilobytes("ShrinkIt disk archive", blocks);
}

// --- Binary II file archives: files to import, no disk to open. (A Binary
// II file around a ShrinkIt archive is the ShrinkIt row's.)

bool HoldsBinary2Files(const ImageProbe& probe) { return IsBinary2(probe.head); }

ContainerOpen OpenBinary2(std::vector<uint8_t>, const std::string&, bool) {
  return Refused(ContainerOpen::Status::kNotProdos,
                 "Binary II file archive, not a disk: import it into a volume");
}

// --- 13-sector disks as plain sectors (.d13): never ProDOS; their sectors
// come with the verdict, for a DOS 3.2 volume.

bool SizeOfD13(const ImageProbe& probe) { return probe.file_size == kD13Size; }

ContainerOpen OpenD13(std::vector<uint8_t> file, const std::string&, bool) {
  ContainerOpen refused =
      Refused(ContainerOpen::Status::kNotProdos, "DOS 3.2 disk (13 sectors)");
  refused.container = Disk13Image::FromD13(std::move(file));
  return refused;
}

// --- gzip around any other image.

bool StartsGzip(const ImageProbe& probe) {
  return IsGzip(probe.head.data(), probe.head.size());
}

ContainerOpen OpenGzip(std::vector<uint8_t> file, const std::string& name, bool inside) {
  if (inside)
    return Refused(ContainerOpen::Status::kUnsupported, "a gzip file inside a gzip file");
  ContainerOpen result;
  std::vector<uint8_t> inner;
  bool too_large = false;
  if (!Gunzip(file.data(), file.size(), kMaxInflated, inner, result.what, &too_large)) {
    // No volume is that large: said so, not as an image unknown.
    if (too_large) result.status = ContainerOpen::Status::kNotProdos;
    return result;
  }
  // "x.do.gz" holds "x.do"; a name without ".gz" says nothing of what it holds.
  const char* gz = FormatOf(ImageKind::kGzip).extensions[0].text;
  const std::string inner_name =
      HasExtension(name, gz) ? name.substr(0, name.size() - std::strlen(gz)) : "";
  ContainerOpen opened = OpenImageBytes(std::move(inner), inner_name, true);
  // A 13-sector disk inside is written back inside its gzip file too.
  if (!opened.container) return opened;
  opened.container =
      std::make_unique<GzipImage>(std::move(file), std::move(opened.container));
  return opened;
}

std::vector<uint8_t> EncodeGzip(const std::vector<uint8_t>& bytes) { return Gzip(bytes); }

constexpr auto kInPlace = ImageHeld::kInPlace;
constexpr auto kInMemory = ImageHeld::kInMemory;
constexpr auto kVolume = ImageHolds::kVolume;

// In the order lists give them.
constexpr ImageFormat kFormats[] = {
    {.kind = ImageKind::kRaw,
     .name = "ProDOS-order image",
     .extensions = {{".po"}, {".hdv"}},
     .probe = 90,
     .recognise = AnyFile,
     .held = kInPlace,
     .holds = kVolume,
     .locate = RawLayout,
     .describe = DescribeRaw,
     .stat = nullptr,
     .open = nullptr,
     .encode = EncodeRaw,
     .sizes = {},
     .describe_new = NewRaw,
     .listed = Listed::kByExtensions,
     .list_name = nullptr,
     .convert_note = "the blocks as they are",
     .usage = "ProDOS-order blocks (so does a name of no format below)"},
    {.kind = ImageKind::kTwoImg,
     .name = "2MG image",
     .extensions = {{".2mg"}, {".2img", NameUse::kUnlisted}},
     .probe = 70,
     .recognise = Starts2mg,
     .held = kInPlace,
     .holds = kVolume,
     .locate = Locate2mg,
     .describe = Describe2mg,
     .stat = Stat2mg,
     .open = nullptr,
     .encode = Encode2mg,
     .sizes = {},
     .describe_new = New2mg,
     .listed = Listed::kByExtensions,
     .list_name = nullptr,
     .convert_note = nullptr,
     .usage = "a 2MG header, then ProDOS-order blocks"},
    {.kind = ImageKind::kTwoImgNibbles,
     .name = "2MG nibble image",
     .extensions = {{".2mg", NameUse::kSeen}},
     .probe = 40,
     .recognise = Starts2mgNibbles,
     .held = kInMemory,
     .holds = kVolume,
     .locate = nullptr,
     .describe = nullptr,
     .stat = nullptr,
     .open = Open2mgNibbles,
     .encode = nullptr,
     .sizes = {},
     .describe_new = nullptr,
     .listed = Listed::kNot,
     .list_name = nullptr,
     .convert_note = nullptr,
     .usage = nullptr},
    {.kind = ImageKind::kDosOrder,
     .name = "DOS-order image",
     .extensions = {{".do"}, {".dsk"}},
     .probe = 80,
     .recognise = ReadsInDosOrder,
     .held = kInPlace,
     .holds = kVolume,
     .locate = LocateDos,
     .describe = DescribeDos,
     .stat = nullptr,
     .open = nullptr,
     .encode = EncodeDos,
     .sizes = {280},
     .describe_new = NewDos,
     .listed = Listed::kByExtensions,
     .list_name = nullptr,
     .convert_note = "DOS order",
     .usage = "a 140 KB 5.25\" disk in DOS 3.3 sector order (280 blocks)"},
    {.kind = ImageKind::kWoz,
     .name = "WOZ disk",
     .extensions = {{".woz"}},
     .probe = 30,
     .recognise = StartsWoz,
     .held = kInMemory,
     .holds = kVolume,
     .locate = nullptr,
     .describe = nullptr,
     .stat = nullptr,
     .open = OpenWoz,
     .encode = EncodeWoz,
     .sizes = {280, 800, 1600},
     .describe_new = NewWoz,
     .listed = Listed::kByExtensions,
     .list_name = nullptr,
     .convert_note = nullptr,
     .usage = "WOZ 2: a 5.25\" disk (280 blocks) or a 3.5\" one (800, 1600)"},
    {.kind = ImageKind::kNib,
     .name = "nibble image",
     .extensions = {{".nib"}, {".nb2", NameUse::kSeen}},
     .probe = 60,
     .recognise = LooksNibbles,
     .held = kInMemory,
     .holds = kVolume,
     .locate = nullptr,
     .describe = nullptr,
     .stat = nullptr,
     .open = OpenNibbles,
     .encode = EncodeNib,
     .sizes = {280},
     .describe_new = NewNib,
     .listed = Listed::kByExtensions,
     .list_name = nullptr,
     .convert_note = nullptr,
     .usage = "a 5.25\" disk as 35 nibble tracks (280 blocks)"},
    {.kind = ImageKind::kDiskCopy,
     .name = "DiskCopy 4.2 image",
     .extensions = {{".dc42"}, {".dc", NameUse::kAlso}, {".image", NameUse::kAlso}},
     .probe = 50,
     .recognise = LooksDiskCopy,
     .held = kInMemory,
     .holds = kVolume,
     .locate = nullptr,
     .describe = nullptr,
     .stat = nullptr,
     .open = OpenDiskCopy,
     .encode = EncodeDc,
     .sizes = {800, 1600},
     .describe_new = NewDiskCopy,
     .listed = Listed::kByName,
     .list_name = "DiskCopy 4.2",
     .convert_note = nullptr,
     .usage = "DiskCopy 4.2 (also .dc, .image): a 3.5\" disk (800, 1600)"},
    {.kind = ImageKind::kShrinkIt,
     .name = "ShrinkIt disk archive",
     .extensions = {{".sdk"}, {".bxy", NameUse::kSeen}, {".sea", NameUse::kSeen}},
     .probe = 20,
     .recognise = HoldsNuFx,
     .held = kInMemory,
     .holds = kVolume,
     .locate = nullptr,
     .describe = nullptr,
     .stat = nullptr,
     .open = OpenShrinkIt,
     .encode = EncodeSdk,
     .sizes = {},
     .describe_new = NewShrinkIt,
     .listed = Listed::kByNameAndExtensions,
     .list_name = "ShrinkIt disk archives",
     .convert_note = "a ShrinkIt disk archive",
     .usage = "a ShrinkIt disk archive (LZW/2)"},
    {.kind = ImageKind::kGzip,
     .name = "gzip file",
     .extensions = {{".gz"}},
     .probe = 10,
     .recognise = StartsGzip,
     .held = kInMemory,
     .holds = ImageHolds::kImage,
     .locate = nullptr,
     .describe = nullptr,
     .stat = nullptr,
     .open = OpenGzip,
     .encode = EncodeGzip,
     .sizes = {},
     .describe_new = nullptr,
     .listed = Listed::kByName,
     .list_name = "any of them gzipped",
     .convert_note = "after any of them compresses it",
     .usage = "after any of them compresses it with gzip"},
    {.kind = ImageKind::kDisk13,
     .name = "13-sector image",
     .extensions = {{".d13", NameUse::kSeen}},
     .probe = 85,
     .recognise = SizeOfD13,
     .held = kInMemory,
     .holds = kVolume,
     .locate = nullptr,
     .describe = nullptr,
     .stat = nullptr,
     .open = OpenD13,
     .encode = nullptr,
     .sizes = {},
     .describe_new = nullptr,
     .listed = Listed::kNot,
     .list_name = nullptr,
     .convert_note = nullptr,
     .usage = nullptr},
    {.kind = ImageKind::kBinaryII,
     .name = "Binary II file archive",
     .extensions = {{".bny", NameUse::kSeen}, {".bqy", NameUse::kSeen}},
     .probe = 25,
     .recognise = HoldsBinary2Files,
     .held = kInMemory,
     .holds = kVolume,
     .locate = nullptr,
     .describe = nullptr,
     .stat = nullptr,
     .open = OpenBinary2,
     .encode = nullptr,
     .sizes = {},
     .describe_new = nullptr,
     .listed = Listed::kNot,
     .list_name = nullptr,
     .convert_note = nullptr,
     .usage = nullptr},
};

// The rows in the order the recogniser tries them.
constexpr std::array<const ImageFormat*, std::size(kFormats)> ProbeOrder() {
  std::array<const ImageFormat*, std::size(kFormats)> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = &kFormats[i];
  std::sort(order.begin(), order.end(), [](const ImageFormat* a, const ImageFormat* b) {
    return a->probe < b->probe;
  });
  return order;
}
constexpr auto kProbeOrder = ProbeOrder();

}  // namespace

std::span<const ImageFormat> ImageFormats() { return kFormats; }

ImageProbe ProbeOf(std::span<const uint8_t> head, uint64_t file_size,
                   const std::string& name) {
  // Only the first name of DOS order, ".do", says so; ".dsk" is either.
  return {head, file_size,
          HasExtension(name, FormatOf(ImageKind::kDosOrder).extensions[0].text)};
}

const ImageFormat& FormatOf(ImageKind kind) {
  for (const ImageFormat& format : kFormats) {
    if (format.kind == kind) return format;
  }
  return kFormats[0];
}

const ImageFormat& RecogniseImage(const ImageProbe& probe) {
  for (const ImageFormat* format : kProbeOrder) {
    if (format->recognise(probe)) return *format;
  }
  return FormatOf(ImageKind::kRaw);
}

std::optional<ImageLayout> LocatePlainImage(const ImageProbe& probe) {
  for (const ImageFormat* format : kProbeOrder) {
    if (format->held == ImageHeld::kInPlace && format->recognise(probe))
      return format->locate(probe);
  }
  return ImageLayout{};
}

bool HasExtension(const std::string& name, const char* extension) {
  const std::size_t size = std::strlen(extension);
  if (name.size() < size) return false;
  for (std::size_t i = 0; i < size; ++i) {
    const auto lower = [](char c) {
      return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    };
    if (lower(name[name.size() - size + i]) != lower(extension[i])) return false;
  }
  return true;
}

uint32_t DefaultBlocks(const ImageFormat& format) {
  if (format.sizes[0] == 0 || HoldsBlocks(format, kDefaultBlankBlocks))
    return kDefaultBlankBlocks;
  return format.sizes[0];
}

bool HoldsBlocks(const ImageFormat& format, uint32_t blocks) {
  if (format.sizes[0] == 0) return true;
  if (blocks == 0) return false;
  return std::find(std::begin(format.sizes), std::end(format.sizes), blocks) !=
         std::end(format.sizes);
}

}  // namespace prodos
