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

// Returns true when the image was opened. With `whole_tail` the tail is the
// image name as it stands, blanks included (a program parameter: the
// calling shell has split the words already).
bool OpenCommand(Console& console, Volume& volume, std::string& tail, bool whole_tail = false);
void CloseCommand(Console& console, Volume& volume);
void ShowVolumeStatus(Console& console, const Volume& volume);
void ChangeDirectory(Console& console, Volume& volume, std::string& tail);

}  // namespace prodos
