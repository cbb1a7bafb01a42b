// ProDOS names: which are valid, how two compare, the GS/OS case bits that
// keep their lower-case letters, and the rules that make a valid name from
// a name of another system. Every part of the program asks these; none
// keeps rules of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace prodos {

// A letter, then letters, digits and dots, at most 15 in all. Letters may
// be in either case: the slot stores capitals, the case bits the rest.
bool IsValidProdosName(std::string_view name);

// A byte of a name as a slot stores it: a capital letter, and after the
// first also a digit or a dot.
bool IsStoredNameChar(uint8_t c, bool first);

// As ProDOS compares them: in any case (a to z only; other bytes as they are).
bool SameProdosName(std::string_view a, std::string_view b);

// GS/OS lower-case names: the name bytes stay upper case, and a word with
// bit 15 set flags characters 1 to 15 in bits 14 to 0 (1: lower case);
// structures.h reads and writes the word of an entry.
//
// The name with the letters the bits flag in lower case.
std::string MixedCaseName(const std::string& name, uint16_t bits);
// The bits that give `name`'s lower-case letters; 0 when it has none.
uint16_t CaseBitsFor(std::string_view name);

// A valid name as its slot keeps it: in capitals, with the case bits that
// give its lower-case letters back.
struct StoredName {
  std::string name;
  uint16_t case_bits = 0;
};
StoredName StoredNameOf(std::string_view valid_name);

// Valid names made from the names of other systems.
//
// A name taken whole (from an archive, a NAPS tag, an AppleSingle file):
// letters in either case (the case goes into the case bits), digits and
// dots kept, any other byte as ".", an "A" in front when it does not begin
// with a letter, then at most 15 characters.
std::string ProdosNameFrom(std::string_view name);
// A host file's name as import makes it: the base cut to 8 characters and
// the extension (with its dot) to 4, in capitals, any byte but a letter,
// digit or dot as ".", an "A" in front when it would not begin with a
// letter.
std::string ProdosNameForHostFile(std::string_view base, std::string_view extension);
// A DOS 3.3 file name as a copy from a DOS disk makes it: letters (either
// case) and digits kept, each run of other characters one ".", an "A" in
// front when it does not begin with a letter, then at most 15 characters.
std::string ProdosNameFromDosText(std::string_view name);

}  // namespace prodos
