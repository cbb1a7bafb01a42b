// Signals become flags that the console and the loop look at between steps,
// so that a command always runs to its end and an open image is closed
// properly. The handlers are installed without SA_RESTART: a blocking read
// of input comes back with EINTR and the reader checks the flags.
#pragma once

namespace prodos {

void InstallSignalHandlers();
// SIGTERM or SIGHUP arrived: end after the running command, as exit does.
bool StopRequested();
// SIGINT arrived since the last call.
bool TakeInterrupt();
// SIGWINCH arrived since the last call.
bool TakeResize();

}  // namespace prodos
