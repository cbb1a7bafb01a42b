// The command words and the text operations that split a typed line.
#pragma once

#include <cstdint>
#include <string>

#include "host/words.h"

namespace prodos {

using CommandCode = uint16_t;

inline constexpr CommandCode kNoCommand = 0;
inline constexpr CommandCode kExitCode = 1;
inline constexpr CommandCode kHelpCode = 2;
inline constexpr CommandCode kOpenCode = 3;
inline constexpr CommandCode kCloseCode = 4;
inline constexpr CommandCode kCatalogCode = 5;
inline constexpr CommandCode kChangeDirCode = 6;
inline constexpr CommandCode kStatCode = 7;
inline constexpr CommandCode kClearCode = 8;
inline constexpr CommandCode kExportCode = 9;
inline constexpr CommandCode kExportDirCode = 10;
inline constexpr CommandCode kImportCode = 11;
inline constexpr CommandCode kCheckCode = 12;
inline constexpr CommandCode kDeleteCode = 13;
inline constexpr CommandCode kRenameCode = 14;
inline constexpr CommandCode kMakeDirCode = 15;
inline constexpr CommandCode kLockCode = 16;
inline constexpr CommandCode kUnlockCode = 17;
inline constexpr CommandCode kSetTypeCode = 18;
inline constexpr CommandCode kShowCode = 19;
inline constexpr CommandCode kDumpCode = 20;
inline constexpr CommandCode kConvertCode = 21;
inline constexpr CommandCode kCopyCode = 22;
inline constexpr CommandCode kMoveCode = 23;
inline constexpr CommandCode kVolumesCode = 24;
inline constexpr CommandCode kNewVolumeCode = 25;
inline constexpr CommandCode kUndeleteCode = 26;
inline constexpr CommandCode kTouchCode = 27;
inline constexpr CommandCode kAccessCode = 28;
inline constexpr CommandCode kNamesCode = 30;
inline constexpr CommandCode kRestoreCode = 31;

struct CommandEntry {
  CommandCode code;
  const char* name;  // lower case, at most 10 characters
  const char* hint;  // shown by help; "$p" a ProDOS name, "$m" a host name
  // Recognised by its whole name only, never by a prefix: a short word
  // typed as an entry's name must never destroy anything.
  bool whole_name_only = false;
};

// The order decides which command an abbreviation selects.
inline constexpr CommandEntry kCommandTable[] = {
    {kExitCode, "exit", ""},
    {kExitCode, "quit", ""},
    {kHelpCode, "help", ""},
    {kOpenCode, "open", "$m"},
    {kCloseCode, "close", ""},
    {kCatalogCode, "dir", "-l"},
    {kCatalogCode, "cat", "-l"},
    {kCatalogCode, "ls", "-l"},
    {kCatalogCode, "catalog", "-l"},
    {kChangeDirCode, "cd", "[$p|..|/]"},
    {kChangeDirCode, "prefix", "$p"},
    {kStatCode, "stat", ""},
    {kClearCode, "clrscr", ""},
    {kClearCode, "cls", ""},
    {kClearCode, "home", ""},
    {kExportCode, "export", "$p $m"},
    {kExportDirCode, "exportdir", "$m"},
    {kImportCode, "import", "$m*.*"},
    // Rows added after the first 18, so that every abbreviation of those
    // keeps its meaning.
    {kCheckCode, "check", "[fix]"},
    {kDeleteCode, "delete", "[-f] $p", true},
    {kDeleteCode, "del", "[-f] $p", true},
    {kRenameCode, "rename", "$p name"},
    {kMakeDirCode, "mkdir", "[-p] $p"},
    {kMakeDirCode, "create", "[-p] $p"},
    {kLockCode, "lock", "$p"},
    {kUnlockCode, "unlock", "$p"},
    {kSetTypeCode, "settype", "$p type"},
    {kShowCode, "show", "[-x|-r] $p"},
    {kShowCode, "type", "[-x|-r] $p"},
    {kDumpCode, "dump", "block"},
    {kConvertCode, "convert", "$m"},
    {kCopyCode, "copy", "[-r] $p dest"},
    {kCopyCode, "cp", "[-r] $p dest"},
    {kMoveCode, "move", "[-r] $p dest"},
    {kMoveCode, "mv", "[-r] $p dest"},
    {kVolumesCode, "volumes", ""},
    {kVolumesCode, "vols", ""},
    {kNewVolumeCode, "newvol", "$m [n] [v]"},
    {kUndeleteCode, "undelete", "$p"},
    {kTouchCode, "touch", "$p [date]"},
    {kAccessCode, "access", "$p dnbiwr"},
    {kNamesCode, "names", "[long|short]"},
    // It writes over a whole partition: never taken from a prefix.
    {kRestoreCode, "restore", "$m", true},
};

// Lower-cases the word in place; an exact name first, then the first name
// that begins with the word; 0 when nothing matches.
CommandCode LookupCommand(std::string& word);
}  // namespace prodos
