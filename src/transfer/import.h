// Copying host files into a directory of the image.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/console.h"
#include "host/host_system.h"

namespace prodos {

class FileSystem;
class ForkSource;
struct NapsTag;

// The largest host file that fits a tree file: 32,767 data blocks.
inline constexpr uint64_t kMaxImportSize = 16'776'704;

struct ImportOptions {
  bool recursive = false;  // -r: folders become subdirectories, all the way down
  bool text = false;       // -t: host text as TXT files with carriage returns
  bool basic = false;      // -b: an Applesoft listing, tokenized into a BAS file
  // "names long": a plain file's ProDOS name is up to 15 characters of its
  // host name, not its 8.3 cut.
  bool long_names = false;
};

// One import command. Every ordinary or hidden host file named comes in as
// a file of the directory; nothing of a file is written unless all of it
// fits. A host file in AppleSingle form (its magic number, or a name ending
// in ".as") is unpacked; one with a NAPS name ("NAME#TTAAAA", "r" for a
// resource fork) keeps its name, type and aux type, and its data and
// resource files (also cadius's "NAME#TTAAAA_ResourceFork.bin") become one
// extended file; every other file comes in as the description has it. With
// text, each file becomes a TXT file with carriage returns for its line
// ends.
class Importer {
 public:
  Importer(Console& console, HostSystem& host, FileSystem& file_system,
           const Clock& clock, const ImportOptions& options);

  // A typed host path or pattern ("*" and "?" in its last name) into the
  // directory whose key block is `directory`. A folder named without -r is
  // refused with a hint; with -r a folder whose name the directory holds as
  // a subdirectory already is merged into it.
  void ImportTyped(uint16_t directory, const std::string& typed);

 private:
  struct HostRead;
  bool ReadHostFile(HostStream& host, const HostEntry& entry, bool needs_whole,
                    HostRead& read);
  void ImportNaps(uint16_t directory, const std::string& folder, const HostEntry& entry,
                  const NapsTag& tag, ForkSource& data);
  void ImportOne(uint16_t directory, const std::string& folder, const HostEntry& entry,
                 const std::string& shown);
  void ImportFolder(uint16_t directory, const std::string& folder, const HostEntry& entry,
                    const std::string& shown);
  void ImportHostFile(uint16_t directory, const std::string& folder,
                      const HostEntry& entry);
  bool ImportIfArchive(uint16_t directory, const std::string& path,
                       const HostEntry& entry);
  void ImportListing(uint16_t directory, const HostEntry& entry, const std::string& path,
                     std::span<const uint8_t> text);
  void ImportText(uint16_t directory, const HostEntry& entry, const std::string& path,
                  std::span<const uint8_t> text);
  void ImportDescribed(uint16_t directory, const HostEntry& entry,
                       const std::string& path, ForkSource& data);

  Console& console_;
  HostSystem& host_;
  FileSystem& file_system_;
  const Clock& clock_;
  ImportOptions options_;
  std::vector<uint8_t> buffer_;  // for small files, reused by every file
};

// The host files and folders of `pattern`'s folder whose names match its
// last name ("*" any run, "?" one character, letters in either case, "*.*"
// every name), sorted by name; anything neither a file nor a folder never
// matches, and folders only with `folders`.
std::vector<HostEntry> FindHostEntries(HostSystem& host, const std::string& pattern,
                                       bool folders);

// A NAPS resource fork's file whose data file is there too: it is imported
// with that one.
bool IsJoinedResourceFork(HostSystem& host, const std::string& path);

// The access byte of a file imported from a host file.
uint8_t ImportAccess(const HostEntry& entry);

}  // namespace prodos
