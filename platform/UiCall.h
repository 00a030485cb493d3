#pragma once
// UiCallGate: how a worker thread reaches the window. A worker hands a call to the
// UI thread and waits for it; once the window starts closing the gate refuses every
// call and wakes the waiting workers, so the UI thread can join them without either
// side waiting for the other.
//
// Construct the gate on the UI thread. Call/Post may be used from any thread;
// BeginShutdown belongs to the UI thread's close path, before it joins the workers.

#include <functional>
#include <memory>
#include <thread>

class UiCallGate {
 public:
  // Queues a call for the UI thread; false when it cannot be queued.
  using Poster = std::function<bool(std::function<void()>)>;

  // The default poster queues on the running wxApp (wxApp::CallAfter).
  static Poster WxPoster();

  explicit UiCallGate(Poster poster = WxPoster());
  ~UiCallGate();
  UiCallGate(const UiCallGate&) = delete;
  UiCallGate& operator=(const UiCallGate&) = delete;

  // Runs `fn` on the UI thread and waits until it has returned: true. Returns false
  // without running it once the gate is closing (also while waiting). Called on the
  // UI thread itself, runs `fn` at once.
  bool Call(std::function<void()> fn);
  // Queues `fn` for the UI thread without waiting; it is dropped if the gate closes first.
  bool Post(std::function<void()> fn);
  // From now on every call is refused; workers waiting in Call return false.
  void BeginShutdown();
  bool IsClosing() const;

 private:
  struct State;
  std::shared_ptr<State> m_state;  // shared with queued calls, which may outlive the gate
  Poster m_poster;
  std::thread::id m_uiThread;
};
