// convert: the current volume, every block of it, written into a new image
// file of the format its name gives.
#include "shell/image_commands.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "device/sector_device.h"
#include "dos/dos_format.h"
#include "dos/dos_open.h"
#include "formats/image_table.h"
#include "host/host_path.h"
#include "host/host_system.h"
#include "host/visible_text.h"
#include "host/words.h"
#include "shell/arguments.h"
#include "shell/commands.h"
#include "shell/dos_commands.h"
#include "transfer/host_output.h"
#include "volume/bitmap.h"
#include "volume/volume.h"
#include "write/format_volume.h"

namespace prodos {
namespace {

// Blocks asked of the device at a time.
constexpr uint32_t kReadRun = 128;

// The volume's total_blocks blocks as they stand now, block 0 first; the
// numbers of those that could not be read go to `unreadable`, ascending.
std::vector<uint8_t> ReadVolumeBlocks(const Volume& volume,
                                      std::vector<uint32_t>& unreadable) {
  const uint32_t total = volume.total_blocks();
  // Past the end of the image file there is nothing to ask for.
  const uint32_t held = std::min<uint32_t>(total, volume.image_blocks());
  std::vector<uint8_t> blocks(std::size_t{total} * kBlockSize);
  for (uint32_t first = 0; first < held; first += kReadRun) {
    const uint32_t count = std::min(kReadRun, held - first);
    uint8_t* at = blocks.data() + std::size_t{first} * kBlockSize;
    try {
      volume.ReadRun(static_cast<uint16_t>(first), count, at);
      continue;
    } catch (const VolumeError&) {
    }
    // One by one, to name every block that failed and keep the others.
    for (uint32_t i = 0; i < count; ++i) {
      try {
        volume.ReadRun(static_cast<uint16_t>(first + i), 1, at + i * kBlockSize);
      } catch (const VolumeError&) {
        unreadable.push_back(first + i);
      }
    }
  }
  for (uint32_t block = held; block < total; ++block) unreadable.push_back(block);
  // The bitmap in memory is the volume's; blocks of it not yet written
  // back (a write that failed) go in as memory has them.
  const VolumeBitmap& bitmap = volume.bitmap();
  if (bitmap.changed()) {
    for (int i = 0; i < bitmap.block_count(); ++i) {
      const uint32_t block = uint32_t{bitmap.start_block()} + static_cast<uint32_t>(i);
      if (!bitmap.dirty(i) || block >= total) continue;
      std::copy_n(bitmap.bits().data() + i * kBlockSize, kBlockSize,
                  blocks.data() + std::size_t{block} * kBlockSize);
    }
  }
  return blocks;
}

// "block 7", "blocks 7-9, 12 and 40": runs of consecutive numbers, the
// first ten of them, then how many blocks in all.
std::string BlockList(const std::vector<uint32_t>& blocks) {
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  for (uint32_t block : blocks) {
    if (!runs.empty() && runs.back().second + 1 == block) {
      runs.back().second = block;
    } else {
      runs.push_back({block, block});
    }
  }
  constexpr std::size_t kShown = 10;
  std::string text = blocks.size() == 1 ? "block " : "blocks ";
  const std::size_t shown = std::min(runs.size(), kShown);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) text += (i + 1 == shown && runs.size() <= kShown) ? " and " : ", ";
    text += std::to_string(runs[i].first);
    if (runs[i].second != runs[i].first) text += "-" + std::to_string(runs[i].second);
  }
  if (runs.size() > kShown)
    text += ", ... (" + std::to_string(blocks.size()) + " in all)";
  return text;
}

// A new image file of `format` holding `blocks`, written beside its name
// and renamed when complete (after the Overwrite question, unless it is
// the open image); "Wrote NAME: what, N blocks". False when it was not.
bool WriteImageFile(Console& console, HostSystem& host,
                    const std::vector<const BlockDevice*>& open, const std::string& typed,
                    const std::string& path, const ImageFileFormat& format,
                    std::vector<uint8_t> blocks) {
  const auto total = static_cast<uint32_t>(blocks.size() / kBlockSize);
  std::vector<uint8_t> bytes;
  if (format.kind == ImageKind::kRaw && !format.gzip && total > 0) {
    bytes = std::move(blocks);  // the file is the blocks: no copy of them
  } else {
    EncodeResult encoded = EncodeImage(format, blocks);
    if (!encoded.ok) {
      ReportError(console, encoded.error);
      return false;
    }
    std::vector<uint8_t>().swap(blocks);
    bytes = std::move(encoded.bytes);
  }
  std::unique_ptr<HostOutput> output;
  if (HostOutput::Begin(console, host, open, path, output) != HostOutput::Start::kReady)
    return false;
  output->stream().WriteAt(0, bytes.data(), bytes.size());
  // On the disk before the name makes it the file.
  if (output->seekable()) output->stream().Sync();
  output->Commit();
  console.WriteText(VisibleHostText("Wrote " + typed + ": " +
                                    DescribeNewImage(format, total) + ", " +
                                    std::to_string(total) + " blocks"));
  console.WriteLineEnd();
  return true;
}

