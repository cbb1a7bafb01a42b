// Test screen: an 80x25 character grid with a cursor and scrolling, fed by a
// scripted queue of keys and lines, so tests can check exact screen contents,
// cursor positions and how many key pauses happened.
#pragma once

#include <functional>
#include <deque>
#include <string>
#include <vector>

#include "host/console.h"

namespace prodos {

class TestScreen : public Console {
 public:
  static constexpr int kWidth = 80;
  static constexpr int kHeight = 25;

  TestScreen();

  // Script input. Once the lines run out, ReadLine reports the end of input.
  void QueueLine(std::string line) { lines_.push_back(std::move(line)); }
  void QueueKey(int key) { keys_.push_back(key); }
  // Called with each queued line as it is read, before the shell sees it:
  // a test's way to act between two commands.
  void SetLineHook(std::function<void(const std::string&)> hook) {
    line_hook_ = std::move(hook);
  }

  // Row text (1-based) with trailing blanks removed.
  std::string Row(int row) const;
  // Every character written and echoed, with "\n" for each line end, as a
  // batch run would print it.
  const std::string& Transcript() const { return transcript_; }
  void ClearTranscript() { transcript_.clear(); }
  int KeyWaits() const { return key_waits_; }
  int Clears() const { return clears_; }

  void ClearScreen() override;
  int CursorRow() const override { return row_; }
  int CursorColumn() const override { return column_; }
  int Rows() const override { return kHeight; }
  int Columns() const override { return kWidth; }
  void MoveCursor(int column, int row) override;
  void ClearLineEnd() override;
  int WaitKey() override;
  bool PausesForKeys() const override { return true; }
  bool AsksQuestions() const override { return asks_questions_; }
  void set_asks_questions(bool asks) { asks_questions_ = asks; }
  // A screen that draws pictures: each row of half blocks is kept, and
  // shows on the grid as "#" characters.
  void set_true_colour(bool true_colour) { true_colour_ = true_colour; }
  bool ShowsTrueColour() const override { return true_colour_; }
  void WriteHalfBlocks(const std::vector<HalfBlock>& cells) override;
  const std::vector<std::vector<HalfBlock>>& HalfBlockRows() const {
    return half_blocks_;
  }
  std::optional<std::string> ReadLine(std::size_t max,
                                      InputKind kind = InputKind::kCommand) override;
  void WriteText(std::string_view text) override;
  void WriteLineEnd() override;
  using Console::WriteText;

 private:
  std::function<void(const std::string&)> line_hook_;
  void Scroll();
  std::vector<std::string> grid_;
  std::deque<std::string> lines_;
  std::deque<int> keys_;
  std::string transcript_;
  int row_ = 1;
  int column_ = 1;
  int key_waits_ = 0;
  int clears_ = 0;
  bool asks_questions_ = true;
  bool true_colour_ = false;
  std::vector<std::vector<HalfBlock>> half_blocks_;
};

}  // namespace prodos
