#include "platform/UiCall.h"

#include <condition_variable>
#include <mutex>

#include <wx/app.h>

struct UiCallGate::State {
  // Guards `closing` and every call's started/done flags; the UI thread and the
  // waiting workers both take it.
  std::mutex mutex;
  std::condition_variable changed;  // a call finished or the gate began closing
  bool closing = false;             // written once, by BeginShutdown on the UI thread
};

namespace {

struct CallState {
  bool started = false;  // guarded by State::mutex; set on the UI thread
  bool done = false;     // guarded by State::mutex; set on the UI thread
};

}  // namespace

UiCallGate::Poster UiCallGate::WxPoster() {
  return [](std::function<void()> fn) {
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (!app) return false;
    app->CallAfter(std::move(fn));
    return true;
  };
}

UiCallGate::UiCallGate(Poster poster)
    : m_state(std::make_shared<State>()),
      m_poster(std::move(poster)),
      m_uiThread(std::this_thread::get_id()) {}

UiCallGate::~UiCallGate() { BeginShutdown(); }

bool UiCallGate::Call(std::function<void()> fn) {
  if (std::this_thread::get_id() == m_uiThread) {
    if (IsClosing()) return false;
    fn();
    return true;
  }
  auto state = m_state;
  auto call = std::make_shared<CallState>();
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->closing) return false;
  }
  // The queued call shares `state` and `call`, so it stays safe after the waiter gave
  // up; it only runs `fn` (which may refer to the waiter's stack) while the waiter waits.
  const bool queued = m_poster([state, call, fn]() {
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      if (state->closing) return;
      call->started = true;
    }
    fn();
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      call->done = true;
    }
    state->changed.notify_all();
  });
  if (!queued) return false;
  std::unique_lock<std::mutex> lock(state->mutex);
  // A call already running is waited for: `fn` may use the waiter's stack.
  state->changed.wait(lock, [&] { return call->done || (state->closing && !call->started); });
  return call->done;
}

bool UiCallGate::Post(std::function<void()> fn) {
  auto state = m_state;
  if (IsClosing()) return false;
  return m_poster([state, fn]() {
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      if (state->closing) return;
    }
    fn();
  });
}

void UiCallGate::BeginShutdown() {
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->closing = true;
  }
  m_state->changed.notify_all();
}

bool UiCallGate::IsClosing() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->closing;
}