// The pieces of a media file at their offsets; where the output can't
// leave holes (a pipe, a device), zeros between them. On the disk before
// the name makes it the file.
void WriteMediaFile(HostOutput& output, const MediaFile& file) {
  HostStream& stream = output.stream();
  uint64_t at = 0;
  const std::vector<uint8_t> zeros(64 * 1024, 0);
  auto fill_to = [&](uint64_t end) {
    while (!output.seekable() && at < end) {
      const auto size = static_cast<std::size_t>(std::min<uint64_t>(zeros.size(), end - at));
      stream.WriteAt(at, zeros.data(), size);
      at += size;
    }
  };
  for (const auto& [offset, bytes] : file.pieces) {
    fill_to(offset);
    stream.WriteAt(offset, bytes.data(), bytes.size());
    at = offset + bytes.size();
  }
  fill_to(file.size);
  if (output.seekable()) {
    stream.Truncate(file.size);
    stream.Sync();
  }
  output.Commit();
}

}  // namespace

std::optional<BlankVolume> ParseBlankVolume(const std::vector<std::string>& words,
                                            std::string& error) {
  BlankVolume wanted;
  const std::string& image = words.at(0);
  if (auto format = FormatForName(image)) {
    wanted.format = *format;
  } else if (NamesOnlyWrapper(image)) {
    error = image + ": say which format to compress before " +
            FormatOf(ImageKind::kGzip).extensions[0].text + ": " + ImageExtensionsText();
    return std::nullopt;
  } else {
    // A name of no format (a typing slip, "typo.wzo") writes no image, as
    // convert writes none.
    error = image + ": no image format has that name. It must end in " +
            ImageExtensionsText() + ".";
    return std::nullopt;
  }
  wanted.blocks = DefaultBlocks(FormatOf(wanted.format.kind));
  if (words.size() >= 2) {
    const std::string& typed = words[1];
    const bool digits = !typed.empty() && typed.size() <= 9 &&
                        std::all_of(typed.begin(), typed.end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
    const uint32_t blocks = digits ? static_cast<uint32_t>(std::stoul(typed)) : 0;
    if (blocks < kMinVolumeBlocks || blocks > kMaxVolumeBlocks) {
      error = "BLOCKS must be a number from " + std::to_string(kMinVolumeBlocks) +
              " to " + std::to_string(kMaxVolumeBlocks) + ", not \"" + typed + "\"";
      return std::nullopt;
    }
    wanted.blocks = blocks;
  }
  wanted.name = UpperText(words.size() >= 3 ? words[2] : "BLANK");
  if (!IsValidProdosName(wanted.name)) {
    error = "\"" + words[2] +
            "\" is not a ProDOS volume name (a letter, then letters, digits and dots; at "
            "most "
            "15)";
    return std::nullopt;
  }
  return wanted;
}

std::vector<uint8_t> BlankVolumeBlocks(const BlankVolume& wanted, const DateTime& when) {
  std::vector<uint8_t> volume(std::size_t{wanted.blocks} * kBlockSize, 0);
  FormatBlankVolume(static_cast<uint16_t>(wanted.blocks), wanted.name, when,
                    [&](uint16_t block, const BlockBuffer& data) {
                      std::copy(data.begin(), data.end(),
                                volume.begin() + std::size_t{block} * kBlockSize);
                    });
  return volume;
}

namespace {

// convert of a DOS 3.3 disk: its sectors in ProDOS order, as the encoders
// take a 140K disk's blocks. A sector that can't be read writes nothing.
void ConvertDosDisk(CommandContext& context, const DosVolume& volume,
                    const std::string& typed, const std::string& path,
                    const ImageFileFormat& format) {
  Console& console = context.console;
  if (volume.dos32() || volume.tracks() != kDos33Tracks) {
    ReportError(console, "convert writes 35-track DOS 3.3 disks only");
    return;
  }
  std::vector<uint8_t> dos_order(std::size_t{kDos33Tracks} * 16 * 256);
  for (int t = 0; t < kDos33Tracks; ++t) {
    for (int s = 0; s < 16; ++s) {
      const DosTs ts{static_cast<uint8_t>(t), static_cast<uint8_t>(s)};
      DosSector sector;
      if (!volume.ReadSector(ts, sector)) {
        ReportError(console, "Nothing written: " + SectorName(ts) + " can't be read");
        return;
      }
      std::copy(sector.begin(), sector.end(), dos_order.begin() + (t * 16 + s) * 256);
    }
  }
  WriteImageFile(console, context.session.host(), context.session.OpenImages(), typed, path,
                 format, DosOrderToBlocks(dos_order));
}

}  // namespace

void ConvertCommand(CommandContext& context, const std::string& tail) {
  Console& console = context.console;
  Session& session = context.session;
  HostSystem& host = session.host();
  auto arguments = ParseArguments(console, tail, "");
  if (!arguments) return;
  if (arguments->words.size() != 1) {
    ReportUsage(console, "convert NEWFILE");
    return;
  }
  const std::string& typed = arguments->words[0];
  const std::optional<ImageFileFormat> format = FormatForName(typed);
  if (!format) {
    ReportError(console, VisibleHostText(typed) +
                             ": no image format has that name. It must end in " +
                             ImageExtensionsText() + ".");
    return;
  }
  const std::string path = ExpandHostPath(host, typed);
  // Checked before the volume is read: these need no question.
  if (const auto entry = host.Look(path); entry && !entry->dangling) {
    for (const auto& open : session.volumes()) {
      if (open.image->IsHostFile(entry->device, entry->inode)) {
        ReportError(console, "Can't overwrite the open disk!");
        return;
      }
    }
    if (entry->folder) {
      ReportError(console, "Not a file!");
      return;
    }
  }

  if (const DosVolume* dos = session.CurrentDos()) {
    ConvertDosDisk(context, *dos, typed, path, *format);
    return;
  }
  Volume& volume = session.volume();
  std::vector<uint32_t> unreadable;
  std::vector<uint8_t> blocks = ReadVolumeBlocks(volume, unreadable);
  if (!unreadable.empty()) {
    // A block made up would be a block lost without a word.
    ReportError(console, "Nothing written: " + BlockList(unreadable) + " can't be read");
    return;
  }
  WriteImageFile(console, host, session.OpenImages(), typed, path, *format,
                 std::move(blocks));
}

namespace {

// newvol --partitions LAYOUT IMAGE [BLOCKS [NAME]]: the media written, then
// each of its volumes opened.
void NewMediaCommand(CommandContext& context, const std::string& layout,
                     const std::string& tail) {
  Console& console = context.console;
  Session& session = context.session;
  HostSystem& host = session.host();
  auto arguments = ParseArguments(console, tail, "");
  if (!arguments) return;
  const std::vector<std::string>& words = arguments->words;
  if (layout.empty() || words.empty() || words.size() > 3) {
    ReportUsage(console, "newvol --partitions LAYOUT IMAGE [BLOCKS] [NAME]");
    return;
  }
  std::string error;
  const auto media = ParseBlankMedia(layout, words, error);
  if (!media) {
    ReportError(console, VisibleHostText(error));
    return;
  }
  const std::string& typed = words[0];
  const std::string path = ExpandHostPath(host, typed);
  if (host.Look(path)) {
    ReportError(console, "File exists!");
    return;
  }
  const auto file = BlankMediaFile(*media, context.clock(), nullptr, error);
  if (!file) {
    ReportError(console, VisibleHostText(error));
    return;
  }
  std::unique_ptr<HostOutput> output;
  if (HostOutput::Begin(console, host, session.OpenImages(), path, output, true) !=
      HostOutput::Start::kReady)
    return;
  WriteMediaFile(*output, *file);
  console.WriteText(VisibleHostText("Wrote " + typed + ": " + DescribeBlankMedia(*media)));
  console.WriteLineEnd();
  OpenIntoSession(context, path, false);
}

}  // namespace

std::optional<BlankDosDisk> ParseBlankDos(const std::string& image,
                                          const std::string& volume,
                                          const std::string& boot_from, std::string& error) {
  BlankDosDisk wanted;
  const auto format = FormatForName(image);
  if (!format) {
    error = image + ": no image format has that name. It must end in " +
            ImageExtensionsText() + ".";
    return std::nullopt;
  }
  wanted.format = *format;
  if (!volume.empty()) {
    const auto number = ParseNumber(volume);
    if (!number || !IsDosVolumeNumber(static_cast<int>(*number))) {
      error = "--volume must be a number from 1 to 254, not \"" + volume + "\"";
      return std::nullopt;
    }
    wanted.volume = static_cast<int>(*number);
  }
  wanted.boot_from = boot_from;
  return wanted;
}

namespace {

// Tracks 0-2 of the DOS 3.3 disk in the image at `path`.
std::optional<std::vector<uint8_t>> BootTracksFrom(HostSystem& host, const std::string& path,
                                                   std::string& error) {
  OpenedDevice image = OpenImageDevice(host, ExpandHostPath(host, path), true);
  if (image.result != OpenResult::kOpened) {
    error = path + ": not a DOS 3.3 disk";
    return std::nullopt;
  }
  DosOpenHints hints;
  hints.plain_file = image.info.container.find("ProDOS-order") != std::string::npos;
  hints.prodos_order_name = HasExtension(path, ".po");
  const DosOnBlocks found = MountDosOnBlocks(image.device, hints);
  if (!found.volume || found.volume->dos32()) {
    error = path + ": not a DOS 3.3 disk";
    return std::nullopt;
  }
  BlockSectorDevice sectors(image.device, 16, found.file_order);
  std::string why;
  auto tracks = BootTracksOf(sectors, why);
  if (!tracks) error = path + ": " + why;
  return tracks;
}

}  // namespace

std::optional<std::vector<uint8_t>> BlankDosBlocks(HostSystem& host,
                                                   const BlankDosDisk& wanted,
                                                   std::string& error) {
  std::optional<std::vector<uint8_t>> boot;
  if (!wanted.boot_from.empty()) {
    boot = BootTracksFrom(host, wanted.boot_from, error);
    if (!boot) return std::nullopt;
  }
  return DosOrderToBlocks(MakeDos33Disk(wanted.volume, boot ? &*boot : nullptr));
}

namespace {

// newvol --dos IMAGE [--volume N] [--boot-from DISK].
void NewDosDisk(CommandContext& context, const std::vector<std::string>& words) {
  Console& console = context.console;
  HostSystem& host = context.session.host();
  std::string image, volume, boot;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const bool valued = (words[i] == "--volume" || words[i] == "--boot-from") &&
                        i + 1 < words.size();
    if (valued) {
      (words[i] == "--volume" ? volume : boot) = words[i + 1];
      ++i;
    } else if (words[i] != "--dos" && image.empty() && words[i][0] != '-') {
      image = words[i];
    } else if (words[i] != "--dos") {
      image.clear();
      break;
    }
  }
  if (image.empty()) {
    ReportUsage(console, "newvol --dos IMAGE [--volume N] [--boot-from DISK]");
    return;
  }
  std::string error;
  const auto wanted = ParseBlankDos(image, volume, boot, error);
  auto blocks = wanted ? BlankDosBlocks(host, *wanted, error) : std::nullopt;
  if (!blocks) {
    ReportError(console, VisibleHostText(error));
    return;
  }
  const std::string path = ExpandHostPath(host, image);
  if (host.Look(path)) {
    ReportError(console, "File exists!");
    return;
  }
  if (context.session.NameTaken(SessionNameOfFile(path))) {
    ReportError(console, "A volume named /" + SessionNameOfFile(path) + " is open already");
    return;
  }
  if (WriteImageFile(console, host, context.session.OpenImages(), image, path,
                     wanted->format, std::move(*blocks)))
    OpenIntoSession(context, path, false);
}

}  // namespace

