// The commands that open, close, show and move about the volume: open,
// close, stat, cd and prefix.
#pragma once

#include <string>

#include "host/console.h"

namespace prodos {

struct Volume;

// ".hdv" (or the given extension) when the last path component has no dot;
// the name is kept whole otherwise.
std::string AddDefaultExtension(const std::string& name, const std::string& extension);

inline constexpr const char* kDamagedLine =
    "The volume is damaged and open read-only; check shows what is wrong.";

// Returns true when the image was opened. With `whole_tail` the tail is the
// image name as it stands, blanks included (a program parameter: the
// calling shell has split the words already). "-r" before the name, or
// `read_only`, opens it for reading only.
bool OpenCommand(Console& console, Volume& volume, std::string& tail,
                 bool whole_tail = false, bool read_only = false);
void CloseCommand(Console& console, Volume& volume);
void ShowVolumeStatus(Console& console, const Volume& volume);
void ChangeDirectory(Console& console, Volume& volume, std::string& tail);
// check [fix]: the volume scan's notes; "fix" rewrites the bitmap (and wrong
// file counts) from what the scan found, after asking.
void CheckCommand(Console& console, Volume& volume, std::string& tail);

}  // namespace prodos
