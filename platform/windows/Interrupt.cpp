#include "platform/Interrupt.h"

#include <windows.h>

#include <atomic>

namespace {

// Set by the console's control handler, which Windows runs on a thread of its own;
// read by any thread.
std::atomic<bool> g_requested{false};

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  bool none = false;
  if (g_requested.compare_exchange_strong(none, true)) return TRUE;
  // Asked again: FALSE hands the event to the default handler, which ends the process.
  return FALSE;
}

}  // namespace

bool InstallInterruptHandlers() { return SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0; }

bool InterruptRequested() { return g_requested.load(); }

int InterruptExitStatus() {
  return g_requested.load() ? static_cast<int>(STATUS_CONTROL_C_EXIT) : 0;
}
