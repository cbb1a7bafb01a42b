#include "host/signals.h"

#include <signal.h>

namespace prodos {
namespace {

// Signal handlers can only talk to the program through flags like these.
volatile sig_atomic_t stop_flag = 0;
volatile sig_atomic_t interrupt_flag = 0;
volatile sig_atomic_t resize_flag = 0;

void OnStop(int) { stop_flag = 1; }
void OnInterrupt(int) { interrupt_flag = 1; }
void OnResize(int) { resize_flag = 1; }

void Install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  Install(SIGTERM, OnStop);
  Install(SIGHUP, OnStop);
  Install(SIGINT, OnInterrupt);
  Install(SIGWINCH, OnResize);
  signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() { return stop_flag != 0; }

bool TakeInterrupt() {
  bool was = interrupt_flag != 0;
  interrupt_flag = 0;
  return was;
}

bool TakeResize() {
  bool was = resize_flag != 0;
  resize_flag = 0;
  return was;
}

}  // namespace prodos
