// Batch screen: plain text for scripts and pipes. No escape sequences;
// every line read is echoed, so a scripted run reads like the screen would.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/output_buffer.h"
#include "host/raw_io.h"

namespace prodos {

class BatchConsole : public Console {
 public:
  BatchConsole(int in_fd = 0, int out_fd = 1);
  // Lines given in advance (-c): they are read as typed lines, and then
  // the input ends. `show_within`: how long output waits at most.
  BatchConsole(std::vector<std::string> lines, int out_fd,
               std::chrono::milliseconds show_within = OutputBuffer::kShowWithin);
  ~BatchConsole() override;

  void ClearScreen() override {}
  int CursorRow() const override { return row_; }
  int CursorColumn() const override { return column_; }
  void MoveCursor(int column, int row) override;
  void ClearLineEnd() override {}
  int WaitKey() override;
  // The key pause neither shows nor waits: the screen it would pause is a
  // pipe or a file.
  bool AsksQuestions() const override { return false; }
  bool PausesForKeys() const override { return false; }
  std::optional<std::string> ReadLine(std::size_t max,
                                      InputKind kind = InputKind::kCommand) override;
  // A question in a script is never answered by the script's next line
  // (which is a command): the terminal answers, when there is one;
  // otherwise the answer is no, and that is said, as an error.
  std::optional<std::string> ReadAnswerLine() override;
  void WriteText(std::string_view text) override;
  void WriteLineEnd() override;
  // Quiet, on standard error.
  void WriteErrorLine(std::string_view message) override;
  // Quiet, a question and its answer go to the terminal, or to standard
  // error when there is none.
  void BeginQuestion() override;
  void EndQuestion() override;
  using Console::WriteText;

 private:
  void Flush();
  void Written(std::string_view text);
  // Where what is written goes now: standard output, or a quiet question's
  // place.
  int target_fd() const { return question_fd_ >= 0 ? question_fd_ : out_fd_; }
  int out_fd_;
  int question_fd_ = -1;
  bool question_on_tty_ = false;
  LineReader lines_;
  std::optional<std::deque<std::string>> given_;
  // Written a screenful at a time, before every line read, and within
  // OutputBuffer::kShowWithin of being written.
  OutputBuffer out_;
  std::string question_;  // a quiet question's text, not yet at its place
  std::string row_text_;  // what the current row holds so far
  int row_ = 1;
  int column_ = 1;
};

}  // namespace prodos
