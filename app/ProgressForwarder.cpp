#include "app/ProgressForwarder.h"

#include "app/ControlIds.h"

void CProgressForwarder::SetTotalRange(int maximum) {
  m_gate.Call([&] { m_bars.SetBarRange(ids::kProgressTotal, maximum); });
}

void CProgressForwarder::SetTotalPos(int position) {
  m_gate.Call([&] { m_bars.SetBarPos(ids::kProgressTotal, position); });
}

void CProgressForwarder::SetCycleRange(int maximum) {
  m_gate.Call([&] { m_bars.SetBarRange(ids::kProgressCycle, maximum); });
}

void CProgressForwarder::SetCyclePos(int position) {
  m_gate.Call([&] { m_bars.SetBarPos(ids::kProgressCycle, position); });
}
