// What every command handler is given, and the handlers themselves. Each
// takes its argument tail as typed, parses it with ParseArguments, finds
// what it names through the session, and leaves the work to the layer
// below (display, transfer, the file-system layer).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/clock.h"
#include "host/console.h"
#include "shell/arguments.h"
#include "shell/session.h"
#include "transfer/export.h"
#include "volume/partition_volumes.h"
#include "volume/prodos_names.h"

namespace prodos {

struct CommandContext {
  Console& console;
  Session& session;
  const Clock& clock;
  bool quit_requested = false;
  // A check found the volume damaged: the run ends with status 5 unless an
  // error gives it 4.
  bool damage_found = false;
  // "names long" (--long-names): export keeps whole ProDOS names and import
  // takes up to 15 characters of a host name; short is the 8.3 rule.
  bool long_names = false;
};

using CommandHandler = void (*)(CommandContext& context, const std::string& tail);

// interpreter.cc
void ExitCommand(CommandContext& context, const std::string& tail);
void ClearCommand(CommandContext& context, const std::string& tail);
void HelpCommand(CommandContext& context, const std::string& tail);
// volume_commands.cc
void OpenCommand(CommandContext& context, const std::string& tail);
void CloseCommand(CommandContext& context, const std::string& tail);
void VolumesCommand(CommandContext& context, const std::string& tail);
void StatCommand(CommandContext& context, const std::string& tail);
void ChangeDirectoryCommand(CommandContext& context, const std::string& tail);
void CheckCommand(CommandContext& context, const std::string& tail);
// file_commands.cc
void CatalogCommand(CommandContext& context, const std::string& tail);
void ShowCommand(CommandContext& context, const std::string& tail);
void DumpCommand(CommandContext& context, const std::string& tail);
void ExportCommand(CommandContext& context, const std::string& tail);
void ExportDirCommand(CommandContext& context, const std::string& tail);
void ImportCommand(CommandContext& context, const std::string& tail);
// write_commands.cc
void DeleteCommand(CommandContext& context, const std::string& tail);
void RenameCommand(CommandContext& context, const std::string& tail);
void MakeDirectoryCommand(CommandContext& context, const std::string& tail);
void LockCommand(CommandContext& context, const std::string& tail);
void UnlockCommand(CommandContext& context, const std::string& tail);
void SetTypeCommand(CommandContext& context, const std::string& tail);
void NamesCommand(CommandContext& context, const std::string& tail);
void UndeleteCommand(CommandContext& context, const std::string& tail);
void TouchCommand(CommandContext& context, const std::string& tail);
void AccessCommand(CommandContext& context, const std::string& tail);
// copy_commands.cc
void CopyCommand(CommandContext& context, const std::string& tail);
void MoveCommand(CommandContext& context, const std::string& tail);
// image_commands.cc
void ConvertCommand(CommandContext& context, const std::string& tail);
void NewVolumeCommand(CommandContext& context, const std::string& tail);

// Opens an image for the session (the program's parameter, or open's
// argument), says so, and makes it current. `name` is used as typed.
// With `as_name` full paths call it that, not by its volume's name. An
// image of partitions opens every ProDOS volume on it, or only partition
// `partition` (from 1); the first becomes current.
bool OpenIntoSession(CommandContext& context, const std::string& typed, bool read_only,
                     const std::optional<std::string>& as_name = std::nullopt,
                     int partition = 0);
// The volumes of a partitioned image into the session, each on its
// partition's range, one open line each (partition_commands.cc); false
// when none opened.
bool AddPartitionVolumes(CommandContext& context, OpenedMedia& media,
                         const std::string& name,
                         const std::optional<std::string>& as_name);
// partition_commands.cc
void RestoreCommand(CommandContext& context, const std::string& tail);
// The partition -p N names (0 without -p); std::nullopt, said, for what is
// not a partition's number.
std::optional<int> PartitionNumber(Console& console, const Arguments& arguments);
// Why a volume has no writer, as the open line says it: "opened with -r".
std::string ReadOnlyReason(const Volume& volume);
// Closes a volume of the session, writing its image back; false (said on
// one line) when what it holds can't be written: the volume stays open
// with its changes, unless `force` lets them go.
bool CloseImage(CommandContext& context, Volume& volume, bool force = false);

// The lines commands say what they did with ("Deleted /V/HELLO").
void SayDone(Console& console, const std::string& line);
// An error about what the user typed, named first: "Error: NOPE1: Directory
// not found". The host form shows a host name as host names show.
void ReportAbout(Console& console, const std::string& typed, std::string_view message);
void ReportAboutHost(Console& console, const std::string& typed, std::string_view message);

// An entry and the volume that holds it.
struct NamedEntry {
  Volume* volume;
  EntryRef ref;
};
// The entries a typed path names: one, or with "*" and "?" in its last
// name every entry of that directory that fits (in the order they stand).
// A directory reached by ".." is named by its entry in its parent. With
// `report`, nothing found is reported ("File not found", the path's
// error).
std::vector<NamedEntry> EntriesNamed(CommandContext& context, const std::string& typed,
                                     bool report);

// What write commands share (write_commands.cc).
//
// The volume's writer while it may be written; "Disk write protected!"
// and nullptr otherwise.
FileSystem* WriterFor(CommandContext& context, const Volume& volume);
// A new name as typed: a valid ProDOS name in any case; its lower-case
// letters go into the case bits. "Invalid name!" otherwise.
using TypedName = StoredName;
std::optional<TypedName> ValidName(Console& console, const std::string& typed);
// export's and exportdir's form options (-p, -a, -t, -b, -g, -m, -k), for
// ProDOS volumes and DOS disks alike; none, said, when they don't go
// together.
std::optional<ExportOptions> ExportOptionsOf(Console& console, const Arguments& arguments);
// The host name or folder export's words end with, taken off them (empty
// when there is none); a folder for several files is made.
std::string TakeExportTarget(HostSystem& host, std::vector<std::string>& words);
// A path cut at its last "/": the directory part ("" for the current
// directory, "/" for the root) and the last name. A trailing "/" is dropped
// first.
std::pair<std::string, std::string> SplitLast(std::string path);
// The directory a path names (the current one for ""); the error is
// reported otherwise.
std::optional<Session::Target> DirectoryNamed(CommandContext& context,
                                              const std::string& path);
// What a path names as an entry to change: never a directory's own header.
// `root` is set when it names the volume directory (reported otherwise).
std::optional<NamedEntry> EntryNamed(CommandContext& context, const std::string& path,
                                     bool* root = nullptr);
// The entries of several typed names and patterns, each reported where it
// names nothing; the volume directory itself with `volume_refusal`.
std::vector<NamedEntry> AllNamed(
    CommandContext& context, const std::vector<std::string>& words,
    const char* volume_refusal = "Can't delete the volume directory!");

}  // namespace prodos
