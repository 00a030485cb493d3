#include "platform/Interrupt.h"

#include <atomic>

#include <signal.h>

namespace {

// The first signal received, 0 while none. Written only by the handler (once), read by
// any thread; lock-free, so the handler may touch it.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "a signal handler may only use lock-free atomics");

extern "C" void OnInterruptSignal(int signal) {
  int none = 0;
  if (g_signal.compare_exchange_strong(none, signal)) return;
  // Asked again: the default action ends the process (both calls are async-signal-safe).
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

bool InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterruptSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted reads and waits go on; the program looks at the flag itself.
  action.sa_flags = SA_RESTART;
  return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

bool InterruptRequested() { return g_signal.load() != 0; }

int InterruptExitStatus() {
  const int signal = g_signal.load();
  return signal == 0 ? 0 : 128 + signal;
}
