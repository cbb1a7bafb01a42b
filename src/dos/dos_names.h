// DOS file names: 30 bytes in the entry, high ASCII, padded with blanks,
// no length kept. How they are shown, typed, compared, and turned into
// ProDOS names and back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dos/dos_layout.h"

namespace prodos {

using DosName = std::array<uint8_t, kNameLength>;

// The name as CATALOG shows it: each byte's low seven bits (control bytes
// stay control bytes, for the visible-text helpers to show), trailing
// blanks cut. `length` bytes of it: 29 for a deleted entry, whose last
// byte holds its old track.
std::string DosNameText(const uint8_t* name, int length = kNameLength);

// A typed name as DOS keeps it: high ASCII, padded with blanks; trailing
// blanks are padding. std::nullopt for an empty name, one over 30
// characters, one that holds a comma or a byte outside printable ASCII,
// or one whose first character is below '@' (DOS's command parser takes
// those for something else).
std::optional<DosName> DosNameFromText(std::string_view text);

// Whether two names are the same to DOS: the same characters, their high
// bits aside.
bool SameDosName(const DosName& a, const DosName& b);
// The same in either case, as names are looked up when typed.
bool SameDosNameAnyCase(const DosName& a, const DosName& b);

// A valid ProDOS name for a DOS name: letters and digits kept (a lower-case
// letter stays lower case, for the case bits), every run of other
// characters one ".", an "A" in front when it does not begin with a
// letter, at most 15 characters.
std::string ProdosNameFromDos(const uint8_t* name, int length = kNameLength);

// The DOS name of a ProDOS name as it stands, upper case, padded with
// blanks.
DosName DosNameFromProdos(std::string_view prodos_name);

}  // namespace prodos
