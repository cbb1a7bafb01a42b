// Runs the shell's whole command set on an image of any content, as the fuzz
// target and the damaged-image tests do: open, stat, the catalog short and
// long, cd into every subdirectory and back, export of every entry,
// exportdir and an import of a small file. A program stop (a volume error,
// a host failure) is a normal end; anything else escapes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace prodos::testing {

struct ExerciseResult {
  int status;                        // exit status, as main would return it
  std::string output;                // what the screen showed
  std::vector<uint8_t> image_after;  // the image file as the run left it
};

// Works in `folder`, which it empties first; the image is written there as
// `image_name`.
ExerciseResult ExerciseImage(const std::vector<uint8_t>& image, const std::string& folder,
                             const std::string& image_name = "image.po");

// Small images of many damaged shapes (and a few sound ones), named by what
// is wrong with them; the seeds of the fuzz corpus.
std::vector<std::pair<std::string, std::vector<uint8_t>>> DamagedFixtures();

}  // namespace prodos::testing
