// The list loader over the stand-in device library: rows handed to the UI thread in
// batches, loads chained while one runs, stale rows dropped, and a shutdown that never
// waits for a load waiting for the UI. The test thread is the UI thread; it serves the
// queued calls when the test says so.

#include "app/ListLoader.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "device/RuvBinding.h"
#include "tests/support/CardImages.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::MakeCard;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WaitUntil;

namespace {

// Calls queued for the UI thread, run only when the test serves them.
class UiQueue {
 public:
  UiCallGate::Poster Poster() {
    return [this](std::function<void()> fn) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_calls.push_back(std::move(fn));
      return true;
    };
  }
  void Post(std::function<void()> fn) { Poster()(std::move(fn)); }
  size_t Queued() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls.size();
  }
  // Runs the calls queued so far, in order, on the calling thread.
  void Serve() {
    std::deque<std::function<void()>> calls;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      calls.swap(m_calls);
    }
    for (auto& call : calls) call();
  }
  // Serves calls until `done` holds (or 30 s pass); returns `done()`.
  bool ServeUntil(const std::function<bool()>& done) {
    return WaitUntil(
        [&] {
          Serve();
          return done();
        },
        30s);
  }

 private:
  std::mutex m_mutex;  // guards m_calls: filled by the load thread, emptied by the test
  std::deque<std::function<void()>> m_calls;
};

// The lists as the loader fills them; a next batch is queued like the window's timer.
class RecordedLists : public RecordingListsView {
 public:
  explicit RecordedLists(UiQueue& ui) : m_ui(ui) {}
  void ReserveRows(int category, const RecordingRow*, size_t count) override {
    EXPECT_EQ(names[category].size(), 0u) << "room is taken before the first batch";
    reserved[category] += count;
  }
  void AppendRows(int category, const RecordingRow* rows, size_t count) override {
    for (size_t i = 0; i < count; ++i) names[category].push_back(rows[i].name);
    batches.push_back(count);
  }
  void SetStatus(int category, const std::string& text) override { status[category] = text; }
  void ScheduleNextBatch() override {
    m_ui.Post([this] { loader->ShowNextRows(); });
  }
  void Clear() {
    names = {};
    reserved = {};
    status = {};
    batches.clear();
  }

  ListLoader* loader = nullptr;
  std::array<std::vector<std::string>, kRecordingCategoryCount> names;
  std::array<size_t, kRecordingCategoryCount> reserved{};  // rows announced by ReserveRows
  std::array<std::string, kRecordingCategoryCount> status;
  std::vector<size_t> batches;  // rows per AppendRows call

 private:
  UiQueue& m_ui;
};

class ListLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path card = fs::path(KOLVEX_TESTDATA_DIR) / "small-card.img";
    ASSERT_TRUE(fs::exists(card)) << "the test card is built by the kolvex_testdata target";
    fs::copy_file(card, m_card);
    ASSERT_EQ(m_lib.Load(KOLVEX_BIN_DIR), 1) << m_lib.LastError();
    m_lists.loader = &m_loader;
  }
  void TearDown() override { m_loader.Shutdown(); }

  size_t Rows(RecordingCategory c) const { return m_lists.names[static_cast<size_t>(c)].size(); }

  TempDir m_dir;
  fs::path m_card = m_dir / "card.img";
  ScopedEnv m_cardEnv{"RUVLIB_CARD", m_card.string()};  // read by the library at each call
  CRuvLib m_lib;
  UiQueue m_ui;
  RecordedLists m_lists{m_ui};
  ListLoader m_loader{m_lib, m_lists, m_ui.Poster()};
};

