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
#include "dos/dos_open.h"
#include "display/messages.h"
#include "host/bounded.h"
#include "host/host_path.h"
#include "host/visible_text.h"
#include "host/words.h"
#include "shell/arguments.h"
#include "shell/commands.h"
#include "shell/dos_commands.h"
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
  if (!session.NameTaken(own)) return own;
  const std::string suffix = "." + std::to_string(number);
  const std::string name = own.substr(0, kProdosNameMax - suffix.size()) + suffix;
  return session.NameTaken(name) ? "" : name;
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

// A partition that holds a DOS 3.3 disk, into the session as one, known by
// the image's name and its partition's number ("/CARD.3"): its open line,
// or none when no DOS disk mounts there after all.
std::optional<std::string> AddDosPartition(Session& session, OpenedMedia& media,
                                           const Partition& partition,
                                           const std::string& image_name,
                                           const std::optional<std::string>& as_name,
                                           DosVolume*& added) {
  if (partition.contents != PartitionContents::kDos33 || !media.share ||
      (media.only != 0 && partition.number != media.only))
    return std::nullopt;
  auto range = media.share->Range(partition.first, partition.blocks, partition.read_only);
  if (!range) return std::nullopt;
  DosOnBlocks found = MountDosOnBlocks(range, DosOpenHints{});
  if (!found.volume) return std::nullopt;
  const std::string number = std::to_string(partition.number);
  std::string known = SessionNameOfFile(image_name);
  const std::string suffix = "." + number;
  known = as_name && media.only != 0 ? UpperText(*as_name)
                  : known.substr(0, kProdosNameMax - suffix.size()) + suffix;
  if (session.NameTaken(known))
    return "partition " + number + ": a volume named /" + VisibleImageText(known) +
           " is open already: not opened";
  const ImageInfo info = InfoOfPartition(media.map, partition, media.info);
  DosVolume& volume = session.AddDos(std::move(found.volume), range, info, known);
  added = &volume;
  std::string line = "/" + known;
  line.resize(std::max<std::size_t>(16, line.size() + 1), ' ');
  line += info.partition.place + ", " + volume.Describe();
  if (session.WriterOf(volume) == nullptr)
    line += " (read-only: " + DosReadOnlyReason(session, volume) + ")";
  return VisibleImageText(line);
}

