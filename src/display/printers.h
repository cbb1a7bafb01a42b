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

// The pause of one command's listing, a screen at a time (the window's
// height less five rows: 20 in a 25-row window). One directory pauses at
// each slot where its count of active slots is a multiple of that, free
// slots met there included; a tree counts the lines it writes, across all
// its directories.
class ListingPager {
 public:
  enum class Counting { kSlots, kLines };
  explicit ListingPager(Console& console, Counting counting = Counting::kSlots);
  // A slot met with `count` active slots of its directory seen so far,
  // `shown` when it wrote a line; false when the key at a pause ends the
  // listing.
  bool Slot(int count, bool shown);
  // A line of the listing's own (a tree's directory path, an empty line).
  bool Line();

 private:
  bool Pause();
  Console& console_;
  Counting counting_;
  int page_;
  int lines_ = 0;
};

}  // namespace prodos
