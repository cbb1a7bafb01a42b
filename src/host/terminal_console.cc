#include "host/terminal_console.h"

#include <errno.h>
#include <poll.h>
#include <readline/history.h>
#include <readline/readline.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "host/signals.h"
#include "host/visible_text.h"
#include "host/words.h"

namespace prodos {
namespace {

// readline calls back through plain functions; these point at the console
// and the line of the ReadLine call in progress.
TerminalConsole* active_console = nullptr;
std::optional<std::string> accepted_line;
bool line_done = false;
std::vector<std::string> completion_candidates;

void OnLine(char* line) {
  line_done = true;
  if (line == nullptr) {
    accepted_line.reset();
  } else {
    accepted_line = std::string(line);
    std::free(line);
  }
  rl_callback_handler_remove();
}

char* NextCandidate(const char*, int state) {
  static std::size_t index;
  if (state == 0) index = 0;
  if (index >= completion_candidates.size()) return nullptr;
  return strdup(completion_candidates[index++].c_str());
}

// A character right after a backslash does not break a word.
int IsQuoted(char* line, int index) { return index > 0 && line[index - 1] == '\\'; }

char** Complete(const char* text, int start, int) {
  rl_attempted_completion_over = 1;  // only what the shell offers
  if (active_console == nullptr) return nullptr;
  const InputKind kind = active_console->input_kind();
  const bool quoted = rl_completion_quote_character != 0;
  std::string word = text;
  if (kind == InputKind::kCommand && !quoted) {
    std::string plain;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (word[i] == '\\' && i + 1 < word.size() && word[i + 1] == ' ') continue;
      plain.push_back(word[i]);
    }
    word = plain;
  }
  CompletionList list = active_console->Completions(
      CompletionRequest{std::string_view(rl_line_buffer, start), word, kind});
  completion_candidates.clear();
  for (auto& candidate : list.candidates) {
    // A name with blanks comes out escaped, so that the line reads back right.
    const bool escape = list.host_paths && kind == InputKind::kCommand && !quoted;
    completion_candidates.push_back(escape ? EscapeHostWord(candidate) : candidate);
  }
  if (completion_candidates.empty()) return nullptr;
  // A folder (or directory) goes on: no blank or closing quote after it;
  // and a prompt that takes its line whole takes no blank after a name.
  if (kind != InputKind::kCommand ||
      (completion_candidates.size() == 1 && completion_candidates[0].ends_with('/'))) {
    rl_completion_append_character = '\0';
    rl_completion_suppress_quote = 1;
  }
  return rl_completion_matches(text, NextCandidate);
}

}  // namespace

namespace {

// $XDG_STATE_HOME/prodos-shell/history, or ~/.local/state/prodos-shell/history.
std::string HistoryPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string folder;
  if (state != nullptr && state[0] == '/') {
    folder = state;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    folder = std::string(home) + "/.local/state";
  } else {
    return "";
  }
  return folder + "/prodos-shell/history";
}

constexpr int kHistoryLines = 1000;

}  // namespace

TerminalConsole::TerminalConsole()
    : out_(STDOUT_FILENO), keys_(STDIN_FILENO), history_path_(HistoryPath()) {
  rl_catch_signals = 0;
  rl_catch_sigwinch = 0;
  rl_readline_name = "prodos-shell";
  rl_attempted_completion_function = Complete;
  rl_char_is_quoted_p = IsQuoted;
  // ProDOS names complete in their own case whatever case is typed.
  rl_variable_bind("completion-ignore-case", "on");
  using_history();
  stifle_history(kHistoryLines);
  // A history that can't be read is no reason to say anything.
  if (!history_path_.empty()) read_history(history_path_.c_str());
  QueryWindow();
  // Terminals that draw 24-bit colour say so here; no other sign is sure.
  if (const char* colours = std::getenv("COLORTERM"))
    true_colour_ =
        std::strcmp(colours, "truecolor") == 0 || std::strcmp(colours, "24bit") == 0;
}

