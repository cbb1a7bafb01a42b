// Signals become flags that the console and the loop look at between steps,
// so that a command always runs to its end and an open image is closed
// properly. The handlers are installed without SA_RESTART: a blocking read
// of input comes back with EINTR and the reader checks the flags.
#pragma once

namespace prodos {

// `interactive`: SIGINT discards the typed line (terminal screen);
// otherwise it ends the program after the running command, as SIGTERM does.
void InstallSignalHandlers(bool interactive);
// SIGTERM or SIGHUP arrived: end after the running command, as exit does.
bool StopRequested();
// SIGINT arrived since the last call.
bool TakeInterrupt();
// SIGWINCH arrived since the last call.
bool TakeResize();
// Raises the resize flag again for a resize taken by code that could not
// act on it (a key read), so that the screen sees it next.
void NoteResize();

enum class InputWait { kReady, kTimeout, kSignal };
// Waits until `fd` has input (timeout_ms < 0: for as long as it takes) or
// one of the signals above arrives, without the race between looking at the
// flags and starting to wait.
InputWait WaitForInput(int fd, int timeout_ms);

}  // namespace prodos
