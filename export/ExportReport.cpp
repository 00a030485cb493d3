/*
 * Sums up an export's results and words them for the user. The queries read the report the job
 * filled and change nothing.
 */
#include "export/ExportReport.h"

#include "i18n/Translate.h"

bool ExportReport::AllSaved() const {
  // Asked first because a job without its folder has no results, and a loop over none would return
  // true.
  if (folderError) return false;
  for (const RecordingResult& r : recordings) {
    if (r.outcome != RecordingOutcome::Saved) return false;
  }
  return true;
}

size_t ExportReport::SavedCount() const {
  size_t saved = 0;
  for (const RecordingResult& r : recordings) {
    if (r.outcome == RecordingOutcome::Saved) ++saved;
  }
  return saved;
}

std::string OutcomeText(RecordingOutcome outcome) {
  switch (outcome) {
    case RecordingOutcome::Saved: return Translate("saved");
    case RecordingOutcome::Incomplete: return Translate("not saved whole");
    case RecordingOutcome::Skipped: return Translate("skipped");
    case RecordingOutcome::RefusedName: return Translate("refused");
    case RecordingOutcome::Failed: return Translate("failed");
    case RecordingOutcome::CutShort: return Translate("cut short");
    case RecordingOutcome::Cancelled: return Translate("interrupted");
  }
  return Translate("failed");
}

void AppendDetail(std::string& detail, const std::string& more) {
  if (more.empty()) return;
  // The separator needs a part on both sides: "a" and then "b" give "a; b", and a first part
  // stands alone.
  if (!detail.empty()) detail += "; ";
  detail += more;
}