// The volumes of the partitions into the session: the open lines, a
// volume's or a partition's that did not open, in map order; and the
// first volume added.
struct PartitionsAdded {
  std::vector<std::string> lines;
  Volume* first = nullptr;
  DosVolume* first_dos = nullptr;  // when no ProDOS volume came before it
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
      DosVolume* dos = nullptr;
      if (auto line = AddDosPartition(session, media, partition, name, as_name, dos)) {
        added.lines.push_back(*line);
        if (dos != nullptr && added.first == nullptr && added.first_dos == nullptr)
          added.first_dos = dos;
      } else if (auto unopened = DescribeUnopened(partition)) {
        added.lines.push_back(VisibleImageText(*unopened));
      }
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
    if (known.empty() || session.NameTaken(known)) {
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
  if (added.first == nullptr && added.first_dos == nullptr) {
    ReportError(console, "No ProDOS volume opened from " + VisibleHostText(name));
    return false;
  }
  if (added.first != nullptr) {
    session.Enter(*added.first, kRootBlock);
  } else {
    session.EnterDos(*added.first_dos);
  }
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
    ReportAboutHost(console, typed, "file do not exit.");
    return nullptr;
  }
  if (entry->folder) {
    ReportError(console, shown + " is a folder, not a disk image");
    return nullptr;
  }
  for (const auto& open : session.volumes()) {
    if (open.image->IsHostFile(entry->device, entry->inode)) {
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

// Why the partition's volume is not in the session after a restore: its
// name is taken, or it holds none (restore -p puts one in while another
// volume of the image is open).
std::string NotReopened(int number, bool mounted, bool image_open) {
  const std::string n = std::to_string(number);
  if (mounted)
    return "partition " + n + ": its volume's name is taken: close that volume, then "
           "open -p " + n + " again";
  return "partition " + n + " holds no volume now, only what the restore wrote of it" +
         (image_open ? ": restore -p " + n + " FILE puts one in" : "") +
         "; nothing outside it was written";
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
    image->Commit();
    bool held = false;
    for (const auto& open : session.volumes()) held = held || open.image == image;
    ReportError(console, NotReopened(number, mounted.volume != nullptr, held));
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
                    shown + VisibleImageText(" over " + over + " (" + place + ")? "));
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

// Where a restore writes: the partition's place as a volume on it has it,
// the session's volume on it (nullptr when none is open there), and what
// the question calls it.
struct RestoreTarget {
  ImageInfo info;
  Volume* open = nullptr;
  std::string over;
  uint32_t old_blocks = 0;  // the volume there now, 0 for none
};

// Partition `number` of the image the current volume lies on; nullopt
// (said) when there is none or it holds what restore must not write over.
std::optional<RestoreTarget> OtherPartition(Console& console, Session& session,
                                            int number) {
  Volume& current = session.volume();
  const std::shared_ptr<BlockDevice> image = session.ImageOf(current);
  const PartitionMap map = ReadPartitionMap(*image);
  const Partition* partition = map.Number(number);
  const std::string named = "partition " + std::to_string(number);
  if (partition == nullptr) {
    ReportError(console, "No " + named + ": the partitions of " +
                             VisibleHostText(current.image_path()) + " are 1 to " +
                             std::to_string(map.partitions.size()));
    return std::nullopt;
  }
  if (!MayHoldProdos(*partition) || partition->blocks == 0) {
    std::string what = DescribeUnopened(*partition).value_or(named);
    if (what.ends_with(": not opened")) what.resize(what.size() - 12);
    ReportError(console, VisibleImageText(what) +
                             ": restore writes only into a ProDOS partition or an empty "
                             "one");
    return std::nullopt;
  }
  RestoreTarget target;
  target.info = current.image();
  target.info.partition = {number,
                           partition->first,
                           partition->blocks,
                           partition->place_read_only,
                           DescribePlace(map, *partition),
                           partition->problems};
  target.over = named;
  target.old_blocks = partition->volume_blocks;
  for (const auto& open : session.volumes()) {
    if (open.image == image && open.volume->image().partition.number == number) {
      target.open = open.volume.get();
      target.over = "/" + open.name;
      target.old_blocks = open.volume->total_blocks();
    }
  }
  return target;
}

// Where `restore [-p N]` writes: the current volume's partition, or
// partition N of its image.
std::optional<RestoreTarget> FindRestoreTarget(Console& console, Session& session,
                                               int number) {
  Volume& volume = session.volume();
  if (volume.image().partition.number == 0 || session.ShareOf(volume) == nullptr) {
    ReportError(console, "/" + VisibleImageText(session.NameOf(volume)) +
                             " is a whole image: restore puts a volume into a partition "
                             "of a card, a hard disk or a CD-ROM");
    return std::nullopt;
  }
  if (number != 0 && number != volume.image().partition.number)
    return OtherPartition(console, session, number);
  return RestoreTarget{volume.image(), &volume, "/" + session.NameOf(volume),
                       volume.total_blocks()};
}

}  // namespace

void RestoreCommand(CommandContext& context, const std::string& tail) {
  Console& console = context.console;
  Session& session = context.session;
  auto arguments = ParseArguments(console, tail, "", "p");
  if (!arguments) return;
  if (arguments->words.size() != 1) {
    ReportUsage(console, "restore [-p N] FILE");
    return;
  }
  const std::optional<int> number = PartitionNumber(console, *arguments);
  if (!number) return;
  const std::optional<RestoreTarget> target = FindRestoreTarget(console, session, *number);
  if (!target) return;
  const std::string& typed = arguments->words[0];
  const std::string shown = VisibleHostText(typed);
  std::unique_ptr<BlockDevice> source =
      OpenRestoreSource(console, session, typed, ExpandHostPath(session.host(), typed));
  if (!source) return;
  const ImageShare keep = *session.ShareOf(session.volume());
  const std::shared_ptr<BlockDevice> image = session.ImageOf(session.volume());
  const ImageInfo::Partition& place = target->info.partition;
  auto range = keep.Range(place.first, place.blocks, place.place_read_only);
  const RestorePlan plan = PlanRestore(*source, *range);
  if (plan.status != RestoreStatus::kDone) {
    ReportError(console, RestoreRefusal(plan, shown, source->block_count(), place.number));
    return;
  }
  // Another program's write of the image is not written over.
  if (range->ChangedOnHost()) throw ImageChangedError{target->info.path};
  if (!AskRestore(console, plan, shown, target->over, place.place)) return;
  if (target->open != nullptr) session.Drop(*target->open);
  const RestorePlan done = RestoreVolume(*source, *range);
  range.reset();
  ReportRestore(console, done, plan, shown, source->block_count(), place);
  ReopenPartition(context, image, keep, target->info, target->old_blocks);
}

}  // namespace prodos