TerminalConsole::~TerminalConsole() {
  try {
    Flush();
  } catch (...) {
    // The program is ending; nothing more can be reported.
  }
  if (!history_path_.empty()) {
    // The folders first, outside in; a history that can't be written is
    // passed over in silence.
    for (std::size_t slash = history_path_.find('/', 1); slash != std::string::npos;
         slash = history_path_.find('/', slash + 1)) {
      mkdir(history_path_.substr(0, slash).c_str(), 0700);
    }
    if (write_history(history_path_.c_str()) == 0)
      history_truncate_file(history_path_.c_str(), kHistoryLines);
  }
  if (active_console == this) active_console = nullptr;
}

CompletionList TerminalConsole::Completions(const CompletionRequest& request) const {
  if (!completer_) return {};
  return completer_(request);
}

namespace {

// The window's size as the terminal tells it (0 for what it does not know).
winsize WindowSize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) size = winsize{};
  return size;
}

}  // namespace

void TerminalConsole::QueryWindow() {
  if (const winsize size = WindowSize(); size.ws_row > 0 && size.ws_col > 0) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
  }
  if (row_ > rows_) row_ = rows_;
}

int TerminalConsole::Rows() const {
  const winsize size = WindowSize();
  return size.ws_row > 0 ? size.ws_row : rows_;
}

int TerminalConsole::Columns() const {
  const winsize size = WindowSize();
  return size.ws_col > 0 ? size.ws_col : columns_;
}

void TerminalConsole::Flush() { out_.Flush(); }

void TerminalConsole::NextRow() {
  if (row_ < rows_) ++row_;  // at the bottom the terminal scrolls
  column_ = 1;
  row_text_.clear();
}

void TerminalConsole::ClearScreen() {
  out_.Append("\x1b[H\x1b[2J");
  row_ = column_ = 1;
  row_text_.clear();
  Flush();
}

