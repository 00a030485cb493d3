#include "cli/RangeChoice.h"

#include <cstdint>

#include "common/Format.h"
#include "core/Printable.h"
#include "export/JoinPlan.h"
#include "i18n/Translate.h"

namespace {

using Unit = std::vector<ListedRecording>;  // one recording, or the recordings of a drive

// The names named in an ambiguity: enough to tell them apart, not a listing.
constexpr size_t kMostNamesShown = 3;

// Each recording alone, or the drives its recordings make as the card lists them: the
// export joins by the same names and lengths (and, beyond them, by the cameras, which
// the recorder keeps alike within a drive).
std::vector<Unit> Units(const std::vector<ListedRecording>& selection, bool join) {
  std::vector<Unit> units;
  if (!join) {
    for (const ListedRecording& recording : selection) units.push_back({recording});
    return units;
  }
  std::vector<JoinCandidate> candidates;
  for (const ListedRecording& recording : selection) {
    JoinCandidate candidate;
    candidate.name = recording.name;
    candidate.joinable = true;
    candidate.seconds = recording.seconds;
    candidate.bytes = recording.bytes;
    candidates.push_back(candidate);
  }
  for (const std::vector<size_t>& run : PlanRuns(candidates, UINT64_MAX)) {
    Unit unit;
    for (size_t index : run) unit.push_back(selection[index]);
    units.push_back(unit);
  }
  return units;
}

// The clock times among `bounds`, as given.
std::vector<const TimeSpec*> ClockBounds(const RangeBounds& bounds) {
  std::vector<const TimeSpec*> clock;
  for (const std::optional<TimeSpec>* bound : {&bounds.from, &bounds.to}) {
    if (*bound && (*bound)->kind == TimeSpec::Kind::RecorderClock) clock.push_back(&**bound);
  }
  return clock;
}

// `unit` with its names safe to show, for the sentences that name them.
Unit Shown(Unit unit) {
  for (ListedRecording& recording : unit) recording.shownName = Printable(recording.shownName);
  return unit;
}

bool HoldsAll(const Unit& unit, const std::vector<const TimeSpec*>& times) {
  for (const TimeSpec* time : times) {
    if (!ResolveTime(*time, unit).ms) return false;
  }
  return true;
}

std::string Texts(const std::vector<const TimeSpec*>& times) {
  std::string text;
  for (const TimeSpec* time : times) text += (text.empty() ? "" : ", ") + time->text;
  return text;
}

std::string UnitName(const Unit& unit) {
  return Printable(JoinedStem(unit.front().shownName, unit.back().shownName, unit.size()));
}

std::string UnitNames(const std::vector<Unit>& units) {
  std::string names;
  for (size_t i = 0; i < units.size() && i < kMostNamesShown; ++i)
    names += (i == 0 ? "" : ", ") + UnitName(units[i]);
  if (units.size() > kMostNamesShown)
    names +=
        Format(Translate(" ... and %d more"), static_cast<int>(units.size() - kMostNamesShown));
  return names;
}

// No recording (joined file) holds every clock time of `clock`; two may be held by two
// that follow each other, which only joining puts into one.
std::string NoHolderText(const std::vector<const TimeSpec*>& clock, bool join) {
  const std::string texts = Texts(clock);
  if (join) {
    return Format(Translate("none of the files the chosen recordings join into holds %s"),
                  texts.c_str());
  }
  if (clock.size() == 1) return Format(Translate("no chosen recording holds %s"), texts.c_str());
  return Format(Translate("no chosen recording holds %s (a range across recordings that follow "
                          "each other needs --join)"),
                texts.c_str());
}

RangeChoice Refused(std::string error) {
  return RangeChoice{{}, std::nullopt, false, std::move(error)};
}

// Among several recordings (drives), the one that holds every clock time given.
RangeChoice PickByClock(const RangeBounds& bounds, const std::vector<Unit>& units, bool join) {
  const std::vector<const TimeSpec*> clock = ClockBounds(bounds);
  if (clock.empty()) {
    return Refused(
        join ? Format(Translate("--from and --to name moments of one file's recordings, and the "
                                "chosen recordings join into %d files: name the recordings of "
                                "one, or pick them by the recorder's clock time (@08:30:40)"),
                      static_cast<int>(units.size()))
             : Format(Translate("--from and --to name moments of one recording, and %d are "
                                "chosen: name one, join them with --join, or pick one by the "
                                "recorder's clock time (@08:30:40)"),
                      static_cast<int>(units.size())));
  }
  std::vector<Unit> holders;
  for (const Unit& unit : units) {
    if (HoldsAll(unit, clock)) holders.push_back(unit);
  }
  if (holders.empty()) return Refused(NoHolderText(clock, join));
  if (holders.size() > 1) {
    return Refused(
        join ? Format(Translate("%s is in %d of the files the chosen recordings join into (%s): "
                                "name the recordings of one"),
                      Texts(clock).c_str(), static_cast<int>(holders.size()),
                      UnitNames(holders).c_str())
             : Format(Translate("%s is in %d of the chosen recordings (%s): name one"),
                      Texts(clock).c_str(), static_cast<int>(holders.size()),
                      UnitNames(holders).c_str()));
  }
  return RangeChoice{holders.front(), std::nullopt, false, {}};
}

}  // namespace

RangeChoice ChooseRange(const RangeBounds& bounds, const std::vector<ListedRecording>& selection,
                        bool join) {
  const std::vector<Unit> units = Units(selection, join);
  Unit unit = units.empty() ? Unit() : units.front();
  if (units.size() > 1) {
    RangeChoice picked = PickByClock(bounds, units, join);
    if (!picked.error.empty()) return picked;
    unit = picked.recordings;
  }
  const ResolvedRange resolved = ResolveRange(bounds.from, bounds.to, Shown(unit));
  if (!resolved.range) return Refused(resolved.error);
  return RangeChoice{unit, resolved.range, resolved.toEnd, {}};
}
