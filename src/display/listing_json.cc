#include "display/listing_json.h"

#include <cstdio>

#include "display/format.h"
#include "display/messages.h"
#include "display/note_words.h"
#include "volume/bitmap.h"
#include "volume/fork.h"
#include "volume/navigation.h"
#include "volume/volume.h"
#include "volume/walk.h"

namespace prodos {
namespace {

const char* KindName(uint8_t storage) {
  switch (storage) {
    case kFreeSlot:
      return "deleted";
    case kSeedling:
      return "seedling";
    case kSapling:
      return "sapling";
    case kTree:
      return "tree";
    case kPascalArea:
      return "pascal";
    case kExtended:
      return "extended";
    case kSubdirEntry:
      return "directory";
    case kSubdirHeader:
      return "directory header";
    case kVolumeHeader:
      return "volume header";
    default:
      return "unknown";
  }
}

std::string AccessLetters(uint8_t access) {
  std::string letters;
  const std::pair<uint8_t, char> bits[] = {{kAccessDestroy, 'd'}, {kAccessRename, 'n'},
                                           {kAccessBackup, 'b'},  {kAccessInvisible, 'i'},
                                           {kAccessWrite, 'w'},   {kAccessRead, 'r'}};
  for (const auto& [bit, letter] : bits) {
    if ((access & bit) != 0) letters += letter;
  }
  return letters;
}

void WriteNote(JsonWriter& json, const ScanNote& note) {
  json.BeginObject();
  json.Key("kind").String(NoteKey(note.kind));
  json.Key("path").String(note.path);
  json.Key("other").OptionalString(
      note.other.empty() ? std::nullopt : std::optional<std::string>(note.other));
  json.Key("blocks").BeginArray();
  for (const BlockRun& run : note.blocks) {
    json.BeginArray().Number(run.first).Number(run.last).EndArray();
  }
  json.EndArray();
  json.Key("found").Number(note.found);
  json.Key("expected").Number(note.expected);
  json.Key("text").String(DescribeNote(note));
  json.EndObject();
}

const char* LostKindName(LostStructure::Kind kind) {
  switch (kind) {
    case LostStructure::Kind::kDirectory:
      return "directory";
    case LostStructure::Kind::kExtended:
      return "extended";
    case LostStructure::Kind::kTree:
      return "tree";
    case LostStructure::Kind::kSapling:
      return "sapling";
    case LostStructure::Kind::kDirectoryBlocks:
      return "directory_blocks";
  }
  return "unknown";
}

void WriteLost(JsonWriter& json, const LostStructure& lost) {
  json.BeginObject();
  json.Key("kind").String(LostKindName(lost.kind));
  json.Key("key_block").Number(lost.key);
  json.Key("name").OptionalString(
      lost.name.empty() ? std::nullopt : std::optional<std::string>(lost.name));
  json.Key("blocks").Number(static_cast<int64_t>(lost.owned.size()));
  json.Key("files").Number(lost.files);
  json.Key("after_block").Number(lost.after);
  json.Key("left_out").BeginArray();
  for (const LeftOut& left : lost.left_out) {
    json.BeginObject();
    json.Key("block").Number(left.block);
    json.Key("slot").Number(left.slot);
    json.Key("target").Number(left.target);
    json.Key("entry").OptionalString(
        left.entry.empty() ? std::nullopt : std::optional<std::string>(left.entry));
    json.Key("holder").OptionalString(
        left.holder.empty() ? std::nullopt : std::optional<std::string>(left.holder));
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
}

uint32_t UsedBlocks(const VolumeBitmap& bitmap) {
  return bitmap.total_blocks() -
         std::min<uint32_t>(bitmap.free_blocks(), bitmap.total_blocks());
}

}  // namespace

std::optional<std::string> IsoDate(uint32_t value) {
  if (value == 0) return std::nullopt;
  const DecodedDate date = DecodeDateTime(value);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d",
                static_cast<int>(date.year), static_cast<int>(date.month),
                static_cast<int>(date.day), static_cast<int>(date.hour),
                static_cast<int>(date.minute));
  return text;
}

void WriteEntryJson(JsonWriter& json, const Volume& volume, const DirEntry& entry) {
  const uint8_t storage = entry.storage_type();
  json.BeginObject();
  json.Key("name").String(MixedCaseName(entry.name(), CaseBits(entry)));
  json.Key("raw_name").String(entry.name());
  json.Key("case_bits").Number(CaseBits(entry));
  json.Key("kind").String(KindName(storage));
  json.Key("storage_type").Number(storage);
  json.Key("type").Number(entry.file_type());
  json.Key("type_name").String(FileTypeName(entry.file_type()));
  json.Key("aux").Number(entry.aux_type());
  json.Key("access").Number(entry.access());
  json.Key("access_letters").String(AccessLetters(entry.access()));
  json.Key("blocks").Number(entry.blocks_used());
  std::optional<int64_t> data_eof = entry.eof();
  std::optional<int64_t> resource_eof;
  if (storage == kExtended) {
    BlockBuffer key;
    data_eof.reset();
    if (volume.TryReadKept(entry.key_pointer(), key)) {
      const ExtendedForks forks = ExtendedForksOf(key);
      data_eof = forks.data.fork.eof;
      resource_eof = forks.resource.fork.eof;
    }
  }
  json.Key("eof").OptionalNumber(data_eof);
  json.Key("resource_eof").OptionalNumber(resource_eof);
  json.Key("created").OptionalString(IsoDate(entry.creation()));
  json.Key("modified").OptionalString(IsoDate(entry.last_mod()));
  json.Key("key_block").Number(entry.key_pointer());
  json.EndObject();
}

std::string DirectoryJson(const Volume& volume, uint16_t key, bool tree,
                          const std::function<std::string(uint16_t directory)>& path_of) {
  JsonWriter json;
  uint32_t files = 0, subdirectories = 0;
  json.BeginObject();
  json.Key("volume").String(
      MixedCaseName(volume.volume_header().name(), CaseBits(volume.volume_header())));
  json.Key("listings").BeginArray();
  const auto listing = [&](uint16_t at, const std::string& below) {
    std::string path;
    try {
      path = path_of(at);
    } catch (const VolumeError&) {
      path = path_of(key) + "/" + below;  // its own header can't be read
    }
    json.BeginObject();
    json.Key("path").String(path);
    json.Key("entries").BeginArray();
    std::optional<std::string> reason;
    try {
      const WalkEnd end = ForEachEntry(volume, at, [&](const EntryRef& ref) {
        if (IsFileEntry(ref.entry)) ++files;
        if (IsDirectoryEntry(ref.entry)) ++subdirectories;
        WriteEntryJson(json, volume, ref.entry);
        return false;
      });
      if (end == WalkEnd::kDamaged)
        reason = "its chain of blocks loops or leaves the volume";
    } catch (const VolumeError& error) {
      reason = DescribeVolumeError(error);
    }
    json.EndArray();
    json.Key("damaged").Bool(reason.has_value());
    if (reason) json.Key("reason").String(*reason);
    json.EndObject();
    return true;
  };
  if (tree) {
    WalkTree(volume, key, listing);
  } else {
    listing(key, "");
  }
  json.EndArray();
  const VolumeBitmap& bitmap = volume.bitmap();
  json.Key("blocks_free").Number(bitmap.free_blocks());
  json.Key("blocks_used").Number(UsedBlocks(bitmap));
  json.Key("total_blocks").Number(bitmap.total_blocks());
  json.Key("files").Number(files);
  json.Key("directories").Number(subdirectories);
  json.EndObject();
  return json.text();
}

std::string BitmapJson(const Volume& volume, const std::string& name, bool read_only) {
  const VolumeBitmap& bitmap = volume.bitmap();
  JsonWriter json;
  json.BeginObject();
  json.Key("volume").String(name);
  json.Key("image").String(volume.image_path());
  json.Key("read_only").Bool(read_only);
  json.Key("bitmap_block").Number(bitmap.start_block());
  json.Key("bitmap_blocks").Number(bitmap.block_count());
  json.Key("total_blocks").Number(bitmap.total_blocks());
  json.Key("free_blocks").Number(bitmap.free_blocks());
  json.Key("used_blocks").Number(UsedBlocks(bitmap));
  json.Key("changed").Bool(bitmap.changed());
  json.Key("container")
      .String(volume.container().empty() ? "ProDOS-order image" : volume.container());
  if (volume.image().partition.number != 0) {
    json.Key("partition").Number(volume.image().partition.number);
    json.Key("place").String(volume.image().partition.place);
    json.Key("partition_notes").BeginArray();
    for (const std::string& note : volume.image().partition.problems) json.String(note);
    json.EndArray();
  }
  json.Key("container_fields").BeginObject();
  for (const auto& [label, value] : volume.container_fields())
    json.Key(label).String(value);
  json.EndObject();
  json.Key("container_notes").BeginArray();
  for (const std::string& note : volume.container_notes()) json.String(note);
  json.EndArray();
  json.EndObject();
  return json.text();
}

std::string ScanJson(const VolumeScan& scan) {
  JsonWriter json;
  json.BeginObject();
  json.Key("problems").BeginArray();
  for (const ScanNote& note : scan.notes) {
    if (!IsNotice(note.kind)) WriteNote(json, note);
  }
  json.EndArray();
  json.Key("notices").BeginArray();
  for (const ScanNote& note : scan.notes) {
    if (IsNotice(note.kind)) WriteNote(json, note);
  }
  json.EndArray();
  json.Key("leaked_blocks").Number(scan.leaked_blocks);
  json.Key("unnamed_data").BeginArray();
  std::vector<uint32_t> data(scan.unnamed_data.begin(), scan.unnamed_data.end());
  for (const BlockRun& run : RunsOf(data))
    json.BeginArray().Number(run.first).Number(run.last).EndArray();
  json.EndArray();
  json.Key("lost").BeginArray();
  for (const LostStructure& lost : scan.lost) WriteLost(json, lost);
  json.EndArray();
  json.Key("damaged").Bool(scan.damaged());
  json.EndObject();
  return json.text();
}

}  // namespace prodos