void TerminalConsole::MoveCursor(int column, int row) {
  if (TakeResize()) QueryWindow();
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return;
  out_.Append("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
  if (row != row_) row_text_.clear();
  row_text_.resize(column - 1, ' ');
  row_ = row;
  column_ = column;
}

void TerminalConsole::ClearLineEnd() {
  out_.Append("\x1b[K");
  if (row_text_.size() > static_cast<std::size_t>(column_ - 1))
    row_text_.resize(column_ - 1);
}

int TerminalConsole::WaitKey() {
  return keys_.Next([this] { Flush(); });
}

void TerminalConsole::WriteText(std::string_view raw) {
  // Nothing written here can drive the terminal: control bytes show.
  std::string storage;
  const std::string_view text = ConsoleText(raw, storage);
  for (char c : text) {
    if (column_ > columns_) NextRow();  // the terminal wrapped before this character
    row_text_.push_back(c);
    ++column_;
  }
  out_.Append(text);
}

void TerminalConsole::WriteHalfBlocks(const std::vector<HalfBlock>& cells) {
  auto colour = [](const uint8_t* rgb) {
    return std::to_string(rgb[0]) + ";" + std::to_string(rgb[1]) + ";" +
           std::to_string(rgb[2]);
  };
  const HalfBlock* last = nullptr;
  for (const HalfBlock& cell : cells) {
    if (column_ > columns_) break;  // a cell past the window would wrap the row
    // A colour is named again only where it changes.
    if (!last || std::memcmp(last->upper, cell.upper, 3) != 0)
      out_.Append("\x1b[38;2;" + colour(cell.upper) + "m");
    if (!last || std::memcmp(last->lower, cell.lower, 3) != 0)
      out_.Append("\x1b[48;2;" + colour(cell.lower) + "m");
    out_.Append("\xe2\x96\x80");  // U+2580 UPPER HALF BLOCK
    row_text_.push_back(' ');
    ++column_;
    last = &cell;
  }
  out_.Append("\x1b[0m");
  WriteLineEnd();
}

void TerminalConsole::WriteLineEnd() {
  out_.Append("\r\n");
  NextRow();
  out_.EndRow(rows_);  // a screenful
}

void TerminalConsole::PrepareReadline(InputKind kind) {
  if (TakeResize()) QueryWindow();
  // A window changed while a command ran or a key pause waited: readline
  // learns of it only here.
  if (rows_ != readline_rows_ || columns_ != readline_columns_) {
    rl_set_screen_size(rows_, columns_);
    readline_rows_ = rows_;
    readline_columns_ = columns_;
  }
  // A command line breaks into words at blanks, and quotes hold blanks; a
  // host path read whole is one word.
  input_kind_ = kind;
  static char command_breaks[] = " ";
  static char no_breaks[] = "\n";
  static char quotes[] = "\"'";
  static char no_quotes[] = "";
  rl_completer_word_break_characters =
      kind == InputKind::kCommand ? command_breaks : no_breaks;
  rl_completer_quote_characters = kind == InputKind::kCommand ? quotes : no_quotes;
}

std::string TerminalConsole::TakePrompt() {
  // readline writes its prompt itself: hand it the text of this row. While
  // that text is still unsent, readline alone draws it, once the terminal
  // is in its mode: a key typed the moment the prompt shows is never echoed
  // by the terminal (nor a Ctrl-D taken as the end of its input). Otherwise
  // readline draws the row again from its start.
  std::string prompt = row_text_;
  if (column_ != static_cast<int>(prompt.size()) + 1 || !out_.TakeBack(prompt))
    out_.Append("\r");
  Flush();
  return prompt;
}

std::optional<std::string> TerminalConsole::WaitForLine(const std::string& prompt) {
  TakeInterrupt();
  active_console = this;
  line_done = false;
  accepted_line.reset();
  rl_callback_handler_install(prompt.c_str(), OnLine);
  while (!line_done) {
    if (WaitForInput(STDIN_FILENO, -1) != InputWait::kSignal) {
      rl_callback_read_char();
      continue;
    }
    if (StopRequested()) {
      rl_callback_handler_remove();
      WriteLineEnd();
      return std::nullopt;
    }
    if (TakeInterrupt()) {
      // Ctrl-C drops what was typed and asks again on a fresh row.
      rl_free_line_state();
      rl_callback_sigcleanup();
      rl_replace_line("", 0);
      rl_crlf();
      NextRow();
      row_text_ = prompt;
      rl_on_new_line();
      rl_redisplay();
    }
    if (TakeResize()) {
      QueryWindow();
      rl_resize_terminal();
      readline_rows_ = rows_;
      readline_columns_ = columns_;
    }
  }
  if (!accepted_line) WriteLineEnd();  // Ctrl-D: end the row readline left open
  return accepted_line;
}

void TerminalConsole::Accepted(const std::string& prompt, const std::string& line) {
  // readline has ended the row; the cursor is at the start of the next one.
  const std::size_t used = prompt.size() + line.size();
  const int rows_used =
      used == 0 ? 1 : static_cast<int>((used + columns_ - 1) / columns_);
  for (int i = 0; i < rows_used; ++i) NextRow();
  // The same line twice in a row is kept once.
  if (!line.empty()) {
    HIST_ENTRY* last =
        history_length > 0 ? history_get(history_base + history_length - 1) : nullptr;
    if (last == nullptr || line != last->line) add_history(line.c_str());
  }
}

std::optional<std::string> TerminalConsole::ReadLine(std::size_t max, InputKind kind) {
  PrepareReadline(kind);
  const std::string prompt = TakePrompt();
  std::optional<std::string> line = WaitForLine(prompt);
  if (!line) return std::nullopt;
  Accepted(prompt, *line);
  return line->substr(0, max);
}

}  // namespace prodos
