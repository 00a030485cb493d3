#pragma once
// ProgressForwarder: the export job's progress, carried from the job's thread to
// the progress dialog's two bars on the UI thread. Each change waits until the UI
// thread has applied it, and is dropped once the dialog is closing.

#include "export/ExportReport.h"
#include "platform/UiCall.h"

// The two bars, as the UI thread sees them (ids::kProgressTotal, ids::kProgressCycle).
class ProgressBars {
 public:
  virtual ~ProgressBars() = default;
  virtual void SetBarRange(int barId, int maximum) = 0;
  virtual void SetBarPos(int barId, int position) = 0;
};

class ProgressForwarder : public ExportProgress {
 public:
  ProgressForwarder(UiCallGate& gate, ProgressBars& bars) : m_gate(gate), m_bars(bars) {}

  void SetTotalRange(int maximum) override;
  void SetTotalPos(int position) override;
  void SetCycleRange(int maximum) override;
  void SetCyclePos(int position) override;

 private:
  UiCallGate& m_gate;
  ProgressBars& m_bars;  // touched on the UI thread only
};
