#include "host/test_screen.h"

#include "host/visible_text.h"

namespace prodos {

TestScreen::TestScreen() : grid_(kHeight, std::string(kWidth, ' ')) {}

std::string TestScreen::Row(int row) const {
  if (row < 1 || row > kHeight) return "";
  std::string text = grid_[row - 1];
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void TestScreen::ClearScreen() {
  for (auto& r : grid_) r.assign(kWidth, ' ');
  row_ = column_ = 1;
  ++clears_;
}

void TestScreen::MoveCursor(int column, int row) {
  if (column < 1 || column > kWidth || row < 1 || row > kHeight) return;
  column_ = column;
  row_ = row;
}

void TestScreen::ClearLineEnd() {
  if (column_ <= kWidth)
    grid_[row_ - 1].replace(column_ - 1, kWidth - column_ + 1, kWidth - column_ + 1, ' ');
}

int TestScreen::WaitKey() {
  ++key_waits_;
  if (keys_.empty()) return 0x0D;
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

std::optional<std::string> TestScreen::ReadLine(std::size_t max, InputKind) {
  if (lines_.empty()) {
    WriteLineEnd();
    return std::nullopt;
  }
  std::string line = lines_.front();
  lines_.pop_front();
  if (line_hook_) line_hook_(line);
  WriteText(line);
  WriteLineEnd();
  return line.substr(0, max);
}

void TestScreen::Scroll() {
  grid_.erase(grid_.begin());
  grid_.emplace_back(kWidth, ' ');
}

void TestScreen::WriteHalfBlocks(const std::vector<HalfBlock>& cells) {
  half_blocks_.push_back(cells);
  WriteText(std::string(cells.size(), '#'));
  WriteLineEnd();
}

void TestScreen::WriteText(std::string_view raw) {
  // Nothing written here can drive the terminal: control bytes show.
  std::string storage;
  const std::string_view text = ConsoleText(raw, storage);
  transcript_.append(text);
  for (char c : text) {
    if (column_ > kWidth) {  // wrap to the next row
      column_ = 1;
      if (row_ == kHeight) {
        Scroll();
      } else {
        ++row_;
      }
    }
    grid_[row_ - 1][column_ - 1] = c;
    ++column_;
  }
}

void TestScreen::WriteLineEnd() {
  transcript_.push_back('\n');
  column_ = 1;
  if (row_ == kHeight) {
    Scroll();
  } else {
    ++row_;
  }
}

}  // namespace prodos
