#include "shell/volume_commands.h"

#include "display/catalog.h"
#include "display/printers.h"
#include "host/bounded.h"
#include "host/host_file.h"
#include "host/host_path.h"
#include "shell/command_table.h"
#include "volume/navigation.h"
#include "volume/volume.h"

namespace prodos {

std::string AddDefaultExtension(const std::string& name, const std::string& extension) {
  std::string path = name;
  for (char& c : path) {
    if (c == '\\') c = '/';  // typed out of DOS habit
  }
  if (LastComponent(path).find('.') != std::string::npos) return name;
  return name + extension;
}

bool OpenCommand(Console& console, Volume& volume, std::string& tail, bool whole_tail) {
  std::string word = whole_tail ? tail : TakeWord(tail, false);
  std::string name;
  if (word.empty()) {
    console.WriteText("Prodos Disk file = ");
    name = console.ReadLine(kLineMax).value_or("");
  } else {
    name = AddDefaultExtension(word, ".hdv");
  }
  if (!HostFileExists(name)) {
    ReportError(console, "file do not exit.");
    return false;
  }
  switch (OpenVolume(volume, name)) {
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
  ShowVolumeHeader(console, volume.volume_header, false);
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
  line("UsedBlock: ", static_cast<uint16_t>(bitmap.total_blocks - bitmap.free_blocks));
  console.WriteText("Changed  : ");
  console.WriteTruth(bitmap.changed);
  console.WriteLineEnd();
  console.WriteLineEnd();
}

void ChangeDirectory(Console& console, Volume& volume, std::string& tail) {
  std::string word = Bounded(TakeWord(tail, true), kProdosNameMax);
  if (word.empty()) {
    ShowSubdirHeader(console, volume.current_header, false);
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
  DirEntry entry;
  switch (FindEntry(volume, word, entry)) {
    case FindResult::kNotFound:
      ReportError(console, "Directory not found");
      return;
    case FindResult::kDamaged:
      ReportError(console, kDirectoryDamaged);
      return;
    case FindResult::kFound:
      break;
  }
  if (entry.storage_type() != kSubdirEntry) {
    ReportError(console, "Not a directory!");
  } else if (entry.key_pointer() == 0 || entry.key_pointer() >= volume.total_blocks()) {
    ReportError(console, kDirectoryDamaged);  // its key block lies outside the volume
  } else {
    EnterDirectory(volume, entry.key_pointer());
  }
}

}  // namespace prodos
