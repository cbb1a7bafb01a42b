// The DOS side of the shell's commands. The dispatcher asks DosRoute first:
// a command given while a DOS disk is current, or given a path that leads
// into one, is done here; ProDOS volumes never reach this code.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "display/json.h"
#include "shell/command_table.h"
#include "shell/commands.h"

namespace prodos {

// A path that leads into a DOS disk: "/NAME" or "/NAME/FILE" where NAME is
// what full paths call an open DOS disk, or a path that does not begin with
// "/" while a DOS disk is current. A DOS disk has no directories: all that
// follows its name is the file's name, "/" and blanks and all.
struct DosPath {
  DosVolume* volume = nullptr;
  std::string name;  // "" names the disk itself
};
std::optional<DosPath> DosPathOf(const Session& session, const std::string& typed);

// The files a DOS path names, copied (a write reads the catalog again):
// the one of that name (the same characters, else the one file that has it
// in another case), or with "*" and "?" every file that fits, in catalog
// order. `report`: "File not found".
std::vector<DosEntry> DosFilesNamed(CommandContext& context, const DosPath& path,
                                    bool report);
// "/MASTER/HELLO": how the lines of commands name a DOS file.
std::string DosFullName(const Session& session, const DosVolume& volume,
                        const std::string& name);

// Why a DOS disk is read-only, as its open line says it.
std::string DosReadOnlyReason(const Session& session, const DosVolume& volume);

// The session name of an image file: its name without its extensions
// (".dsk", ".do.gz"), made a ProDOS volume name in capitals.
std::string SessionNameOfFile(const std::string& path);

// open, when the image's blocks hold no ProDOS volume: kNotDos when they
// hold no DOS disk either (`why`, when its VTOC is one of 256-byte sectors
// that does not describe the disk: "its VTOC says 0 tracks"), kOpened
// (said), kRefused (reported).
enum class DosOpenResult { kNotDos, kOpened, kRefused };
DosOpenResult OpenDosIntoSession(CommandContext& context, const std::string& typed,
                                 const std::shared_ptr<BlockDevice>& device,
                                 const ImageInfo& image,
                                 const std::optional<std::string>& as_name, std::string& why);
// close of a DOS disk, as CloseImage of a volume.
bool CloseDosImage(CommandContext& context, DosVolume& volume, bool force);
// The current volume of either kind closed.
bool CloseCurrentImage(CommandContext& context, bool force);

// True when the command was one for a DOS disk and was done (or refused)
// here; false leaves it to the ProDOS handler.
bool DosRoute(CommandContext& context, CommandCode code, const std::string& tail);
// A typed entry name that leads into a DOS disk: the disk becomes current,
// or the file is exported. False when it leads elsewhere.
bool DosImplicitCommand(CommandContext& context, const std::string& word,
                        const std::string& tail);

// volumes: the two lines of a DOS disk, and its JSON object.
void DosVolumeLines(const Session& session, const Session::OpenVolume& open,
                    std::string& line, std::string& image);
void DosVolumeJson(JsonWriter& json, const Session& session,
                   const Session::OpenVolume& open);

// The paths Tab offers for `word` when it leads into a DOS disk, as they
// stand (the console escapes their blanks); std::nullopt when it leads
// elsewhere.
std::optional<std::vector<std::string>> DosPathCompletions(const Session& session,
                                                           const std::string& word);

// The DOS writing commands (dos_write_commands.cc).
void DosImport(CommandContext& context, const std::string& tail);
void DosDelete(CommandContext& context, const std::string& tail);
void DosRename(CommandContext& context, const std::string& tail);
void DosSetLocked(CommandContext& context, const std::string& tail, bool lock);
void DosUndelete(CommandContext& context, const std::string& tail);
void DosCopyOrMove(CommandContext& context, const std::string& tail, bool move);

// The words of a tail as a command's arguments read them (quotes and
// escapes off, options kept); std::nullopt for an unmatched quote.
std::optional<std::vector<std::string>> QuietWords(const std::string& tail);

}  // namespace prodos
