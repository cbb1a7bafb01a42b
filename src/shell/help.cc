#include "shell/help.h"

#include <string>

#include "formats/image_table.h"
#include "host/words.h"
#include "shell/command_table.h"
#include "shell/commands.h"

namespace prodos {
namespace {

// Help that names the image formats says it in paragraphs made from the
// table of formats, wrapped to this width.
constexpr std::size_t kHelpWidth = 72;

std::string OpenParagraph() {
  return "Open a disk image: " + ReadFormatsText() +
         "; the content decides. A NAME without an extension is looked for as "
         "NAME.hdv, then as it stands. -r opens it for reading only. Without NAME it "
         "asks for one. It opens beside the images open already and becomes current; "
         "full paths begin with its volume's name, or with NEWNAME (for a second "
         "volume of one name). A card, hard disk or CD-ROM image (Apple Partition Map, "
         "CFFA, MicroDrive, FocusDrive) opens each ProDOS partition as a volume, or "
         "with -p N partition N alone; a name another open volume has gets .N. A DOS "
         "3.3 or 3.2 disk opens too, named after its image file (master.dsk is "
         "/MASTER).";
}

std::string ConvertParagraph() {
  return "Write the whole volume into a new image file of the format its name "
         "gives: " +
         ConvertFormatsText() +
         ". An existing file is replaced only when you say so, never an open image.";
}

std::string NewVolumeParagraph() {
  return "Make a blank ProDOS volume in a new image file, as prodos-mkvol does (the "
         "format from the name: " +
         ShortFormatsText() + "; " + std::to_string(kDefaultBlankBlocks) +
         " blocks, or " + SmallFormatsText() +
         "; named BLANK), and open it beside the others. An existing file is never "
         "replaced.";
}

struct CommandHelp {
  CommandCode code;
  const char* text;  // lines, each ended with "\n"
  // When set, a paragraph made at the time, wrapped after `text`, then
  // `after`.
  std::string (*paragraph)() = nullptr;
  const char* after = "";
};

constexpr CommandHelp kCommandHelp[] = {
    {kExitCode,
     "exit [-f], quit [-f]\n"
     "  Close every image and end the program. An image whose changes could\n"
     "  not be written keeps the session going; -f lets the changes go.\n"},
    {kHelpCode,
     "help [COMMAND]\n"
     "  Every command, or a few lines on one of them.\n"
     "  Example: help export\n"},
    {kOpenCode, "open [-r] [-p N] NAME [AS NEWNAME]\n", OpenParagraph,
     "  Example: open \"My Disk.po\"\n"},
    {kCloseCode,
     "close [-f] [NAME]\n"
     "  Close the current image, or the volume NAME. Refused while its changes\n"
     "  could not be written; -f lets them go.\n"
     "  Example: close /BACKUP\n"},
    {kCatalogCode,
     "dir [-l] [-r] [-x] [-d] [-j] [PATH]   (also cat, ls, catalog)\n"
     "  List a directory: the current one, or the one PATH names. -l gives a\n"
     "  screen to each entry; -r the whole tree below, then the volume's\n"
     "  block totals and counts; -x marks extended files with +; -d the\n"
     "  deleted entries undelete can bring back; -j one JSON document. At\n"
     "  \"Press any key\", q ends the listing. On a DOS disk: the catalog as\n"
     "  CATALOG prints it; -l each file's long form.\n"
     "  Example: dir -r GAMES\n"},
    {kChangeDirCode,
     "cd [PATH]   (also prefix)\n"
     "  Enter a directory: a ProDOS path, partial or full (/VOLUME/...), ..\n"
     "  for the parent, / for the root. Alone, it says where you are. A DOS\n"
     "  disk has no directories: cd /MASTER makes it current.\n"
     "  Example: cd /WORK/GAMES/ARCADE\n"},
    {kStatCode,
     "stat [-j]\n"
     "  The volume bitmap: where it is, its size, total, free and used blocks;\n"
     "  then what holds the blocks (WOZ, 2MG, DiskCopy...) and its fields.\n"
     "  -j: as one JSON document.\n"},
    {kClearCode,
     "clrscr   (also cls, home)\n"
     "  Clear the screen.\n"},
    {kExportCode,
     "export [-p|-a|-t|-b|-g [-m]] [-k] PATH... [HOST]\n"
     "  Copy files to the host: under an 8.3 name from its name and type, as\n"
     "  HOST, or into the host folder HOST (several names or a pattern need\n"
     "  a folder). -p keeps type, aux type and both forks in NAPS names, -a\n"
     "  in an AppleSingle file; -t writes text with line feeds, -b an\n"
     "  Applesoft or Integer BASIC program's listing, -g a picture as a PNG\n"
     "  file (-m: hi-res in black and white); -k keeps a file with\n"
     "  unreadable blocks, those as zeros.\n"
     "  Example: export -p GAMES/PACMAN out/\n"},
    {kExportDirCode,
     "exportdir [-r] [-p|-a|-g [-m]] [-k] [FOLDER]   or   exportdir -s [-r] ARCHIVE\n"
     "  Copy every file of the current directory to FOLDER (made if missing).\n"
     "  -r goes down every subdirectory, each a folder of its own; -p, -a, -g\n"
     "  (the pictures as PNG, the other files as they are), -m and -k as for\n"
     "  export. -s writes them into one new ShrinkIt archive.\n"
     "  Example: exportdir -r -p backup\n"},
    {kImportCode,
     "import [-r] [-t|-b] [PATTERN...]\n"
     "  Copy every host file that matches a PATTERN (* and ?) into the\n"
     "  current directory; without one it asks. NAPS names and AppleSingle\n"
     "  files keep their type, aux type and forks; a ShrinkIt or Binary II\n"
     "  archive brings in what it holds. -r brings folders in as directories,\n"
     "  -t text files as TXT with carriage returns, -b Applesoft listings as\n"
     "  BAS programs.\n"
     "  Example: import -t *.txt\n"},
    {kCheckCode,
     "check [fix]   or   check -j\n"
     "  Look the whole volume over and list what does not add up. fix\n"
     "  rewrites the bitmap (and counts, sizes, links) from what it found and\n"
     "  brings lost files back under /LOST.FOUND; -j reports as JSON.\n"},
    {kDeleteCode,
     "delete [-f] PATH...   (also del; no shorter word)\n"
     "  Remove files or empty directories and free their blocks (* and ? in\n"
     "  the last name match several). On a terminal it asks first, unless -f.\n"
     "  Example: delete OLD.TXT\n"},
    {kRenameCode,
     "rename PATH NEWNAME\n"
     "  A new name; with a / in NEWNAME, into that directory. rename / NAME\n"
     "  renames the volume.\n"
     "  Example: rename NOTES GAMES/NOTES.OLD\n"},
    {kMakeDirCode,
     "mkdir [-p] PATH   (also create)\n"
     "  Make an empty directory; -p makes the missing ones on the way.\n"
     "  Example: mkdir -p GAMES/ARCADE\n"},
    {kLockCode,
     "lock PATH...\n"
     "  Clear the destroy, rename and write flags. * and ? in the last name\n"
     "  match every entry that fits.\n"
     "  Example: lock *.SYSTEM\n"},
    {kUnlockCode,
     "unlock PATH...\n"
     "  Set the destroy, rename, write and read flags.\n"},
    {kSetTypeCode,
     "settype PATH TYPE [AUX]\n"
     "  Set the file type (a name such as TXT, BIN, SYS, S16, PNT, or $XX)\n"
     "  and the aux type.\n"
     "  Example: settype HELLO BIN $0803\n"},
    {kShowCode,
     "show [-x|-r] PATH   (also type)\n"
     "  A file on the screen: text, an Applesoft or Integer BASIC listing, a\n"
     "  picture (drawn where the terminal shows 24-bit colour), or a hex dump\n"
     "  (-x for any file); -r an extended file's resource fork.\n"
     "  Example: show README.TXT\n"},
    {kDumpCode,
     "dump BLOCK   or, on a DOS disk, dump TRACK SECTOR\n"
     "  One block of the volume (one sector of a DOS disk) as a hex dump.\n"
     "  Example: dump 2\n"},
    {kConvertCode, "convert NEWFILE\n", ConvertParagraph,
     "  Example: convert /tmp/games.woz\n"},
    {kCopyCode,
     "copy [-r] SOURCE... DEST   (also cp)\n"
     "  Copy files, and with -r directories, within a volume or between open\n"
     "  volumes: into the directory DEST under their names, or for one source\n"
     "  as DEST. Name and case, type, aux type, access, dates, both forks and\n"
     "  holes arrive as they left; a directory keeps its order. Between a DOS\n"
     "  disk and a ProDOS volume each file is converted: its type, its bytes\n"
     "  without DOS's header, its name made a valid one.\n"
     "  Example: copy -r /WORK/* /BACKUP\n"},
    {kMoveCode,
     "move [-r] SOURCE... DEST   (also mv)\n"
     "  Within a volume, the entries move (as rename DIR/ does); to another\n"
     "  volume each is copied, then deleted once the copy is whole.\n"
     "  Example: move /WORK/GAMES/PACMAN /BACKUP/\n"},
    {kNewVolumeCode, "newvol IMAGE [BLOCKS] [NAME]\n", NewVolumeParagraph,
     "  Example: newvol /tmp/b.po 1600 BACKUP\n"
     "newvol --partitions LAYOUT IMAGE [BLOCKS] [NAME]\n"
     "  Partitioned media, as prodos-mkvol --partitions makes it: LAYOUT\n"
     "  apm:N (an Apple Partition Map), cffa:4, cffa:8 or microdrive:N (N up\n"
     "  to 8); each partition a blank volume of BLOCKS (65535; a CFFA slot\n"
     "  is 65536) named NAME1, NAME2, ... (BLANK1 ...), each one opened.\n"
     "  Example: newvol --partitions cffa:4 card.hdv 65535 CARD\n"
     "newvol --dos IMAGE [--volume N] [--boot-from DISK]\n"
     "  A blank DOS 3.3 data disk of 35 tracks, tracks 0-2 kept for DOS,\n"
     "  volume 254 or N; --boot-from copies tracks 0-2 of another DOS 3.3\n"
     "  disk, so that it boots.\n"
     "  Example: newvol --dos /tmp/games.dsk\n"},
    {kUndeleteCode,
     "undelete PATH [NEWNAME]\n"
     "  Bring back a deleted file or empty directory, in the directory it was\n"
     "  deleted from, while its blocks are still free and unchanged (dir -d\n"
     "  lists those). A name taken since: NEWNAME, or at a terminal a new name\n"
     "  asked for.\n"
     "  Example: undelete GAMES/PACMAN\n"},
    {kTouchCode,
     "touch PATH [DATE [TIME]]\n"
     "  Set the modified date: now, or YYYY-MM-DD [HH:MM] (also DD-MM-YYYY).\n"
     "  Example: touch README 1986-09-15 10:30\n"},
    {kAccessCode,
     "access PATH... FLAGS\n"
     "  Set the access bits by letters: d destroy, n rename, b backup,\n"
     "  i invisible, w write, r read; - for none.\n"
     "  Example: access HELLO rw\n"},
    {kNamesCode,
     "names [long|short]\n"
     "  How plain export and import name files. Short (the start, unless\n"
     "  --long-names): 8.3 host names, numbered when taken (HELLO.TXT,\n"
     "  HELLO0.TXT), and 8 and 3 characters of a host name in. Long: the\n"
     "  whole ProDOS name and its type (SAMPLE.TEXT.TXT), asked about when\n"
     "  taken, and up to 15 characters of a host name in.\n"
     "  Example: names long\n"},
    {kVolumesCode,
     "volumes [-j]   (also vols)\n"
     "  The open volumes: name, free blocks, read-only or not, format and\n"
     "  file; * marks the current one. -j: as one JSON document.\n"},
    {kRestoreCode,
     "restore [-p N] FILE\n"
     "  Put the ProDOS volume in the image FILE (any format open reads) into\n"
     "  the current volume's partition, or with -p partition N of its image\n"
     "  (an empty one too), over what it holds, after a question; the rest of\n"
     "  the partition is zeroed and its volume opened. A volume larger than\n"
     "  the partition is refused. Other partitions and the map are never\n"
     "  written. convert takes a partition's volume out.\n"
     "  Example: restore -p 3 /tmp/games.po\n"},
};

}  // namespace

void ShowHelp(Console& console) {
  constexpr int kRows = static_cast<int>(std::size(kCommandTable));
  for (int i = 0; i < kRows; ++i) {
    int column_slot = i % 4;
    console.MoveCursor(1 + 20 * column_slot, console.CursorRow());
    console.WriteText(std::string(kCommandTable[i].name) + " " + kCommandTable[i].hint);
    if (column_slot == 3 || i == kRows - 1) console.WriteLineEnd();
  }
  console.WriteText("$p = Prodos filename, $m = MsDos filename");
  console.WriteLineEnd();
  console.WriteText("Type help COMMAND for more.");
  console.WriteLineEnd();
  console.WriteLineEnd();
}

void HelpCommand(CommandContext& context, const std::string& tail) {
  Console& console = context.console;
  std::string rest = tail;
  std::string word = TakeWord(rest, false);
  if (word.empty()) {
    ShowHelp(console);
    return;
  }
  const CommandCode code = LookupCommand(word);
  for (const auto& help : kCommandHelp) {
    if (help.code != code) continue;
    const std::string text =
        help.paragraph == nullptr
            ? std::string(help.text)
            : help.text + WrapWords(help.paragraph(), kHelpWidth, "  ") + help.after;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      console.WriteText(text.substr(at, end - at));
      console.WriteLineEnd();
      at = end + 1;
    }
    console.WriteLineEnd();
    return;
  }
  ReportAbout(console, word, "Unknown command.");
}

}  // namespace prodos