void NewVolumeCommand(CommandContext& context, const std::string& tail) {
  Console& console = context.console;
  Session& session = context.session;
  HostSystem& host = session.host();
  std::string rest = tail;
  const std::string first = TakeWord(rest, false);
  if (first == "--partitions") {
    NewMediaCommand(context, TakeWord(rest, false), rest);
    return;
  }
  if (first.starts_with("--partitions=")) {
    NewMediaCommand(context, first.substr(std::string("--partitions=").size()), rest);
    return;
  }
  if (const auto words = QuietWords(tail);
      words && std::find(words->begin(), words->end(), "--dos") != words->end()) {
    NewDosDisk(context, *words);
    return;
  }
  auto arguments = ParseArguments(console, tail, "");
  if (!arguments) return;
  const std::vector<std::string>& words = arguments->words;
  if (words.empty() || words.size() > 3) {
    ReportUsage(console,
                "newvol [--partitions LAYOUT | --dos] IMAGE [BLOCKS] [NAME]");
    return;
  }
  const std::string& typed = words[0];
  std::string error;
  const auto wanted = ParseBlankVolume(words, error);
  if (!wanted) {
    ReportError(console, VisibleHostText(error));
    return;
  }
  const std::string& name = wanted->name;
  if (session.NameTaken(name)) {
    ReportError(console, "A volume named /" + name + " is open already");
    return;
  }
  const std::string path = ExpandHostPath(host, typed);
  if (host.Look(path)) {
    // A blank volume never takes the place of a file.
    ReportError(console, "File exists!");
    return;
  }
  if (WriteImageFile(console, host, session.OpenImages(), typed, path, wanted->format,
                     BlankVolumeBlocks(*wanted, context.clock())))
    OpenIntoSession(context, path, false);
}

}  // namespace prodos
