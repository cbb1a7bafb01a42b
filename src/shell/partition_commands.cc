// The commands and open lines of partitioned media: the volumes of a
// card's, a hard disk's or a CD-ROM's partitions taken into the session,
// and restore, which puts a volume from another image into a partition.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/image_open.h"
#include "device/partition_map.h"
#include "device/partition_restore.h"
#include "display/messages.h"
#include "host/bounded.h"
#include "host/host_path.h"
#include "host/visible_text.h"
#include "host/words.h"
#include "shell/arguments.h"
#include "shell/commands.h"
#include "volume/partition_volumes.h"
#include "volume/structures.h"
#include "write/block_writer.h"

namespace prodos {
namespace {

// What the open lines call an image that is nothing but its blocks.
constexpr const char* kPlainImage = "ProDOS-order image";

// The name a partition's volume is known by: its own, or with ".N" (N
// its partition's number) when another open volume has that, cut so that
// it stays a name of 15 characters at most. Empty when that is taken too.
std::string PartitionVolumeName(const Session& session, const std::string& own,
                                int number) {
  if (session.Named(own) == nullptr) return own;
  const std::string suffix = "." + std::to_string(number);
  const std::string name = own.substr(0, kProdosNameMax - suffix.size()) + suffix;
  return session.Named(name) == nullptr ? name : "";
}

// "/A01            MicroDrive partition 1 of 10, blocks 256-41215", and
// the name its volume has when it is known by another, and why it is
// read-only.
std::string PartitionLine(const Session& session, const Volume& volume) {
  const std::string& name = session.NameOf(volume);
  std::string line = "/" + name;
  line.resize(std::max<std::size_t>(16, line.size() + 1), ' ');
  line += volume.image().partition.place;
  const std::string own = volume.volume_header().name();
  if (!SameProdosName(own, name)) line += ", volume /" + own + " known as /" + name;
  if (session.WriterOf(volume) == nullptr)
    line += " (read-only: " + ReadOnlyReason(volume) + ")";
  return VisibleImageText(line);
}

// The volumes of the partitions into the session: the open lines, a
// volume's or a partition's that did not open, in map order; and the
// first volume added.
struct PartitionsAdded {
  std::vector<std::string> lines;
  Volume* first = nullptr;
};

PartitionsAdded AddEachPartition(Session& session, OpenedMedia& media,
                                 const std::string& name,
                                 const std::optional<std::string>& as_name) {
  PartitionsAdded added;
  auto volume_of = [&](int number) -> PartitionVolume* {
    for (PartitionVolume& opened : media.volumes) {
      if (opened.number == number) return &opened;
    }
    return nullptr;
  };
  for (const Partition& partition : media.map.partitions) {
    const std::string number = std::to_string(partition.number);
    PartitionVolume* opened = volume_of(partition.number);
    if (opened == nullptr) {
      // A DOS 3.3 partition is named here until DOS volumes open in the
      // session beside ProDOS ones.
      if (auto line = DescribeUnopened(partition))
        added.lines.push_back(VisibleImageText(*line));
      continue;
    }
    if (!opened->volume) {
      added.lines.push_back("partition " + number + ": " +
                            DescribeForeignDisk(opened->foreign) + ": not opened");
      continue;
    }
    const std::string own = opened->volume->volume_header().name();
    const std::string known = as_name
                                  ? UpperText(*as_name)
                                  : PartitionVolumeName(session, own, partition.number);
    if (known.empty() || session.Named(known) != nullptr) {
      added.lines.push_back("partition " + number + ": a volume named /" +
                            VisibleImageText(known.empty() ? own : known) +
                            " is open already: open -p " + number + " " +
                            VisibleHostText(name) + " AS NEWNAME");
      continue;
    }
    Volume& volume =
        session.Add(std::move(opened->volume), media.device, known, media.share);
    if (added.first == nullptr) added.first = &volume;
    added.lines.push_back(PartitionLine(session, volume));
  }
  for (const std::string& problem : media.map.problems)
    added.lines.push_back(VisibleImageText(problem));
  return added;
}

// The image's container and notes, said once, then the lines of its
// partitions; the first volume becomes current.
}  // namespace

bool AddPartitionVolumes(CommandContext& context, OpenedMedia& media,
                         const std::string& name,
                         const std::optional<std::string>& as_name) {
  Console& console = context.console;
  Session& session = context.session;
  const PartitionsAdded added = AddEachPartition(session, media, name, as_name);
  if (!console.quiet()) {
    console.WriteLineEnd();
    if (media.info.container != kPlainImage) {
      console.WriteText(media.info.container);
      console.WriteLineEnd();
    }
    for (const std::string& note : media.info.notes) {
      console.WriteText(VisibleHostText(note));
      console.WriteLineEnd();
    }
    for (const std::string& line : added.lines) {
      console.WriteText(line);
      console.WriteLineEnd();
    }
    console.WriteLineEnd();
  }
  if (added.first == nullptr) {
    ReportError(console, "No ProDOS volume opened from " + VisibleHostText(name));
    return false;
  }
  session.Enter(*added.first, kRootBlock);
  return true;
}

namespace {

// The image whose volume a restore puts in, opened for reading: a volume
// alone, not open in this session; nullptr when not (said on one line).
std::unique_ptr<BlockDevice> OpenRestoreSource(Console& console, Session& session,
                                               const std::string& typed,
                                               const std::string& path) {
  HostSystem& host = session.host();
  const std::string shown = VisibleHostText(typed);
  const auto entry = host.Look(path);
  if (!entry || entry->dangling) {
    ReportError(console, "file do not exit.");
    return nullptr;
  }
  if (entry->folder) {
    ReportError(console, shown + " is a folder, not a disk image");
    return nullptr;
  }
  for (const auto& open : session.volumes()) {
    if (open.volume->IsImageFile(entry->device, entry->inode)) {
      ReportError(console, "Disk in use: open already as /" + VisibleImageText(open.name));
      return nullptr;
    }
  }
  OpenedImage image = OpenImage(host, path, true);
  switch (image.status) {
    case OpenedImage::Status::kOpened:
      break;
    case OpenedImage::Status::kInUse:
      ReportError(console, "Disk in use by another program!");
      return nullptr;
    case OpenedImage::Status::kUnsupported:
      ReportError(console, "Unsupported disk image!");
      return nullptr;
    case OpenedImage::Status::kNotProdos:
      ReportError(console, shown + ": " + VisibleImageText(image.what));
      return nullptr;
  }
  if (ReadPartitionMap(*image.device).layout != PartitionLayout::kNone) {
    ReportError(console, shown +
                             " holds partitions of its own: open it and convert the "
                             "volume to restore into an image first");
    return nullptr;
  }
  return std::move(image.device);
}

// Why a planned restore writes nothing.
std::string RestoreRefusal(const RestorePlan& plan, const std::string& shown,
                           uint32_t source_blocks, int number) {
  const std::string partition = "partition " + std::to_string(number);
  switch (plan.status) {
    case RestoreStatus::kNoVolume:
      return shown + " holds no ProDOS volume";
    case RestoreStatus::kSourceShort:
      return shown + ": its volume claims " + std::to_string(plan.volume_blocks) +
             " blocks, the image holds " + std::to_string(source_blocks) +
             ": nothing written";
    case RestoreStatus::kTooLarge:
      return "The volume in " + shown + " has " + std::to_string(plan.volume_blocks) +
             " blocks; " + partition + " holds " + std::to_string(plan.partition_blocks) +
             ": nothing written";
    case RestoreStatus::kReadOnly:
      return kWriteProtected;
    case RestoreStatus::kUnreadable:
      return shown + ": block " + std::to_string(plan.block) +
             " can't be read: nothing written";
    case RestoreStatus::kUnwritable:
      return partition + ": block " + std::to_string(plan.block) + " could not be written";
    case RestoreStatus::kDone:
      break;
  }
  return "";
}

// The partition's place as it was opened, for the volume it holds after
// a restore (of `new_blocks`, 0 for none): the old volume's note that it
// was too large for the partition gone, the new one's there when it is.
ImageInfo RestoredInfo(ImageInfo info, uint32_t old_blocks, uint32_t new_blocks) {
  ImageInfo::Partition& partition = info.partition;
  auto& problems = partition.problems;
  if (auto note = VolumeOverrunNote(partition.number, old_blocks, partition.blocks))
    problems.erase(std::remove(problems.begin(), problems.end(), *note), problems.end());
  if (info.read_only_reason == kPartitionProblem) info.read_only_reason.clear();
  if (auto note = VolumeOverrunNote(partition.number, new_blocks, partition.blocks)) {
    problems.push_back(*note);
    if (info.read_only_reason.empty()) info.read_only_reason = kPartitionProblem;
  }
  return info;
}

// After a restore: the partition's volume mounted again and taken into
// the session under its name (or with .N), its open line said. Where
// nothing can be mounted the image is committed now, and closed when no
// other volume holds it.
void ReopenPartition(CommandContext& context, const std::shared_ptr<BlockDevice>& image,
                     const ImageShare& share, const ImageInfo& opened,
                     uint32_t old_blocks) {
  Console& console = context.console;
  Session& session = context.session;
  const uint32_t new_blocks =
      ProdosVolumeAt(*image, opened.partition.first, opened.partition.blocks).value_or(0);
  const ImageInfo info = RestoredInfo(opened, old_blocks, new_blocks);
  const ImageInfo::Partition& place = info.partition;
  Mounted mounted = MountVolume(
      share.Range(place.first, place.blocks, !info.read_only_reason.empty()), info);
  const int number = place.number;
  std::string name;
  if (mounted.volume)
    name = PartitionVolumeName(session, mounted.volume->volume_header().name(), number);
  if (name.empty()) {
    ReportError(console, "partition " + std::to_string(number) +
                             (mounted.volume ? ": its volume's name is taken: close that "
                                               "volume, then open -p " +
                                                   std::to_string(number) + " again"
                                             : " holds no volume now, only what the "
                                               "restore wrote of it; nothing outside it "
                                               "was written"));
    image->Commit();
    bool held = false;
    for (const auto& open : session.volumes()) held = held || open.image == image;
    if (!held) image->Close();
    return;
  }
  Volume& volume = session.Add(std::move(mounted.volume), image, name, share);
  if (!console.quiet()) {
    console.WriteText(PartitionLine(session, volume));
    console.WriteLineEnd();
    console.WriteLineEnd();
  }
}

// Asks before a restore; true for a yes.
bool AskRestore(Console& console, const RestorePlan& plan, const std::string& shown,
                const std::string& over, const std::string& place) {
  console.WriteText(VisibleImageText("Restore /" + plan.volume_name + " (" +
                                     std::to_string(plan.volume_blocks) + " blocks) from ") +
                    shown + VisibleImageText(" over /" + over + " (" + place + ")? "));
  if (AnswerIsYes(console.ReadAnswerChar())) return true;
  console.WriteLineEnd();
  return false;
}

// ", the other 800 zeroed": the blocks of the partition past the volume.
std::string ZeroedText(const RestorePlan& plan) {
  const uint32_t rest = plan.partition_blocks - plan.volume_blocks;
  return rest == 0 ? "" : ", the other " + std::to_string(rest) + " zeroed";
}

// What the restore made, said on one line.
void ReportRestore(Console& console, const RestorePlan& done, const RestorePlan& plan,
                   const std::string& shown, uint32_t source_blocks,
                   const ImageInfo::Partition& place) {
  if (done.status == RestoreStatus::kDone) {
    console.WriteText(
        VisibleImageText("Restored /" + plan.volume_name + " from ") + shown +
        VisibleImageText(" into " + place.place + ": " +
                         std::to_string(plan.volume_blocks) + " blocks" + ZeroedText(plan)));
    console.WriteLineEnd();
  } else if (done.status == RestoreStatus::kNoVolume ||
             done.status == RestoreStatus::kSourceShort) {
    // It held the volume when asked: a read of it failed since.
    ReportError(console, shown + " could not be read again: nothing written");
  } else {
    ReportError(console, RestoreRefusal(done, shown, source_blocks, place.number));
  }
}

}  // namespace

void RestoreCommand(CommandContext& context, const std::string& tail) {
  Console& console = context.console;
  Session& session = context.session;
  auto arguments = ParseArguments(console, tail, "");
  if (!arguments) return;
  if (arguments->words.size() != 1) {
    ReportUsage(console, "restore FILE");
    return;
  }
  Volume& volume = session.volume();
  const ImageInfo info = volume.image();
  const ImageShare* share = session.ShareOf(volume);
  if (info.partition.number == 0 || share == nullptr) {
    ReportError(console, "/" + VisibleImageText(session.NameOf(volume)) +
                             " is a whole image: restore puts a volume into a partition "
                             "of a card, a hard disk or a CD-ROM");
    return;
  }
  const std::string& typed = arguments->words[0];
  const std::string shown = VisibleHostText(typed);
  std::unique_ptr<BlockDevice> source =
      OpenRestoreSource(console, session, typed, ExpandHostPath(session.host(), typed));
  if (!source) return;
  const ImageShare keep = *share;
  const ImageInfo::Partition& place = info.partition;
  auto range = keep.Range(place.first, place.blocks, place.place_read_only);
  const RestorePlan plan = PlanRestore(*source, *range);
  if (plan.status != RestoreStatus::kDone) {
    ReportError(console, RestoreRefusal(plan, shown, source->block_count(), place.number));
    return;
  }
  // Another program's write of the image is not written over.
  if (range->ChangedOnHost()) throw ImageChangedError{info.path};
  if (!AskRestore(console, plan, shown, session.NameOf(volume), place.place)) return;
  std::shared_ptr<BlockDevice> image = session.ImageOf(volume);
  const uint32_t old_blocks = volume.total_blocks();
  session.Drop(volume);
  const RestorePlan done = RestoreVolume(*source, *range);
  range.reset();
  ReportRestore(console, done, plan, shown, source->block_count(), place);
  ReopenPartition(context, image, keep, info, old_blocks);
}

}  // namespace prodos
