#include "shell/completion.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "host/host_path.h"
#include "host/host_search.h"
#include "host/stop.h"
#include "host/words.h"
#include "shell/command_table.h"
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

enum class Wanted { kNothing, kProdosPath, kHostPath };

// What the argument after `words` is, by the command it belongs to.
Wanted WantedAfter(std::vector<std::string> words, bool volume_open) {
  std::string command = words.front();
  const CommandCode code = LookupCommand(command);
  std::vector<std::string> arguments(words.begin() + 1, words.end());
  // Options stand before the arguments and are not counted.
  auto drop = [&](const char* option) {
    if (!arguments.empty()) {
      std::string first = arguments.front();
      for (char& c : first) LowerChar(c);
      if (first == option) arguments.erase(arguments.begin());
    }
  };
  switch (code) {
    case kOpenCode:
      drop("-r");
      return arguments.empty() ? Wanted::kHostPath : Wanted::kNothing;
    case kChangeDirCode:
      return arguments.empty() ? Wanted::kProdosPath : Wanted::kNothing;
    case kCatalogCode:
      drop("-l");
      return arguments.empty() ? Wanted::kProdosPath : Wanted::kNothing;
    case kExportCode:
      if (arguments.empty()) return Wanted::kProdosPath;
      return arguments.size() == 1 ? Wanted::kHostPath : Wanted::kNothing;
    case kExportDirCode:
      drop("-r");
      return arguments.empty() ? Wanted::kHostPath : Wanted::kNothing;
    case kImportCode:
      return arguments.empty() ? Wanted::kHostPath : Wanted::kNothing;
    case kNoCommand:
      // A typed entry name exports to the host path after it.
      return volume_open && arguments.empty() ? Wanted::kHostPath : Wanted::kNothing;
    default:
      return Wanted::kNothing;
  }
}

}  // namespace

std::vector<std::string> ProdosPathCompletions(Volume& volume, const std::string& word) {
  std::vector<std::string> names;
  const std::size_t slash = word.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : word.substr(0, slash + 1);
  const std::string partial = word.substr(folder.size());
  try {
    if (folder == "/") {  // a full pathname begins with the volume's name
      const std::string volume_name = volume.volume_header.name();
      if (StartsWithAnyCase(volume_name, partial))
        names.push_back("/" + volume_name + "/");
      return names;
    }
    std::string upper = folder;
    for (char& c : upper)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    uint16_t key = volume.current_block;
    if (!folder.empty()) {
      const PathTarget target = ResolvePath(volume, upper);
      if (target.result != PathResult::kFound || !target.is_directory) return names;
      key = target.directory.key;
    }
    bool first = true;
    WalkDirectoryAt(
        volume, key,
        [&](const Slot& slot) {
          const bool header = first;
          first = false;
          const uint8_t kind = slot.entry.storage_type();
          if (header || kind == kFreeSlot) return false;
          const std::string name = slot.entry.name();
          if (StartsWithAnyCase(name, partial))
            names.push_back(folder + name + (kind == kSubdirEntry ? "/" : ""));
          return false;
        },
        nullptr);
  } catch (const ProgramStop&) {
    // A block that cannot be read offers nothing to complete; the command
    // itself will report it.
  }
  return names;
}

std::vector<std::string> HostPathCompletions(const std::string& word) {
  std::vector<std::string> found;
  const std::size_t slash = word.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : word.substr(0, slash + 1);
  const std::string partial = word.substr(folder.size());
  const std::string listed = folder.empty() ? "." : ExpandHostPath(folder);
  for (const std::string& name : HostFolderNames(listed)) {
    if (name == "." || name == ".." || !name.starts_with(partial)) continue;
    if (name[0] == '.' && (partial.empty() || partial[0] != '.')) continue;
    struct stat info {};
    const bool is_folder =
        stat(JoinHostPath(listed, name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    found.push_back(folder + name + (is_folder ? "/" : ""));
  }
  std::sort(found.begin(), found.end());
  return found;
}

CompletionList CompleteInput(Volume* volume, const CompletionRequest& request) {
  CompletionList list;
  const std::string word(request.word);
  if (request.kind == InputKind::kHostPath) {
    list.candidates = HostPathCompletions(word);
    list.host_paths = true;
    return list;
  }
  const std::vector<std::string> words = WordsOf(request.line);
  if (words.empty()) {
    for (const auto& row : kCommandTable) {
      if (StartsWithAnyCase(row.name, word)) list.candidates.push_back(row.name);
    }
    if (volume != nullptr) {
      for (auto& path : ProdosPathCompletions(*volume, word))
        list.candidates.push_back(path);
    }
    return list;
  }
  switch (WantedAfter(words, volume != nullptr)) {
    case Wanted::kProdosPath:
      if (volume != nullptr) list.candidates = ProdosPathCompletions(*volume, word);
      break;
    case Wanted::kHostPath:
      list.candidates = HostPathCompletions(word);
      list.host_paths = true;
      break;
    case Wanted::kNothing:
      break;
  }
  return list;
}

}  // namespace prodos
