#include "shell/volume_commands.h"

#include <algorithm>

#include "display/catalog.h"
#include "display/printers.h"
#include "display/scan_report.h"
#include "host/bounded.h"
#include "host/host_file.h"
#include "host/host_path.h"
#include "host/visible_text.h"
#include "shell/command_table.h"
#include "volume/file_system.h"
#include "volume/navigation.h"
#include "volume/volume.h"
#include "volume/volume_scan.h"

namespace prodos {

std::string AddDefaultExtension(const std::string& name, const std::string& extension) {
  std::string path = name;
  for (char& c : path) {
    if (c == '\\') c = '/';  // typed out of DOS habit
  }
  if (LastComponent(path).find('.') != std::string::npos) return name;
  return name + extension;
}

bool OpenCommand(Console& console, Volume& volume, std::string& tail, bool whole_tail,
                 bool read_only) {
  std::string word = whole_tail ? tail : "";
  while (!whole_tail) {
    if (!TakeHostWord(tail, word)) {
      ReportError(console, kUnmatchedQuote);
      return false;
    }
    if (word != "-r" || read_only) break;
    read_only = true;
  }
  std::string name;
  if (word.empty()) {
    console.WriteText("Prodos Disk file = ");
    name = console.ReadLine(kLineMax, InputKind::kHostPath).value_or("");
  } else {
    name = AddDefaultExtension(word, ".hdv");
    // No NAME.hdv: NAME as it stands.
    if (name != word && !HostFileExists(name) && HostFileExists(word)) name = word;
  }
  if (!HostFileExists(name)) {
    ReportError(console, "file do not exit.");
    return false;
  }
  switch (OpenVolume(volume, name, read_only)) {
    case OpenResult::kInUse:
      ReportError(console, "Disk in use by another program!");
      return false;
    case OpenResult::kUnsupported:
      ReportError(console, "Unsupported disk image!");
      return false;
    case OpenResult::kOpened:
      break;
  }
  EnterDirectory(volume, volume.root_block);
  console.WriteLineEnd();
  ShowVolumeHeader(console, volume.volume_header, false,
                   volume.writable() ? "" : " (read-only)");
  if (volume.damaged) {
    console.WriteText(kDamagedLine);
    console.WriteLineEnd();
  }
  console.WriteLineEnd();
  return true;
}

void CloseCommand(Console& console, Volume& volume) {
  CloseVolume(volume);
  console.WriteText(volume.image_path);
  console.WriteText(" closed.");
  console.WriteLineEnd();
  console.WriteLineEnd();
}

void ShowVolumeStatus(Console& console, const Volume& volume) {
  const VolumeBitmap& bitmap = *volume.bitmap;
  auto line = [&](const char* label, unsigned value) {
    console.WriteText(label);
    console.WriteNumber(value);
    console.WriteLineEnd();
  };
  console.WriteLineEnd();
  line("VBM Pos. : ", bitmap.start_block);
  line("VBM Size : ", bitmap.block_count);
  line("Num Block: ", bitmap.total_blocks);
  line("FreeBlock: ", bitmap.free_blocks);
  // The whole-byte count can pass total_blocks (65536 on a 65535-block
  // volume whose bitmap is all 0xFF): then no block is used.
  line("UsedBlock: ",
       bitmap.total_blocks - std::min<uint32_t>(bitmap.free_blocks, bitmap.total_blocks));
  console.WriteText("Changed  : ");
  console.WriteTruth(bitmap.changed);
  console.WriteLineEnd();
  console.WriteLineEnd();
}

void ChangeDirectory(Console& console, Volume& volume, std::string& tail) {
  std::string word = TakeWord(tail, true);
  if (word.empty()) {
    // Where you are: the current directory's full pathname.
    console.WriteText(VisibleImageText(DirectoryPath(volume, volume.current_block)));
    console.WriteLineEnd();
    return;
  }
  if (word == "/") {
    if (GoToRoot(volume) == NavResult::kDamaged) ReportError(console, kDirectoryDamaged);
    return;
  }
  if (word == "..") {
    if (volume.current_block == volume.root_block) {
      ReportError(console, "Root level!");
    } else if (GoToParent(volume) == NavResult::kDamaged) {
      ReportError(console, kDirectoryDamaged);
    }
    return;
  }
  const PathTarget target = ResolvePath(volume, word);
  if (target.result != PathResult::kFound) {
    ReportError(console, PathError(target, false));
  } else if (!target.is_directory) {
    ReportError(console, "Not a directory!");
  } else {
    volume.current_block = target.directory.key;
    volume.current_header = target.directory.header;
  }
}

}  // namespace prodos

namespace prodos {

void CheckCommand(Console& console, Volume& volume, std::string& tail) {
  std::string word = TakeWord(tail, false);
  for (char& c : word) LowerChar(c);
  const bool fix = word == "fix";
  if (fix && volume.image_read_only) {
    ReportError(console, kWriteProtected);
    return;
  }
  VolumeScan scan = ScanVolume(volume);
  console.WriteLineEnd();
  ShowScanReport(console, scan);
  if (fix) {
    if (scan.claimed_twice) {
      ReportError(console, "Blocks are claimed twice: the bitmap is left as it is!");
      return;
    }
    if (scan.bitmap_misplaced) {
      ReportError(console, "The bitmap lies out of place: it is left as it is!");
      return;
    }
    // Leaks are freed only when the scan followed every structure: a block
    // that looks unused may hold what it could not read.
    const bool leaks_kept = scan.incomplete && scan.leaked_blocks > 0;
    if (leaks_kept) {
      console.WriteText(
          "Blocks marked used but not in use are kept: the volume could not be read "
          "whole.");
      console.WriteLineEnd();
    }
    bool bitmap_wrong = scan.leaked_blocks > 0 && !leaks_kept;
    for (const auto& note : scan.notes)
      bitmap_wrong = bitmap_wrong || note.kind == NoteKind::kUsedButFree;
    if (!bitmap_wrong && scan.count_fixes.empty() && scan.size_fixes.empty()) {
      console.WriteText("Nothing to rewrite.");
      console.WriteLineEnd();
    } else {
      console.WriteText("Rewrite the bitmap? ");
      if (!AnswerIsYes(console.ReadAnswerChar())) {
        console.WriteLineEnd();
        return;
      }
      const BitmapRepair repair = RepairVolume(volume, scan);
      ShowRepair(console, repair);
      const bool was_damaged = volume.damaged;
      volume.damaged = ScanVolume(volume).damaged();
      if (was_damaged && !volume.damaged) {
        console.WriteText("The volume is writable again.");
        console.WriteLineEnd();
      }
    }
  }
  console.WriteLineEnd();
}

}  // namespace prodos
