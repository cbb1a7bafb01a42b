// Pictures on the screen: drawn in colour on a terminal that shows 24-bit
// colour, two pixel rows a character row with the upper half block;
// elsewhere one line that says what the picture is.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "display/picture.h"
#include "host/console.h"

namespace prodos {

// The raster scaled into at most `columns` x `rows` cells in the 4:3
// proportions of the Apple's screen, each cell the average colour of the
// pixels it covers, its upper half then its lower.
std::vector<std::vector<HalfBlock>> HalfBlockRows(const RgbImage& image, int columns,
                                                  int rows);

// show of a picture file: its faults ("NAME: packed data ends early: ..."),
// then the picture drawn to fit the window, or on a screen without 24-bit
// colour (or in a script) "NAME: super hi-res 320 x 200; export -g TYPED
// to see it". `name` is the file's name, `typed` the path as typed.
void ShowPicture(Console& console, std::span<const uint8_t> bytes, PictureKind kind,
                 const std::string& name, const std::string& typed);

}  // namespace prodos
