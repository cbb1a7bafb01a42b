// Moving about the directory tree and finding entries by name.
#pragma once

#include <optional>
#include <string>

#include "volume/structures.h"

namespace prodos {

struct Volume;

enum class NavResult { kDone, kDamaged };

// Makes the parent of the current subdirectory current; nothing happens in
// any other directory. A parent chain that loops or leaves the volume leaves
// the current directory as it was and reports kDamaged.
NavResult GoToParent(Volume& volume);

// Climbs to the root. A current header that is neither a root nor a
// subdirectory header sends us to block 2.
NavResult GoToRoot(Volume& volume);

enum class FindResult { kFound, kNotFound, kDamaged };

// An entry together with where its slot is, so that it can be updated or
// freed in place.
struct EntryRef {
  uint16_t directory = 0;  // key block of the directory that holds it
  uint16_t block = 0;      // the directory block that holds the slot
  uint16_t position = 0;   // the slot's byte offset in that block
  uint8_t number = 0;      // the slot's entry number in its block, from 1
  DirEntry entry;
};

// A directory: its key block and its header.
struct DirectoryRef {
  uint16_t key = 0;
  DirEntry header;
};

// The directory that holds the current one, or any other. std::nullopt for
// the root, or when the parent link loops or leaves the volume (`damaged`).
std::optional<DirectoryRef> ParentOf(const Volume& volume, const DirectoryRef& directory,
                                     bool& damaged);

// The full pathname of a directory ("/WORK/GAMES"), from the names in the
// headers on the way up.
std::string DirectoryPath(const Volume& volume, uint16_t directory);

// Looks `name` up among the active slots of the current directory (exact,
// case-sensitive). The directory's own header is compared only when no
// entry has the name, so an entry named like its directory stays reachable.
// kDamaged: the walk was cut short before any entry matched.
FindResult FindEntry(Volume& volume, const std::string& name, DirEntry& entry);
// The same, with the slot of the entry found.
FindResult FindEntryRef(Volume& volume, const std::string& name, EntryRef& ref);
// Whether a name that no entry holds matches the directory's own name (its
// header), as FindEntry has it.
enum class HeaderMatch { kAllowed, kNever };
// The same in any directory; its header comes back through `header`.
FindResult FindEntryIn(const Volume& volume, uint16_t directory, const std::string& name,
                       EntryRef& ref, DirEntry* header = nullptr,
                       HeaderMatch header_match = HeaderMatch::kAllowed);

enum class PathResult {
  kFound,
  kNotFound,        // a name that is not there
  kNotDirectory,    // a file where a directory is needed
  kVolumeNotFound,  // a full pathname whose first name is not the volume's
  kRootLevel,       // ".." at the root
  kDamaged,
};

// What a ProDOS pathname names.
struct PathTarget {
  PathResult result = PathResult::kNotFound;
  // kFound: a directory (the root, one reached by "..", or a subdirectory
  // entry's), or an entry that is not a directory.
  bool is_directory = false;
  DirectoryRef directory;
  // The entry of the last name, when the path ends with a name.
  bool named = false;
  EntryRef entry;
  // kNotFound, kNotDirectory: whether it was a name before the last.
  bool on_the_way = false;
};

// Follows a pathname as ProDOS does: "/" separates names, a path that
// begins with "/" is full and its first name is the volume's, any other
// starts from the current directory, ".." is the parent. Each name is looked
// up by its first 15 characters, in any case. A path of one name, no "/",
// may also match the current directory's own name, as FindEntry does, unless
// `header_match` says never; in a longer path a name is always an entry's
// (`A/B/B` is not B). The current directory stays as it is.
PathTarget ResolvePath(Volume& volume, const std::string& path,
                       HeaderMatch header_match = HeaderMatch::kAllowed);

}  // namespace prodos
