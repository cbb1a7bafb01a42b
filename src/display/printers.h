// One header or entry on the console: a short line, or a long labelled
// screen that ends with a key pause.
#pragma once

#include <string_view>

#include "host/console.h"
#include "volume/fork.h"
#include "volume/structures.h"

namespace prodos {

// The short form ends its line with `suffix` (the open command's
// " (read-only)").
int ShowVolumeHeader(Console& console, const DirEntry& entry, bool long_form,
                     std::string_view suffix = {});
// `case_bits`: those of the entry that leads to the directory.
int ShowSubdirHeader(Console& console, const DirEntry& entry, bool long_form,
                     uint16_t case_bits = 0);
// `mark_extended` (dir -x): the short form has a column after the type,
// "+" for an extended file.
int ShowSubdirEntry(Console& console, const DirEntry& entry, bool long_form,
                    bool mark_extended = false);
// Each returns the key that answered its long form's pause (0 for the
// short form).
//
// An extended file (storage type 5) is shown with its data fork's EOF in
// the short form and each fork's EOF and blocks in the long form, when
// `forks` gives them.
int ShowFileEntry(Console& console, const DirEntry& entry, bool long_form,
                  const ExtendedForks* forks = nullptr, bool mark_extended = false);

// The name as a listing shows it: lower-case letters where the GS/OS case
// bits say so, padded with blanks to 15, bytes that are not plain text
// shown visibly.
// A subdirectory header's name in the case `header_case_bits` give.
std::string ShownName(const DirEntry& entry, uint16_t header_case_bits = 0);

// "Press any key" on the cursor's row; the row is cleared again after one
// key, and the cursor left at its start. Returns the key (the second code
// of a two-code key; 0 when the console does not pause).
int WaitForKey(Console& console);
// A key that ends a listing or a file shown at its pause: q, Q, Esc, Ctrl-C.
inline bool EndsListing(int key) {
  return key == 'q' || key == 'Q' || key == 27 || key == 3;
}

// The pause of one command's listing: it counts the active slots across
// everything the command lists (every directory of a tree), and pauses at
// each slot where that count is a multiple of a screen (its height less
// five rows: 20 in a 25-row window), free slots met there included.
class ListingPager {
 public:
  explicit ListingPager(Console& console);
  // A slot met with `count` active slots of its directory seen so far;
  // false when the key at a pause ends the listing.
  bool Slot(int count);
  // The directory is listed: its active slots count on in the next one.
  void EndDirectory(int count) { before_ += count; }

 private:
  Console& console_;
  int page_;
  int before_ = 0;
};

}  // namespace prodos
