/*
 * Runs one load at a time on a worker thread and feeds its rows to a view in batches. Start
 * launches Load, which hands its listing over through the gate to ShowListing; ShowNextRows then
 * works through the rows, once for each batch the view schedules. OnLoadEnded joins the thread and
 * starts a chained load. A generation number, compared on the UI thread, decides whether rows
 * still belong to the lists on screen.
 */
#include "app/ListLoader.h"

#include <algorithm>
#include <cstdio>

#include "common/Diagnostic.h"
#include "device/RecordingCategory.h"

ListLoader::ListLoader(CRuvLib& lib, RecordingListsView& view, UiCallGate::Poster poster)
    : m_lib(lib), m_view(view), m_uiGate(std::move(poster)) {}

ListLoader::~ListLoader() { Shutdown(); }

void ListLoader::Shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  m_pendingRows.reset();
  // The gate must close before the join: a load blocked in Call waits for this very thread, and
  // joining it first would deadlock.
  m_uiGate.BeginShutdown();  // a load waiting for the UI returns at once
  if (m_loadThread.joinable()) m_loadThread.join();
}

void ListLoader::Start() {
  if (m_shutDown) return;
  if (m_loadThread.joinable()) {
    if (!m_loadFinished) {
      m_loadChained = true;  // started when the running load has ended
      return;
    }
    m_loadThread.join();  // already finished: quick
  }
  m_loadChained = false;
  m_loadFinished = false;
  const uint64_t generation = m_generation;
  m_loadThread = std::thread([this, generation] { Load(generation); });
}

void ListLoader::Invalidate() {
  ++m_generation;  // a load still running belongs to the lists just emptied
  m_pendingRows.reset();
}

void ListLoader::Load(uint64_t generation) {
  RecordingListing listing;
  if (LoadRecordingListing(m_lib, m_partitions, listing) == ListingResult::Loaded) {
    // Capturing the local listing by reference relies on Call waiting until ShowListing has run or
    // the gate refuses it.
    m_uiGate.Call([&] { ShowListing(generation, listing); });
  } else {
    Diagnostic("The recording lists could not be loaded.\n");
  }
  m_loadFinished = true;
  m_uiGate.Post([this] { OnLoadEnded(); });
}

void ListLoader::OnLoadEnded() {
  // Start may already have joined the load that posted this and launched another; the call then
  // finds m_loadFinished false and must not block on the new thread.
  if (m_shutDown || !m_loadFinished || !m_loadThread.joinable()) return;
  m_loadThread.join();
  if (m_loadChained) Start();
}

void ListLoader::ShowListing(uint64_t generation, RecordingListing& listing) {
  if (generation != m_generation) return;  // the card changed while this load ran
  m_pendingRows = std::make_unique<PendingRows>();
  m_pendingRows->generation = generation;
  m_pendingRows->listing = std::move(listing);
  for (int c = 0; c < kRecordingCategoryCount; ++c) {
    const auto& rows = m_pendingRows->listing.categories[c].rows;
    if (!rows.empty()) m_view.ReserveRows(c, rows.data(), rows.size());
  }
  ShowNextRows();
}

void ListLoader::ShowNextRows() {
  PendingRows* pending = m_pendingRows.get();
  if (!pending) return;
  if (pending->generation != m_generation) {  // emptied meanwhile: the rest is stale
    m_pendingRows.reset();
    return;
  }
  size_t budget = kRowsPerBatch;
  while (pending->category < kRecordingCategoryCount && budget > 0) {
    const auto& rows = pending->listing.categories[pending->category].rows;
    // The budget runs across categories: with 120,000 rows in the first, the third batch takes its
    // last 20,000 and up to 30,000 of the next. An empty category gives a count of 0 and is
    // stepped over.
    const size_t count = std::min(budget, rows.size() - pending->next);
    if (count > 0) m_view.AppendRows(pending->category, rows.data() + pending->next, count);
    pending->next += count;
    budget -= count;
    if (pending->next == rows.size()) {
      ++pending->category;
      pending->next = 0;
    }
  }
  if (pending->category < kRecordingCategoryCount) {
    m_view.ScheduleNextBatch();
    return;
  }
  for (int c = 0; c < kRecordingCategoryCount; ++c) {
    m_view.SetStatus(c, pending->listing.categories[c].statusText);
  }
  m_pendingRows.reset();
  ++m_loadsShown;
}
