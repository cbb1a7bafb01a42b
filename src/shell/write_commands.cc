#include "shell/write_commands.h"

#include <optional>
#include <vector>

#include "display/format.h"
#include "display/messages.h"
#include "host/bounded.h"
#include "host/host_search.h"
#include "host/visible_text.h"
#include "host/words.h"
#include "volume/file_system.h"
#include "volume/format_volume.h"
#include "volume/navigation.h"
#include "volume/volume.h"
#include "volume/walk.h"

namespace prodos {
namespace {

constexpr const char* kInvalidName = "Invalid name!";
constexpr const char* kVolumeItself = "Can't delete the volume directory!";

// Says what a command did, on one line.
void Done(Console& console, const std::string& line) {
  console.WriteText(VisibleImageText(line));
  console.WriteLineEnd();
}

std::string PathOf(const Volume& volume, const EntryRef& ref) {
  std::string directory = DirectoryPath(volume, ref.directory);
  return directory + "/" + ref.entry.name();
}

// A path cut at its last "/": the directory part ("" for the current
// directory, "/" for the root) and the last name. A trailing "/" is dropped
// first.
std::pair<std::string, std::string> SplitLast(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The directory a path names (the current one for ""); the error to report
// otherwise.
std::optional<uint16_t> DirectoryNamed(Console& console, Volume& volume,
                                       const std::string& path) {
  if (path.empty()) return volume.current_block;
  const PathTarget target = ResolvePath(volume, path, HeaderMatch::kNever);
  if (target.result != PathResult::kFound) {
    ReportError(console, PathError(target, false));
    return std::nullopt;
  }
  if (!target.is_directory) {
    ReportError(console, "Not a directory!");
    return std::nullopt;
  }
  return target.directory.key;
}

// The entry a path names, a directory reached by ".." included; reports
// and gives std::nullopt otherwise. `root` is set when the path names the
// volume directory.
std::optional<EntryRef> EntryNamed(Console& console, Volume& volume,
                                   const std::string& path, bool* root = nullptr) {
  if (root != nullptr) *root = false;
  const PathTarget target = ResolvePath(volume, path, HeaderMatch::kNever);
  if (target.result != PathResult::kFound) {
    ReportError(console, PathError(target, true));
    return std::nullopt;
  }
  uint16_t directory = 0;
  if (target.named && target.entry.entry.storage_type() < kSubdirHeader)
    return target.entry;
  if (target.named) {
    // The directory's own name, matched by its header.
    directory = target.entry.directory;
  } else {
    directory = target.directory.key;
  }
  if (directory == volume.root_block) {
    if (root != nullptr) {
      *root = true;
    } else {
      ReportError(console, kVolumeItself);
    }
    return std::nullopt;
  }
  auto ref = DirectoryEntryOf(volume, directory);
  if (!ref) ReportError(console, kDirectoryDamaged);
  return ref;
}

bool Writable(Console& console, const Volume& volume) {
  if (volume.writable()) return true;
  ReportError(console, kWriteProtected);
  return false;
}

// A new name as typed: upper case, and a valid ProDOS name.
bool ValidName(Console& console, const std::string& name) {
  if (IsValidProdosName(name)) return true;
  ReportError(console, kInvalidName);
  return false;
}

std::optional<uint8_t> FileTypeNamed(const std::string& word) {
  for (const auto& row : kFileTypeTable) {
    if (word == row.name) return row.type;
  }
  auto number = ParseNumber(word);
  if (number && *number <= 0xFF) return static_cast<uint8_t>(*number);
  return std::nullopt;
}

}  // namespace

void DeleteCommand(Console& console, Volume& volume, std::string& tail) {
  if (!Writable(console, volume)) return;
  std::string word = TakeWord(tail, true);
  const bool force = word == "-F";
  if (force) word = TakeWord(tail, true);
  if (word.empty()) {
    ReportError(console, "File not found");
    return;
  }
  auto ref = EntryNamed(console, volume, word);
  if (!ref) return;
  if (ref->entry.storage_type() == kSubdirEntry &&
      ref->entry.key_pointer() == volume.current_block) {
    ReportError(console, "Can't delete the current directory!");
    return;
  }
  const std::string path = PathOf(volume, *ref);
  if (console.AsksQuestions() && !force) {
    console.WriteText("Delete " + VisibleImageText(path) + "? ");
    if (!AnswerIsYes(console.ReadAnswerChar())) return;
  }
  const WriteResult result = FreeEntry(volume, *ref);
  if (result != WriteResult::kDone) {
    ReportError(console, WriteError(result));
    return;
  }
  Done(console, "Deleted " + path);
}

void RenameCommand(Console& console, Volume& volume, std::string& tail) {
  if (!Writable(console, volume)) return;
  const std::string old_path = TakeWord(tail, true);
  const std::string new_path = TakeWord(tail, true);
  if (old_path.empty()) {
    ReportError(console, "File not found");
    return;
  }
  if (new_path.empty()) {
    ReportError(console, kInvalidName);
    return;
  }
  bool root = false;
  auto ref = EntryNamed(console, volume, old_path, &root);
  if (root) {
    if (!ValidName(console, new_path)) return;
    const std::string before = volume.volume_header.name();
    const WriteResult result = RenameVolume(volume, new_path);
    if (result != WriteResult::kDone) {
      ReportError(console, WriteError(result));
      return;
    }
    Done(console, "Renamed /" + before + " to /" + new_path);
    return;
  }
  if (!ref) return;
  uint16_t to = ref->directory;
  std::string name = new_path;
  if (new_path.find('/') != std::string::npos) {
    // "DIR/NAME" moves the entry into DIR as NAME; "DIR/" keeps its name.
    auto [folder, last] = SplitLast(new_path);
    if (new_path.back() == '/') {
      folder = new_path;
      last = ref->entry.name();
    }
    auto directory = DirectoryNamed(console, volume, folder);
    if (!directory) return;
    to = *directory;
    name = last;
  }
  if (!ValidName(console, name)) return;
  const std::string before = PathOf(volume, *ref);
  const WriteResult result = MoveEntry(volume, *ref, to, name);
  if (result != WriteResult::kDone) {
    ReportError(console, WriteError(result));
    return;
  }
  const std::string after = DirectoryPath(volume, to) + "/" + name;
  Done(console, "Renamed " + before + " to " + after);
}

void MakeDirectoryCommand(Console& console, Volume& volume, const Clock& clock,
                          std::string& tail) {
  if (!Writable(console, volume)) return;
  std::string path = TakeWord(tail, true);
  const bool parents = path == "-P";
  if (parents) path = TakeWord(tail, true);
  if (path.empty()) {
    ReportError(console, kInvalidName);
    return;
  }
  // Name by name: the directories on the way must be there, unless -p
  // makes them; the last one must not be.
  std::vector<std::string> names;
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) names.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  std::optional<uint16_t> here =
      path[0] == '/'
          ? DirectoryNamed(console, volume, "/" + (names.empty() ? "" : names[0]))
          : std::optional<uint16_t>(volume.current_block);
  if (!here) return;
  const std::size_t first = path[0] == '/' ? 1 : 0;
  if (names.size() <= first) {
    ReportError(console, "File exists!");
    return;
  }
  const uint32_t stamp = EncodeDateTime(clock());
  for (std::size_t i = first; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    const std::string& name = names[i];
    if (name == "..") {
      if (last && !parents) {
        ReportError(console, "File exists!");  // it names a directory that is there
        return;
      }
      BlockBuffer key;
      ReadBlock(volume, *here, key);
      bool damaged = false;
      auto parent = ParentOf(volume, {*here, DirEntry::At(key, kFirstSlot)}, damaged);
      if (!parent) {
        ReportError(console, damaged ? kDirectoryDamaged : "Root level!");
        return;
      }
      here = parent->key;
      continue;
    }
    EntryRef found;
    switch (FindEntryIn(volume, *here, Bounded(name, kProdosNameMax), found, nullptr,
                        HeaderMatch::kNever)) {
      case FindResult::kDamaged:
        ReportError(console, kDirectoryDamaged);
        return;
      case FindResult::kFound:
        if (found.entry.storage_type() != kSubdirEntry) {
          ReportError(console, last ? "File exists!" : "Not a directory!");
          return;
        }
        if (last && !parents) {
          ReportError(console, "File exists!");
          return;
        }
        here = found.entry.key_pointer();
        continue;
      case FindResult::kNotFound:
        break;
    }
    if (!last && !parents) {
      ReportError(console, "Directory not found");
      return;
    }
    if (!ValidName(console, name)) return;
    EntryRef made;
    const WriteResult result = CreateDirectory(volume, *here, name, stamp, &made);
    if (result != WriteResult::kDone) {
      ReportError(console, WriteError(result));
      return;
    }
    Done(console, "Created " + PathOf(volume, made));
    here = made.entry.key_pointer();
  }
}

void LockCommand(Console& console, Volume& volume, std::string& tail, bool lock) {
  if (!Writable(console, volume)) return;
  const std::string path = TakeWord(tail, true);
  if (path.empty()) {
    ReportError(console, "File not found");
    return;
  }
  std::vector<EntryRef> refs;
  const auto split = SplitLast(path);
  const std::string& folder = split.first;
  const std::string& last = split.second;
  if (last.find_first_of("*?") != std::string::npos) {
    auto directory = DirectoryNamed(console, volume, folder);
    if (!directory) return;
    bool first = true;
    const WalkEnd end = WalkDirectoryAt(
        volume, *directory,
        [&](const Slot& slot) {
          const bool header = first;
          first = false;
          if (!header && slot.entry.storage_type() != kFreeSlot &&
              WildcardMatch(last, slot.entry.name())) {
            refs.push_back(EntryRef{*directory, slot.block, slot.position,
                                    static_cast<uint8_t>(slot.index + 1), slot.entry});
          }
          return false;
        },
        nullptr);
    if (end == WalkEnd::kDamaged) ReportError(console, kDirectoryDamaged);
    if (refs.empty() && end != WalkEnd::kDamaged) ReportError(console, "File not found");
  } else {
    auto ref = EntryNamed(console, volume, path);
    if (!ref) return;
    refs.push_back(*ref);
  }
  for (const EntryRef& ref : refs) {
    DirEntry entry = ref.entry;
    entry.bytes[30] = lock ? static_cast<uint8_t>(entry.access() & ~0xC2)
                           : static_cast<uint8_t>(entry.access() | 0xC3);
    const WriteResult result = UpdateEntry(volume, ref, entry);
    if (result != WriteResult::kDone) {
      ReportError(console, WriteError(result));
      continue;
    }
    Done(console, (lock ? "Locked " : "Unlocked ") + PathOf(volume, ref));
  }
}

void SetTypeCommand(Console& console, Volume& volume, std::string& tail) {
  if (!Writable(console, volume)) return;
  const std::string path = TakeWord(tail, true);
  const std::string type_word = TakeWord(tail, true);
  const std::string aux_word = TakeWord(tail, true);
  if (path.empty()) {
    ReportError(console, "File not found");
    return;
  }
  auto ref = EntryNamed(console, volume, path);
  if (!ref) return;
  const auto type = FileTypeNamed(type_word);
  if (!type) {
    ReportError(console, "Unknown file type!");
    return;
  }
  std::optional<uint32_t> aux;
  if (!aux_word.empty()) {
    aux = ParseNumber(aux_word);
    if (!aux || *aux > 0xFFFF) {
      ReportError(console, "Invalid aux type!");
      return;
    }
  }
  const uint8_t storage = ref->entry.storage_type();
  if (storage == kSubdirEntry || storage >= kSubdirHeader) {
    ReportError(console, "Not a file!");
    return;
  }
  DirEntry entry = ref->entry;
  entry.bytes[16] = *type;
  if (aux) PutWord(entry.bytes, 31, static_cast<uint16_t>(*aux));
  const WriteResult result = UpdateEntry(volume, *ref, entry);
  if (result != WriteResult::kDone) {
    ReportError(console, WriteError(result));
    return;
  }
  Done(console, "Set " + PathOf(volume, *ref) + " to " + FileTypeName(*type) + " $" +
                    FormatHex4(entry.aux_type()));
}

}  // namespace prodos
