/*
 * Wraps each progress call in a lambda that the gate runs against the bars; the lambdas capture by
 * reference, so they must not outlive the call.
 */
#include "app/ProgressForwarder.h"

#include "app/ControlIds.h"

void ProgressForwarder::SetTotalRange(int maximum) {
  m_gate.Call([&] { m_bars.SetBarRange(ids::kProgressTotal, maximum); });
}

void ProgressForwarder::SetTotalPos(int position) {
  m_gate.Call([&] { m_bars.SetBarPos(ids::kProgressTotal, position); });
}

void ProgressForwarder::SetCycleRange(int maximum) {
  m_gate.Call([&] { m_bars.SetBarRange(ids::kProgressCycle, maximum); });
}

void ProgressForwarder::SetCyclePos(int position) {
  m_gate.Call([&] { m_bars.SetBarPos(ids::kProgressCycle, position); });
}
