// Terminal screen: ANSI sequences for the cursor, raw keys for the key
// pause, GNU readline (editing, history, completion) for typed lines.
#pragma once

#include <string>

#include "host/console.h"
#include "host/output_buffer.h"
#include "host/raw_io.h"

namespace prodos {

class TerminalConsole : public Console {
 public:
  TerminalConsole();
  ~TerminalConsole() override;

  void ClearScreen() override;
  int CursorRow() const override { return row_; }
  int CursorColumn() const override { return column_; }
  // Asked of the terminal each time, so a listing fits the window it
  // starts in, resized or not.
  int Rows() const override;
  int Columns() const override;
  void MoveCursor(int column, int row) override;
  void ClearLineEnd() override;
  int WaitKey() override;
  bool PausesForKeys() const override { return true; }
  std::optional<std::string> ReadLine(std::size_t max,
                                      InputKind kind = InputKind::kCommand) override;
  void WriteText(std::string_view text) override;
  void WriteLineEnd() override;
  void SetCompleter(Completer completer) override { completer_ = std::move(completer); }
  bool ShowsTrueColour() const override { return true_colour_; }
  void WriteHalfBlocks(const std::vector<HalfBlock>& cells) override;
  using Console::WriteText;

  // Used by the readline bridge.
  CompletionList Completions(const CompletionRequest& request) const;
  InputKind input_kind() const { return input_kind_; }

 private:
  // ReadLine's steps: readline set up for the kind of line; the prompt
  // handed over; the keys taken until a line is done (std::nullopt at the
  // end of input or a stop); the rows the line took, and the history.
  void PrepareReadline(InputKind kind);
  std::string TakePrompt();
  std::optional<std::string> WaitForLine(const std::string& prompt);
  void Accepted(const std::string& prompt, const std::string& line);
  void Flush();
  void QueryWindow();
  void NextRow();
  // Written a screenful at a time, before every line read and key pause,
  // and within OutputBuffer::kShowWithin of being written.
  OutputBuffer out_;
  std::string row_text_;  // what stands on the cursor's row, for readline's prompt
  KeyReader keys_;
  Completer completer_;
  InputKind input_kind_ = InputKind::kCommand;
  std::string history_path_;  // empty: no history kept
  int rows_ = 24;
  int columns_ = 80;
  // The window size readline was last given.
  int readline_rows_ = 0;
  int readline_columns_ = 0;
  int row_ = 1;
  int column_ = 1;
  bool true_colour_ = false;
};

}  // namespace prodos
