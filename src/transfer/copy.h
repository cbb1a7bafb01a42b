// Copying entries from one volume into another, or within one: what
// arrives is what left (name and its case, type, aux type, access, both
// dates, both forks and the Finder information, the EOF, the holes, a
// directory's entries in their order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/console.h"
#include "write/file_system.h"
#include "volume/navigation.h"

namespace prodos {

class FileSystem;
class Volume;

// The blocks a copy of `entry` of `from` takes (a directory with all that
// is below it when `recursive`, as a directory of its own, never merged),
// counted by the writer's rules; the entries it puts into the directory it
// goes to are one. Reads index blocks; one that can't be read throws
// VolumeError.
uint32_t BlocksToCopy(const Volume& from, const DirEntry& entry, bool recursive);

// Whether every entry of the tree of `entry` may be destroyed (a move
// deletes them all once they are copied); the first one that may not is
// named in `locked` (as a path below `entry`).
bool AllDestroyable(const Volume& volume, const DirEntry& entry, std::string& locked);

// Frees the entry of `ref` and, for a directory, everything below it first.
WriteResult FreeTree(FileSystem& file_system, const EntryRef& ref);

class Copier {
 public:
  // `keep`: a file that can't be read whole comes over with zeros in place
  // of what can't be read (copy -k), not passed over.
  Copier(Console& console, const Volume& from, FileSystem& to, bool recursive,
         bool keep = false)
      : console_(console), from_(from), to_(to), recursive_(recursive), keep_(keep) {}

  // Copies the entry of `source` (an entry of the source volume) into the
  // directory `into` of the target as `name` (upper case) with `case_bits`.
  // A name the directory holds already: a file is asked about as export
  // asks ("File exists. Overwrite? ") and replaced whole; a directory
  // copied onto a directory fills it. `shown` names the source in error
  // lines. True when all of it arrived.
  bool Copy(const EntryRef& source, uint16_t into, const std::string& name,
            uint16_t case_bits, const std::string& shown);

  int files() const { return files_; }
  int directories() const { return directories_; }
  int declined() const { return declined_; }
  // Files passed over because they could not be read.
  int not_readable() const { return not_readable_; }

 private:
  // Puts the new file in place: asked about when the name is taken.
  bool PlaceFile(const NewFile& file, ForkSource& data, uint16_t into,
                 const std::string& name, const std::string& shown);
  bool CopyFile(const DirEntry& entry, uint16_t into, const std::string& name,
                uint16_t case_bits, const std::string& shown);
  bool CopyDirectory(const DirEntry& entry, uint16_t into, const std::string& name,
                     uint16_t case_bits, const std::string& shown, int depth);
  bool CopyAt(const EntryRef& source, uint16_t into, const std::string& name,
              uint16_t case_bits, const std::string& shown, int depth);
  void Fail(const std::string& shown, const std::string& why);

  Console& console_;
  const Volume& from_;
  FileSystem& to_;
  bool recursive_;
  bool keep_;
  int not_readable_ = 0;
  int files_ = 0;
  int directories_ = 0;
  int declined_ = 0;
};

}  // namespace prodos
