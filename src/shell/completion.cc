#include "shell/completion.h"

#include <algorithm>
#include <cctype>

#include "display/format.h"
#include "host/host_path.h"
#include "host/words.h"
#include "shell/command_table.h"
#include "shell/dos_commands.h"
#include "shell/session.h"
#include "volume/navigation.h"
#include "volume/structures.h"
#include "volume/volume.h"
#include "volume/walk.h"

namespace prodos {
namespace {

bool StartsWithAnyCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// The words of the line before the one being completed.
std::vector<std::string> WordsOf(std::string_view line) {
  std::vector<std::string> words;
  std::string rest(line);
  std::string word;
  while (TakeHostWord(rest, word) && !word.empty()) words.push_back(word);
  return words;
}

// Whether `option` takes the next word as its value: open -p N, restore
// -p N, newvol --partitions LAYOUT.
bool TakesValue(CommandCode code, const std::string& option) {
  if (code == kOpenCode || code == kRestoreCode) return option == "-p";
  return code == kNewVolumeCode && option == "--partitions";
}

enum class Wanted { kNothing, kProdosPath, kHostPath, kVolumeName, kCommandName, kTypeName };

// What the argument after `words` is, by the command it belongs to and the
// arguments before it (options, which begin with "-", are not counted).
Wanted WantedAfter(const std::vector<std::string>& words, bool volume_open) {
  std::string command = words.front();
  const CommandCode code = LookupCommand(command);
  std::size_t count = 0;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i].size() >= 2 && words[i][0] == '-') {
      // The word after an option that takes one is its value.
      if (TakesValue(code, words[i])) ++i;
      continue;
    }
    ++count;
  }
  const Wanted prodos = volume_open ? Wanted::kProdosPath : Wanted::kNothing;
  switch (code) {
    case kOpenCode:
      return count == 0 ? Wanted::kHostPath : Wanted::kNothing;
    case kChangeDirCode:
    case kCatalogCode:
    case kShowCode:
    case kMakeDirCode:
      return count == 0 ? prodos : Wanted::kNothing;
    case kSetTypeCode:
      // The file, then its new type.
      return count == 0 ? prodos : count == 1 ? Wanted::kTypeName : Wanted::kNothing;
    case kHelpCode:
      return count == 0 ? Wanted::kCommandName : Wanted::kNothing;
    case kRenameCode:
      return count <= 1 ? prodos : Wanted::kNothing;
    case kDeleteCode:
    case kLockCode:
    case kUnlockCode:
    case kCopyCode:
    case kMoveCode:
    case kAccessCode:
      return prodos;
    case kUndeleteCode:
    case kTouchCode:
      return count == 0 ? prodos : Wanted::kNothing;
    case kCloseCode:
      return count == 0 && volume_open ? Wanted::kVolumeName : Wanted::kNothing;
    case kExportCode:
      // The ProDOS file first, then the host name or folder.
      return count == 0 ? prodos : Wanted::kHostPath;
    case kExportDirCode:
    case kConvertCode:
    case kNewVolumeCode:
    case kRestoreCode:
      return count == 0 ? Wanted::kHostPath : Wanted::kNothing;
    case kImportCode:
      return Wanted::kHostPath;
    case kNoCommand:
      // A typed entry name exports to the host path after it.
      return volume_open && count == 0 ? Wanted::kHostPath : Wanted::kNothing;
    default:
      return Wanted::kNothing;
  }
}

// The open volumes' names, with the "/" the word begins with when it does.
std::vector<std::string> VolumeNameCompletions(const Session& session,
                                               const std::string& word) {
  std::vector<std::string> names;
  const bool slash = word.starts_with("/");
  const std::string partial = slash ? word.substr(1) : word;
  for (const auto& open : session.volumes()) {
    if (StartsWithAnyCase(open.name, partial))
      names.push_back((slash ? "/" : "") + open.name);
  }
  return names;
}

std::vector<std::string> CommandNameCompletions(const std::string& word) {
  std::vector<std::string> names;
  for (const auto& row : kCommandTable) {
    if (StartsWithAnyCase(row.name, word)) names.push_back(row.name);
  }
  return names;
}

