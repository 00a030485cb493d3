#pragma once
// ListLoader: loads the card's recording lists on a thread of its own and hands the
// rows to the window in batches. At most one load runs; a load asked for meanwhile is
// chained after it. Emptying the lists (Invalidate) makes the rows of a running load
// stale, so rows of a pulled card never reach the lists of the next one.
//
// Threads: everything but the load itself runs on the UI thread, the thread that
// constructs the loader. The load reaches the UI thread only through m_uiGate and
// never touches the view; Shutdown closes the gate and joins it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "core/RecordingListing.h"
#include "platform/UiCall.h"

class CRuvLib;

// The lists a load fills. Called on the UI thread only.
class RecordingListsView {
 public:
  virtual ~RecordingListsView() = default;
  // The rows of `category` that the following AppendRows calls bring, all of them,
  // before the first: a list can take their room at once.
  virtual void ReserveRows(int /*category*/, const RecordingRow* /*rows*/, size_t /*count*/) {}
  // Appends `count` rows to the list of `category`.
  virtual void AppendRows(int category, const RecordingRow* rows, size_t count) = 0;
  virtual void SetStatus(int category, const std::string& text) = 0;
  // Has ShowNextRows called again once the event loop has served the events waiting,
  // paints, input and timers, so that a large card never holds the window up.
  virtual void ScheduleNextBatch() = 0;
};

class ListLoader {
 public:
  // Rows handed to the view per batch. The window's virtual lists copy a row's texts
  // (some 7 ms for a batch) and draw only the rows on screen, but each new row count
  // costs the native Windows list some 15 ms whatever the rows: few, large batches.
  static constexpr size_t kRowsPerBatch = 50000;

  // `poster` queues calls for the UI thread (the running wxApp by default).
  ListLoader(CRuvLib& lib, RecordingListsView& view,
             UiCallGate::Poster poster = UiCallGate::WxPoster());
  ~ListLoader();
  ListLoader(const ListLoader&) = delete;
  ListLoader& operator=(const ListLoader&) = delete;

  // Starts a load, or chains one after the load that runs.
  void Start();
  // The lists were emptied: the rows of the load that runs, or that is being shown,
  // are dropped.
  void Invalidate();
  // Inserts the next batch of a load handed over; the last batch sets the status lines.
  void ShowNextRows();
  // Refuses the load's further calls, drops its rows and joins it. Idempotent.
  void Shutdown();

  bool Running() const { return m_loadThread.joinable(); }
  // Loads whose rows and status lines have all been shown.
  uint64_t LoadsShown() const { return m_loadsShown; }

 private:
  void Load(uint64_t generation);
  void ShowListing(uint64_t generation, RecordingListing& listing);
  void OnLoadEnded();

  CRuvLib& m_lib;
  RecordingListsView& m_view;
  PartitionSizes m_partitions;  // kept from load to load; used by the one running load
  UiCallGate m_uiGate;          // the load's way to the UI thread
  std::thread m_loadThread;     // started and joined on the UI thread only
  // Set by the load as its last act; read by the UI thread before joining.
  std::atomic<bool> m_loadFinished{true};

  // Rows handed over by a load, inserted batch by batch. UI thread only.
  struct PendingRows {
    uint64_t generation = 0;
    RecordingListing listing;
    int category = 0;  // the list being filled
    size_t next = 0;   // its next row
  };
  std::unique_ptr<PendingRows> m_pendingRows;
  bool m_loadChained = false;  // UI thread only: a load was asked for while one ran
  uint64_t m_generation = 0;   // UI thread only: bumped whenever the lists are emptied
  uint64_t m_loadsShown = 0;   // UI thread only
  bool m_shutDown = false;     // UI thread only
};
