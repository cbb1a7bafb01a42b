#include "display/terminal_picture.h"

#include <algorithm>

#include "host/visible_text.h"

namespace prodos {
namespace {

// The average colour of the pixels in [x0, x1) x [y0, y1).
void Average(const RgbImage& image, int x0, int x1, int y0, int y1, uint8_t* out) {
  uint64_t sum[3] = {0, 0, 0};
  for (int y = y0; y < y1; ++y) {
    const uint8_t* p = image.At(x0, y);
    for (int x = x0; x < x1; ++x, p += 3) {
      sum[0] += p[0];
      sum[1] += p[1];
      sum[2] += p[2];
    }
  }
  const uint64_t count = uint64_t(x1 - x0) * (y1 - y0);
  for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((sum[c] + count / 2) / count);
}

// Cell `i` of `cells` over `pixels` pixels: [first, last), never empty.
std::pair<int, int> Span(int i, int cells, int pixels) {
  const int first = static_cast<int>(int64_t(i) * pixels / cells);
  const int last = static_cast<int>(int64_t(i + 1) * pixels / cells);
  return {first, std::max(last, first + 1)};
}

}  // namespace

std::vector<std::vector<HalfBlock>> HalfBlockRows(const RgbImage& image, int columns,
                                                  int rows) {
  std::vector<std::vector<HalfBlock>> out;
  if (image.width <= 0 || image.height <= 0 || columns < 1 || rows < 1) return out;
  // A half cell is about square: the picture is 4 half cells across for
  // every 3 down, never more than one half cell a pixel.
  int across = std::min(columns, image.width);
  int down = across * 3 / 4;
  if (down > 2 * rows || down > image.height) {
    down = std::min(2 * rows, image.height);
    across = std::max(1, std::min(across, down * 4 / 3));
  }
  down = std::max(2, down - down % 2);
  for (int row = 0; row < down / 2; ++row) {
    std::vector<HalfBlock> cells(across);
    for (int column = 0; column < across; ++column) {
      const auto [x0, x1] = Span(column, across, image.width);
      const auto [u0, u1] = Span(row * 2, down, image.height);
      const auto [l0, l1] = Span(row * 2 + 1, down, image.height);
      Average(image, x0, std::min(x1, image.width), u0, std::min(u1, image.height),
              cells[column].upper);
      Average(image, x0, std::min(x1, image.width), l0, std::min(l1, image.height),
              cells[column].lower);
    }
    out.push_back(std::move(cells));
  }
  return out;
}

void ShowPicture(Console& console, std::span<const uint8_t> bytes, PictureKind kind,
                 const std::string& name, const std::string& typed) {
  const std::optional<DecodedPicture> picture = DecodePicture(bytes, kind, false);
  const std::string shown = VisibleImageText(name);
  if (!picture) {
    ReportError(console, shown + ": not a picture");
    return;
  }
  for (const std::string& fault : picture->faults) {
    console.WriteText(shown + ": " + fault);
    console.WriteLineEnd();
  }
  if (!console.ShowsTrueColour()) {
    console.WriteText(shown + ": " + DescribePicture(*picture) + "; export -g " + typed +
                      " to see it");
    console.WriteLineEnd();
    return;
  }
  // The window less a row for the prompt and one for the line after.
  for (const auto& cells :
       HalfBlockRows(picture->image, console.Columns() - 1, console.Rows() - 3))
    console.WriteHalfBlocks(cells);
}

}  // namespace prodos
