// Text from outside made safe to show: control bytes never reach the
// terminal as they are, so a crafted name cannot move the cursor, recolour
// or retitle the user's terminal.
#pragma once

#include <string>
#include <string_view>

namespace prodos {

// Text from an image (names, file contents): a byte below 0x20 as "^" and
// a letter ("^[" for ESC), 0x7F as "^?", a byte with the high bit set as
// "~" and the form of its low seven bits ("~A" for 0xC1, "~^[" for 0x9B).
std::string VisibleImageText(std::string_view text);

// Text from the host (its file names), taken as UTF-8: C0 control bytes
// and DEL as above, C1 control codes (U+0080 to U+009F) and bytes that are
// not part of a well-formed UTF-8 character in the "~" form of their low
// seven bits; printable characters such as "é" stay as they are.
std::string VisibleHostText(std::string_view text);

// Whether the text needs no change for the host form.
bool IsPlainText(std::string_view text);

// What a console writes for `text`: the text itself when it is plain,
// otherwise its host form, kept in `storage`.
std::string_view ConsoleText(std::string_view text, std::string& storage);

}  // namespace prodos
