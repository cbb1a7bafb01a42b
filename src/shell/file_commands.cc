// The commands that read files and directories and move them between the
// volume and the host: dir, show, dump, export, exportdir, import.
#include <algorithm>

#include "display/catalog.h"
#include "display/integer_basic.h"
#include "display/listing_json.h"
#include "display/messages.h"
#include "display/picture.h"
#include "display/viewer.h"
#include "formats/file_archive.h"
#include "host/bounded.h"
#include "host/host_path.h"
#include "host/host_search.h"
#include "host/visible_text.h"
#include "host/words.h"
#include "shell/arguments.h"
#include "shell/commands.h"
#include "transfer/archive.h"
#include "transfer/export.h"
#include "transfer/host_output.h"
#include "transfer/import.h"
#include "volume/fork.h"
#include "write/file_system.h"
#include "volume/walk.h"

namespace prodos {

std::vector<NamedEntry> EntriesNamed(CommandContext& context, const std::string& typed,
                                     bool report) {
  Session& session = context.session;
  std::vector<NamedEntry> found;
  std::string path = typed;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (last.find_first_of("*?") == std::string::npos) {
    const Session::Target target = session.Resolve(path);
    if (target.path.result != PathResult::kFound) {
      if (report) ReportAbout(context.console, typed, PathError(target.path, true));
      return found;
    }
    if (target.path.named) {
      found.push_back({target.volume, target.path.entry});
    } else if (target.path.directory.key != kRootBlock) {
      // A directory reached by "..": its entry in its parent.
      if (auto ref = DirectoryEntryOf(*target.volume, target.path.directory.key))
        found.push_back({target.volume, *ref});
    }
    if (found.empty() && report)
      ReportAbout(context.console, typed, target.path.named ? "File not found" : "Not a file!");
    return found;
  }
  // A pattern: every entry of the directory whose name fits it.
  const std::string folder =
      slash == std::string::npos ? "" : (slash == 0 ? "/" : path.substr(0, slash));
  Session::Target target;
  if (folder.empty()) {
    target.volume = &session.volume();
    target.path.result = PathResult::kFound;
    target.path.is_directory = true;
    target.path.directory = DirectoryAt(session.volume(), session.directory());
  } else {
    target = session.Resolve(folder, HeaderMatch::kNever);
  }
  if (target.path.result != PathResult::kFound || !target.path.is_directory) {
    if (report)
      ReportAbout(context.console, folder,
                  target.path.result == PathResult::kFound ? "Not a directory!"
                                                           : PathError(target.path, false));
    return found;
  }
  const std::string wanted = UpperText(last);
  const WalkEnd end =
      ForEachEntry(*target.volume, target.path.directory.key, [&](const EntryRef& ref) {
        if (WildcardMatch(wanted, ref.entry.name()))
          found.push_back({target.volume, ref});
        return false;
      });
  if (end == WalkEnd::kDamaged && report) ReportError(context.console, kDirectoryDamaged);
  if (found.empty() && end != WalkEnd::kDamaged && report)
    ReportAbout(context.console, typed, "File not found");
  return found;
}

namespace {

// dir of entries, not of a directory: the ones a pattern fits, or the
// long form of the one named.
void ListNamedEntries(CommandContext& context, const std::string& word,
                      const Arguments& arguments) {
  Console& console = context.console;
  if (arguments.has('r') || arguments.has('d') || arguments.has('j')) {
    ReportError(console, "Not a directory!");
    return;
  }
  const std::vector<NamedEntry> found = EntriesNamed(context, word, true);
  if (found.empty()) return;
  std::vector<DirEntry> entries;
  for (const NamedEntry& one : found) entries.push_back(one.ref.entry);
  console.WriteLineEnd();
  ListEntries(console, *found.front().volume, entries,
              ListingOptions{arguments.has('l'), arguments.has('x'), false});
  console.WriteLineEnd();
}

}  // namespace

void CatalogCommand(CommandContext& context, const std::string& tail) {
  Console& console = context.console;
  auto arguments = ParseArguments(console, tail, "lrxdj");
  if (!arguments) return;
  if (arguments->words.size() > 1) {
    ReportUsage(console, "dir [-l] [-r] [-x] [-d] [-j] [PATH]");
    return;
  }
  Session& session = context.session;
  // A DOS disk current: only a full path to a ProDOS volume comes here.
  const Volume* volume = session.CurrentDos() != nullptr ? nullptr : &session.volume();
  uint16_t key = session.directory();
  if (!arguments->words.empty()) {
    const std::string& word = arguments->words[0];
    const Session::Target target = session.Resolve(word);
    const bool pattern = SplitLast(word).second.find_first_of("*?") != std::string::npos;
    const bool one_file = target.path.result == PathResult::kFound &&
                          !target.path.is_directory && arguments->has('l');
    if (pattern || one_file) {
      ListNamedEntries(context, word, *arguments);
      return;
    }
    if (target.path.result != PathResult::kFound) {
      ReportAbout(console, word, PathError(target.path, false));
      return;
    }
    if (!target.path.is_directory) {
      ReportAbout(console, word, "Not a directory!");
      return;
    }
    volume = target.volume;
    key = target.path.directory.key;
  }
  const bool tree = arguments->has('r');
  const auto path_of = [&](uint16_t at) { return session.PathOf(*volume, at); };
  if (arguments->has('j')) {
    // One document on one line, for another program to read.
    console.WriteText(DirectoryJson(*volume, key, tree, path_of));
    console.WriteLineEnd();
    return;
  }
  ListingOptions options{arguments->has('l'), arguments->has('x'), true};
  console.WriteLineEnd();
  if (arguments->has('d')) {
    ListDeleted(console, *volume, key);
  } else if (!tree) {
    ListDirectoryAt(console, *volume, key, options);
  } else {
    ListTree(console, *volume, key, options, path_of);
  }
  console.WriteLineEnd();
}

namespace {

// The one file a path names; reported otherwise.
std::optional<NamedEntry> FileNamed(CommandContext& context, const std::string& typed) {
  const Session::Target target = context.session.Resolve(typed);
  if (target.path.result != PathResult::kFound) {
    ReportAbout(context.console, typed, PathError(target.path, true));
    return std::nullopt;
  }
  if (!target.path.named || !IsFileEntry(target.path.entry.entry)) {
    ReportAbout(context.console, typed, "Not a file!");
    return std::nullopt;
  }
  return NamedEntry{target.volume, target.path.entry};
}

}  // namespace

void ShowCommand(CommandContext& context, const std::string& tail) {
  auto arguments = ParseArguments(context.console, tail, "xr");
  if (!arguments) return;
  if (arguments->words.size() != 1) {
    ReportUsage(context.console, "show [-x|-r] PATH");
    return;
  }
  auto file = FileNamed(context, arguments->words[0]);
  if (!file) return;
  const ShowMode mode = arguments->has('r')   ? ShowMode::kResource
                        : arguments->has('x') ? ShowMode::kHex
                                              : ShowMode::kAsType;
  ShowFile(context.console, *file->volume, file->ref.entry, mode, arguments->words[0]);
}

void DumpCommand(CommandContext& context, const std::string& tail) {
  auto arguments = ParseArguments(context.console, tail, "");
  if (!arguments) return;
  if (arguments->words.size() != 1) {
    ReportUsage(context.console, "dump BLOCK");
    return;
  }
  const auto number = ParseNumber(arguments->words[0]);
  if (!number) {
    ReportError(context.console, "Block out of range!");
    return;
  }
  DumpBlock(context.console, context.session.volume(), *number);
}

std::optional<ExportOptions> ExportOptionsOf(Console& console,
                                             const Arguments& arguments) {
  ExportOptions options;
  int forms = 0;
  for (char option : arguments.options) {
    switch (option) {
      case 'p':
        options.form = ExportForm::kNaps;
        break;
      case 'a':
        options.form = ExportForm::kAppleSingle;
        break;
      case 't':
        options.form = ExportForm::kText;
        break;
      case 'b':
        options.form = ExportForm::kBasicListing;
        break;
      case 'g':
        options.form = ExportForm::kPicture;
        break;
      default:
        continue;
    }
    ++forms;
  }
  if (forms > 1) {
    ReportError(console, "Only one of -p, -a, -t, -b and -g");
    return std::nullopt;
  }
  options.monochrome = arguments.has('m');
  if (options.monochrome && options.form != ExportForm::kPicture) {
    ReportError(console, "-m goes with -g");
    return std::nullopt;
  }
  options.keep_unreadable = arguments.has('k');
  return options;
}

namespace {

// What export -b and -g refuse: a file that is no BASIC program (an INT
// file that holds assembler source is none), or no picture.
std::optional<std::string> RefusedForm(const Volume& volume, const DirEntry& entry,
                                       ExportForm form) {
  constexpr uint8_t kApplesoft = 0xFC, kInteger = 0xFA;
  if (form == ExportForm::kBasicListing) {
    const uint8_t type = entry.file_type();
    if (type == kInteger) {
      try {
        if (LooksLikeIntegerBasic(ReadForkBytes(volume, ForkOf(entry))))
          return std::nullopt;
      } catch (const VolumeError&) {
        return std::nullopt;  // the export says which block
      }
    }
    if (type != kApplesoft) return std::string("Not a BASIC program!");
  }
  if (form == ExportForm::kPicture &&
      !RecognisePicture(entry.file_type(), entry.aux_type(), entry.eof()))
    return VisibleImageText(MixedCaseName(entry.name(), CaseBits(entry))) +
           ": not a picture";
  return std::nullopt;
}

bool LooksLikeHostFolder(HostSystem& host, const std::string& typed) {
  return !typed.empty() &&
         (typed.back() == '/' || IsHostFolder(host, ExpandHostPath(host, typed)));
}

}  // namespace

std::string TakeExportTarget(HostSystem& host, std::vector<std::string>& words) {
  // One name and one more word: that word is the host name or folder. With
  // more names, a last word that is a host folder (or ends with "/") takes
  // them all; otherwise each goes out under its derived name.
  std::string target;
  const bool pattern = words[0].find_first_of("*?") != std::string::npos;
  if ((words.size() == 2 && !pattern) ||
      (words.size() >= 2 && LooksLikeHostFolder(host, words.back()))) {
    target = words.back();
    words.pop_back();
  }
  if ((words.size() > 1 || pattern) && !target.empty())
    EnsureHostFolder(host, ExpandHostPath(host, target));
  return target;
}

void ExportCommand(CommandContext& context, const std::string& tail) {
  Console& console = context.console;
  HostSystem& host = context.session.host();
  auto arguments = ParseArguments(console, tail, "patbgmk");
  if (!arguments) return;
  auto options = ExportOptionsOf(console, *arguments);
  if (options) options->long_names = context.long_names;
  if (!options) return;
  options->open_images = context.session.OpenImages();
  std::vector<std::string> words = arguments->words;
  if (words.empty()) {
    ReportUsage(console, "export [-p|-a|-t|-b|-g [-m]] [-k] PATH... [HOST]");
    return;
  }
  const std::string target = TakeExportTarget(host, words);
  for (const std::string& word : words) {
    const bool several = word.find_first_of("*?") != std::string::npos;
    for (const NamedEntry& named : EntriesNamed(context, word, true)) {
      const DirEntry& entry = named.ref.entry;
      if (!IsFileEntry(entry)) {
        if (!several) ReportAbout(console, word, "Not a file!");
        continue;
      }
      if (const auto refused = RefusedForm(*named.volume, entry, options->form)) {
        ReportError(console, *refused);
        continue;
      }
      Exporter exporter(console, host, *named.volume, *options);
      if (several || words.size() > 1) {
        console.WriteText("Exporting... " +
                          VisibleImageText(MixedCaseName(entry.name(), CaseBits(entry))));
        console.WriteLineEnd();
      }
      exporter.ExportFile(entry, target);
    }
  }
}

namespace {

// exportdir -s: the directory's files (a tree with -r) into one new
// ShrinkIt archive, written beside its name and renamed when complete.
void ExportArchive(CommandContext& context, const std::string& typed, bool recursive) {
  Console& console = context.console;
  Session& session = context.session;
  HostSystem& host = session.host();
  const std::string path = ExpandHostPath(host, typed);
  int not_readable = 0;
  // Each file is packed as it is read: only the archive grows in memory.
  FileArchiveWriter writer(EncodeDateTime(context.clock()));
  long count = 0;
  std::vector<std::vector<std::string>> directories;
  // The directories with a file below them.
  std::vector<std::vector<std::string>> holding;
  ForEachArchiveFile(console, session.volume(), session.directory(), recursive,
                     not_readable, [&](ArchivedFile&& f) {
                       if (f.is_directory) {
                         directories.push_back(f.path);
                         return;
                       }
                       ++count;
                       for (size_t n = 1; n < f.path.size(); ++n)
                         holding.emplace_back(f.path.begin(), f.path.begin() + n);
                       writer.Add(std::move(f));
                     });
  const std::vector<uint8_t> bytes = writer.Finish();
  std::unique_ptr<HostOutput> output;
  if (HostOutput::Begin(console, host, session.OpenImages(), path, output) !=
      HostOutput::Start::kReady)
    return;
  output->stream().WriteAt(0, bytes.data(), bytes.size());
  if (output->seekable()) output->stream().Sync();
  output->Commit();
  // An archive holds files: their paths bring their directories back, but
  // a directory with no file below it has no record to come back from.
  std::sort(holding.begin(), holding.end());
  const auto empty = std::count_if(
      directories.begin(), directories.end(), [&](const std::vector<std::string>& path) {
        return !std::binary_search(holding.begin(), holding.end(), path);
      });
  std::string line =
      std::to_string(count) + (count == 1 ? " file" : " files") + " archived in " + typed;
  if (not_readable > 0) line += ", " + std::to_string(not_readable) + " not readable";
  if (empty > 0)
    line += ", " + std::to_string(empty) +
            (empty == 1 ? " empty directory" : " empty directories") + " left out";
  console.WriteText(VisibleHostText(line + "."));
  console.WriteLineEnd();
}

}  // namespace

void ExportDirCommand(CommandContext& context, const std::string& tail) {
  Console& console = context.console;
  auto arguments = ParseArguments(console, tail, "rpaksgm");
  if (!arguments) return;
  if (arguments->has('s')) {
    if (arguments->words.size() != 1 ||
        arguments->options.find_first_of("patbkgm") != std::string::npos) {
      ReportUsage(console, "exportdir -s [-r] ARCHIVE.shk");
      return;
    }
    ExportArchive(context, arguments->words[0], arguments->has('r'));
    return;
  }
  auto options = ExportOptionsOf(console, *arguments);
  if (options) options->long_names = context.long_names;
  if (!options) return;
  options->open_images = context.session.OpenImages();
  if (arguments->words.size() > 1) {
    ReportUsage(console, "exportdir [-r] [-p|-a|-g [-m]] [-k] [FOLDER]");
    return;
  }
  Session& session = context.session;
  Exporter exporter(console, session.host(), session.volume(), *options);
  exporter.ExportTree(session.directory(),
                      arguments->words.empty() ? "" : arguments->words[0],
                      arguments->has('r'));
  exporter.ReportSummary();
}

void ImportCommand(CommandContext& context, const std::string& tail) {
  Console& console = context.console;
  Session& session = context.session;
  FileSystem* writer = WriterFor(context, session.volume());
  if (writer == nullptr) return;
  auto arguments = ParseArguments(console, tail, "rtb");
  if (!arguments) return;
  std::vector<std::string> patterns = arguments->words;
  if (patterns.empty()) {
    console.WriteText("Which file? ");
    const std::string typed =
        console.ReadLine(kLineMax, InputKind::kHostPath).value_or("");
    if (typed.empty()) return;  // nothing asked for, nothing to report
    patterns.push_back(typed);
  }
  ImportOptions options;
  options.long_names = context.long_names;
  options.recursive = arguments->has('r');
  options.text = arguments->has('t');
  options.basic = arguments->has('b');
  if (options.text && options.basic) {
    ReportError(console, "Only one of -t and -b");
    return;
  }
  Importer importer(console, session.host(), *writer, context.clock, options);
  for (const std::string& pattern : patterns)
    importer.ImportTyped(session.directory(), pattern);
  writer->Flush();
}

}  // namespace prodos