TEST_F(ListLoading, EveryListAndItsStatusLine) {
  m_loader.Start();
  ASSERT_TRUE(m_ui.ServeUntil([&] { return m_loader.LoadsShown() == 1 && !m_loader.Running(); }));
  using RC = RecordingCategory;
  EXPECT_EQ(m_lists.names[0], (std::vector<std::string>{"E20261215_101500", "E20261215_105000"}));
  EXPECT_EQ(Rows(RC::Continuous), 1u);
  EXPECT_EQ(Rows(RC::ParkingP), 1u);
  EXPECT_EQ(Rows(RC::ParkingM), 1u);
  EXPECT_EQ(Rows(RC::Manual), 0u);
  EXPECT_EQ(m_lists.status[0], "映像: 0002個, 容量: 0.00G/29.812G, 00:00分");
  EXPECT_EQ(m_lists.status[4], "映像: 0000個, 容量: 0.00G/ 0.000G, 00:00分");
}

// A large card arrives in batches, each after the event loop had its turn; emptying
// the lists between two batches drops the rest of the load.
TEST_F(ListLoading, LargeCardArrivesInBatchesAndEmptyingDropsTheRest) {
  constexpr size_t kBatch = ListLoader::kRowsPerBatch;
  constexpr size_t kCount = 2 * kBatch + kBatch / 2;
  const fs::path large =
      MakeCard(m_dir.Path(), "generate count=" + std::to_string(kCount) + " category=1 letter=R\n",
               "large.img");
  m_cardEnv.Set(large.string());
  m_loader.Start();
  ASSERT_TRUE(m_ui.ServeUntil([&] { return m_loader.LoadsShown() == 1 && !m_loader.Running(); }));
  EXPECT_EQ(Rows(RecordingCategory::Continuous), kCount);
  EXPECT_EQ(m_lists.batches, (std::vector<size_t>{kBatch, kBatch, kBatch / 2}));
  EXPECT_EQ(m_lists.reserved, (std::array<size_t, kRecordingCategoryCount>{0, kCount, 0, 0, 0}));
  char count[32];
  std::snprintf(count, sizeof count, "映像: %04zu個", kCount);
  EXPECT_EQ(m_lists.status[1].rfind(count, 0), 0u) << m_lists.status[1];

  m_lists.Clear();
  m_loader.Start();
  // Serve until the first batch is in, then empty the lists: the next batch is stale.
  ASSERT_TRUE(m_ui.ServeUntil([&] { return !m_lists.batches.empty(); }));
  m_loader.Invalidate();
  ASSERT_TRUE(m_ui.ServeUntil([&] { return !m_loader.Running(); }));
  m_ui.Serve();
  EXPECT_EQ(m_lists.batches, (std::vector<size_t>{kBatch}));
  EXPECT_EQ(m_loader.LoadsShown(), 1u);
  EXPECT_TRUE(m_lists.status[1].empty()) << "no status line for rows dropped";
}

TEST_F(ListLoading, ClosingWhileALoadWaitsForTheUiDoesNotHang) {
  m_loader.Start();
  ASSERT_TRUE(m_loader.Running());
  // The load has its rows and waits for the UI thread, which is busy here.
  ASSERT_TRUE(WaitUntil([&] { return m_ui.Queued() >= 1; }));
  m_loader.Shutdown();  // must neither hang nor show the late rows
  EXPECT_FALSE(m_loader.Running());
  m_ui.Serve();
  EXPECT_EQ(m_loader.LoadsShown(), 0u);
  EXPECT_TRUE(m_lists.batches.empty());
}

TEST_F(ListLoading, AReloadWhileALoadRunsIsChainedAndTheStaleRowsDropped) {
  m_loader.Start();  // the first load
  ASSERT_TRUE(m_loader.Running());
  m_loader.Invalidate();  // a reload while it runs: its rows are stale,
  m_loader.Start();       // and a second load follows it
  ASSERT_TRUE(m_ui.ServeUntil([&] { return m_loader.LoadsShown() >= 1 && !m_loader.Running(); }));
  const auto settle = std::chrono::steady_clock::now() + 300ms;
  while (std::chrono::steady_clock::now() < settle) m_ui.Serve();
  EXPECT_EQ(m_loader.LoadsShown(), 1u) << "the first load's rows were shown too";
  EXPECT_EQ(Rows(RecordingCategory::Event), 2u);
  EXPECT_EQ(Rows(RecordingCategory::ParkingM), 1u);
}

}  // namespace