// The file type names settype takes, in capitals, each once.
std::vector<std::string> TypeNameCompletions(const std::string& word) {
  std::vector<std::string> names;
  const auto add = [&](const char* name) {
    if (StartsWithAnyCase(name, word) &&
        std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(name);
  };
  for (const FileTypeRow& row : kFileTypeTable) add(row.name);
  for (const FileTypeRow& row : kMoreFileTypeNames) add(row.name);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<std::string> ProdosPathCompletions(Session& session,
                                               const std::string& word) {
  std::vector<std::string> names;
  if (!session.any_open()) return names;
  const std::size_t slash = word.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : word.substr(0, slash + 1);
  const std::string partial = word.substr(folder.size());
  try {
    if (folder == "/") {  // a full pathname begins with a volume's name
      for (const auto& open : session.volumes()) {
        const std::string shown =
            open.dos ? open.name : session.PathOf(*open.volume, kRootBlock).substr(1);
        if (StartsWithAnyCase(shown, partial)) names.push_back("/" + shown + "/");
      }
      return names;
    }
    // A DOS disk current: its names came from DosPathCompletions, and only
    // a full path leads to a ProDOS directory.
    Volume* volume = session.CurrentDos() != nullptr ? nullptr : &session.volume();
    uint16_t key = session.directory();
    if (!folder.empty()) {
      const Session::Target target = session.Resolve(folder);
      if (target.path.result != PathResult::kFound || !target.path.is_directory)
        return names;
      volume = target.volume;
      key = target.path.directory.key;
    }
    ForEachEntry(*volume, key, [&](const EntryRef& ref) {
      const std::string name = MixedCaseName(ref.entry.name(), CaseBits(ref.entry));
      if (StartsWithAnyCase(name, partial))
        names.push_back(folder + name + (IsDirectoryEntry(ref.entry) ? "/" : ""));
      return false;
    });
  } catch (const VolumeError&) {
    // A block that cannot be read offers nothing to complete; the command
    // itself will report it.
  }
  return names;
}

std::vector<std::string> HostPathCompletions(HostSystem& host, const std::string& word) {
  std::vector<std::string> found;
  const std::size_t slash = word.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : word.substr(0, slash + 1);
  const std::string partial = word.substr(folder.size());
  const std::string listed = ExpandHostPath(host, folder.empty() ? "." : folder);
  std::vector<HostEntry> entries;
  try {
    entries = host.List(listed);
  } catch (const HostError&) {
    return found;
  }
  for (const HostEntry& entry : entries) {
    const std::string& name = entry.name;
    if (!name.starts_with(partial)) continue;
    if (name[0] == '.' && (partial.empty() || partial[0] != '.')) continue;
    found.push_back(folder + name + (entry.folder ? "/" : ""));
  }
  std::sort(found.begin(), found.end());
  return found;
}

CompletionList CompleteInput(Session& session, const CompletionRequest& request) {
  CompletionList list;
  const std::string word(request.word);
  HostSystem& host = session.host();
  if (request.kind == InputKind::kHostPath) {
    list.candidates = HostPathCompletions(host, word);
    list.host_paths = true;
    return list;
  }
  const std::vector<std::string> words = WordsOf(request.line);
  const bool prodos_path =
      words.empty() || WantedAfter(words, session.any_open()) == Wanted::kProdosPath;
  if (prodos_path) {
    // A DOS name may hold blanks: it comes out escaped, as a host path does.
    if (auto dos = DosPathCompletions(session, word)) {
      list.candidates = std::move(*dos);
      list.host_paths = true;
      if (words.empty()) {
        for (auto& name : CommandNameCompletions(word)) list.candidates.push_back(name);
      }
      return list;
    }
  }
  if (words.empty()) {
    list.candidates = CommandNameCompletions(word);
    for (auto& path : ProdosPathCompletions(session, word))
      list.candidates.push_back(path);
    return list;
  }
  switch (WantedAfter(words, session.any_open())) {
    case Wanted::kProdosPath:
      list.candidates = ProdosPathCompletions(session, word);
      break;
    case Wanted::kHostPath:
      list.candidates = HostPathCompletions(host, word);
      list.host_paths = true;
      break;
    case Wanted::kVolumeName:
      list.candidates = VolumeNameCompletions(session, word);
      break;
    case Wanted::kCommandName:
      list.candidates = CommandNameCompletions(word);
      break;
    case Wanted::kTypeName:
      list.candidates = TypeNameCompletions(word);
      break;
    case Wanted::kNothing:
      break;
  }
  return list;
}

}  // namespace prodos
