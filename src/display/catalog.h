// The catalog commands (catalog, dir, cat, ls): the current directory, one
// line per entry or one screen per slot, with a pause every 20 entries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "display/messages.h"
#include "host/console.h"
#include "volume/navigation.h"

namespace prodos {

class Volume;

struct ListingOptions {
  bool long_form = false;
  bool mark_extended = false;  // -x: "+" after an extended file's type
  bool header = true;          // the directory's own header line first
};

class ListingPager;

// Lists a directory, short or long, with a pause every screen; `pager`
// counts the lines across a command that lists several (one of its own
// when null). False when the key at a pause ended the listing.
bool ListDirectoryAt(Console& console, const Volume& volume, uint16_t key,
                     const ListingOptions& options, ListingPager* pager = nullptr);
inline void ListDirectoryAt(Console& console, const Volume& volume, uint16_t key,
                            bool long_form) {
  ListDirectoryAt(console, volume, key, ListingOptions{long_form, false, true});
}

// Entries of one directory (the ones a pattern fits, or one named), in the
// listing's short or long form, with its pauses.
void ListEntries(Console& console, const Volume& volume, const std::vector<DirEntry>& entries,
                 const ListingOptions& options);

// The tree from `key` down, each directory under its full path as it is
// read (`path_of` names it), one that can't be read named in its place
// ("/WORK/GAMES: directory damaged: block 873 lies past the end of the
// image") and the rest listed, one pause for the whole; then the volume's
// totals and what the tree holds.
void ListTree(Console& console, const Volume& volume, uint16_t key,
              ListingOptions options,
              const std::function<std::string(uint16_t directory)>& path_of);

// The files and directories a directory's entries hold (not below them).
struct EntryCounts {
  uint32_t files = 0;
  uint32_t directories = 0;
};
EntryCounts CountEntries(const Volume& volume, uint16_t key);

// "BLOCKS FREE: n  BLOCKS USED: n  TOTAL BLOCKS: n", the volume's.
void ShowBlockTotals(Console& console, const Volume& volume);

// The deleted entries of a directory that undelete can bring back, in the
// short form.
void ListDeleted(Console& console, const Volume& volume, uint16_t key);

}  // namespace prodos
