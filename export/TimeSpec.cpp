/*
 * Turns typed times into milliseconds, first as text alone and then against a list of recordings.
 * ParseTimeSpec picks the clock or offset reader by a leading '@', and both build on the same
 * field helpers, which refuse bad input with nullopt. ResolveTime places the parsed time on one
 * continuous clock made by laying the listed lengths end to end, and ResolveRange does this for
 * both bounds. Refusals on that side travel as ready sentences in the result's error, with times
 * written by the two Format functions at the end. No state is kept between calls.
 */
#include "export/TimeSpec.h"

#include <algorithm>

#include "common/CivilCalendar.h"
#include "common/Format.h"
#include "export/RecorderTime.h"
#include "i18n/Translate.h"

namespace {

constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kMsPerDay = kSecondsPerDay * kMsPerSecond;
// More digits than any recording lasts in seconds, few enough to never overflow.
constexpr size_t kMostLeadingDigits = 9;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Empty text is refused explicitly, because all_of is true for an empty range. That is what
// rejects "12.", ".5" and the empty field in "1::05".
bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

// Expects digits only and does no overflow check, so callers test AllDigits and the length before
// they trust the value.
int64_t Number(const std::string& digits) {
  int64_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// The result holds one more part than there are separators, so it is never empty and callers may
// use front and back freely. Empty text gives a single empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// "05" or "05.250": whole seconds below 60 (any count when `leading`) and up to three
// digits of a fraction, in milliseconds.
std::optional<int64_t> SecondsField(const std::string& field, bool leading) {
  const size_t point = field.find('.');
  // Without a point, `point` is npos and substr takes the entire field.
  const std::string whole = field.substr(0, point);
  const bool wholeFits = leading ? whole.size() <= kMostLeadingDigits : whole.size() == 2;
  if (!AllDigits(whole) || !wholeFits) return std::nullopt;
  int64_t ms = Number(whole) * kMsPerSecond;
  // Only a leading field may reach 60 or more: "90" alone is a minute and a half, while "1:90" is
  // refused.
  if (!leading && ms >= 60 * kMsPerSecond) return std::nullopt;
  if (point == std::string::npos) return ms;
  std::string fraction = field.substr(point + 1);
  if (!AllDigits(fraction) || fraction.size() > 3) return std::nullopt;
  // Padding on the right gives the digits their place value: "5" becomes "500" and so 500 ms, and
  // "05" becomes "050" and so 50 ms. Without it ".5" would count as 5 ms.
  fraction.resize(3, '0');
  return ms + Number(fraction);
}

// Minutes or hours: digits only, two below 60 unless `leading`.
std::optional<int64_t> WholeField(const std::string& field, bool leading) {
  const bool fits = leading ? field.size() <= kMostLeadingDigits : field.size() == 2;
  if (!AllDigits(field) || !fits) return std::nullopt;
  const int64_t value = Number(field);
  if (!leading && value >= 60) return std::nullopt;
  return value;
}

// "S[.f]", "M:SS[.f]" or "H:MM:SS[.f]".
std::optional<int64_t> OffsetMs(const std::string& text) {
  const std::vector<std::string> fields = Split(text, ':');
  if (fields.size() > 3) return std::nullopt;
  int64_t ms = 0;
  // Folds every field but the last into seconds, each step making room for the next smaller unit.
  // For "1:02:03", 1 becomes 60, then (60 + 2) * 60 gives 3720; the seconds field adds 3000 ms
  // after scaling, for 3723000. Only the first field may be longer than two digits, and its limit
  // of nine keeps even hours well inside 64 bits.
  for (size_t i = 0; i + 1 < fields.size(); ++i) {
    const std::optional<int64_t> value = WholeField(fields[i], i == 0);
    if (!value) return std::nullopt;
    ms = (ms + *value) * 60;
  }
  // With a single field the seconds are themselves the leading field, so "125" is accepted as a
  // plain count.
  const std::optional<int64_t> seconds = SecondsField(fields.back(), fields.size() == 1);
  if (!seconds) return std::nullopt;
  return ms * kMsPerSecond + *seconds;
}

// "HH:MM" or "HH:MM:SS[.f]" (the hour may be one digit), after midnight.
std::optional<int64_t> ClockMs(const std::string& text) {
  const std::vector<std::string> fields = Split(text, ':');
  if (fields.size() < 2 || fields.size() > 3) return std::nullopt;
  const std::string& hourText = fields[0];
  // The order of the tests matters: Number runs only once the text is known to be one or two
  // digits. "24:00" is refused, so the result stays below one day.
  if (!AllDigits(hourText) || hourText.size() > 2 || Number(hourText) >= 24) return std::nullopt;
  const std::optional<int64_t> minute = WholeField(fields[1], false);
  if (!minute) return std::nullopt;
  // "8:30" gives (8 * 60 + 30) * 60 * 1000 = 30600000.
  int64_t ms = (Number(hourText) * 60 + *minute) * 60 * kMsPerSecond;
  if (fields.size() == 3) {
    const std::optional<int64_t> seconds = SecondsField(fields[2], false);
    if (!seconds) return std::nullopt;
    ms += *seconds;
  }
  return ms;
}

// A negative listed length counts as zero, so the joined clock never steps backwards from one
// recording to the next.
int64_t ListedMs(const ListedRecording& recording) {
  return std::max<int64_t>(recording.seconds, 0) * kMsPerSecond;
}

int64_t TotalMs(const ClockRecordings& recordings) {
  int64_t total = 0;
  for (const ListedRecording& recording : recordings) total += ListedMs(recording);
  return total;
}

std::string OutsideLengthText(const TimeSpec& time, const ClockRecordings& recordings,
                              int64_t total) {
  // Each variant is a complete literal because Translate looks a message up by its whole English
  // text. Rewording one here loses its translation until the catalog has the new text.
  const std::string sentence =
      recordings.size() > 1 ? Translate("%s is outside the joined recordings, which are %s long")
                            : Translate("%s is outside the recording, which is %s long");
  return Format(sentence, time.text.c_str(), FormatOffset(total).c_str());
}

ResolvedTime Refused(std::string error) { return ResolvedTime{std::nullopt, std::move(error)}; }

// The total itself is accepted, so a range may end exactly at the listed end.
ResolvedTime OffsetOnClock(const TimeSpec& time, const ClockRecordings& recordings) {
  const int64_t total = TotalMs(recordings);
  if (time.ms <= total) return ResolvedTime{time.ms, {}};
  return Refused(OutsideLengthText(time, recordings, total));
}

// Where `moment` (ms since 1970 on the recorder's clock) falls on the recordings' clock,
// given each one's start in the same count; a moment between two recordings is the
// later one's start. Nothing outside them.
std::optional<int64_t> MomentOnClock(int64_t moment, const std::vector<int64_t>& starts,
                                     const ClockRecordings& recordings) {
  // `clockStart` is the summed length of the recordings already passed, so gaps in real time take
  // no room on the clock. With two 60 s recordings starting at 0 s and 100 s, moment 80 s lies in
  // the gap and gives 60 s, and moment 110 s gives 60 + 10 = 70 s.
  int64_t clockStart = 0;
  for (size_t i = 0; i < recordings.size(); ++i) {
    const int64_t start = starts[i], end = starts[i] + ListedMs(recordings[i]);
    const bool last = i + 1 == recordings.size();
    if (moment < start) return i == 0 ? std::nullopt : std::optional<int64_t>(clockStart);
    // The end belongs to a recording only when it is the last one; otherwise that moment passes on
    // to the next recording.
    if (moment < end || (last && moment == end)) return clockStart + (moment - start);
    clockStart += ListedMs(recordings[i]);
  }
  return std::nullopt;
}

// Every recording needs a readable start in its name, even one the time does not fall in: the
// first unreadable name refuses the request. After the loop `starts` therefore matches
// `recordings` index for index, as MomentOnClock requires.
ResolvedTime ClockTimeOnClock(const TimeSpec& time, const ClockRecordings& recordings) {
  std::vector<int64_t> starts;
  for (const ListedRecording& recording : recordings) {
    const std::optional<RecorderTime> start = RecorderTimeFromName(recording.name);
    if (!start) {
      return Refused(Format(Translate("%s is a clock time, but the name of %s holds no "
                                      "recorder time to find it by"),
                            time.text.c_str(), recording.shownName.c_str()));
    }
    starts.push_back(SecondsSinceEpoch(*start) * kMsPerSecond);
  }
  // Must come before front and back, which are undefined on an empty vector.
  if (starts.empty()) return Refused(OutsideLengthText(time, recordings, 0));
  const int64_t first = starts.front();
  const int64_t last = starts.back() + ListedMs(recordings.back());
  // The first day whose clock shows the time within the recordings: across midnight the
  // next day's.
  for (int64_t day = first / kMsPerDay; day * kMsPerDay <= last; ++day) {
    // For a 20 minute recording starting at 23:50, "@00:05" on the starting day lies before
    // `first` and is skipped. The next day's 00:05 lies 15 minutes in and resolves to 900000 ms.
    const int64_t moment = day * kMsPerDay + time.ms;
    if (moment < first || moment > last) continue;
    if (const std::optional<int64_t> ms = MomentOnClock(moment, starts, recordings))
      return ResolvedTime{ms, {}};
  }
  const std::string sentence =
      recordings.size() > 1
          ? Translate("%s is outside the joined recordings, which run from %s to %s")
          : Translate("%s is outside the recording, which runs from %s to %s");
  // The remainder drops the date, leaving the time of day that FormatClockTime expects.
  return Refused(Format(sentence, time.text.c_str(), FormatClockTime(first % kMsPerDay).c_str(),
                        FormatClockTime(last % kMsPerDay).c_str()));
}

}  // namespace

std::optional<TimeSpec> ParseTimeSpec(const std::string& text) {
  TimeSpec given;
  given.text = text;
  const bool clock = !text.empty() && text[0] == '@';
  given.kind = clock ? TimeSpec::Kind::RecorderClock : TimeSpec::Kind::Offset;
  const std::optional<int64_t> ms = clock ? ClockMs(text.substr(1)) : OffsetMs(text);
  if (!ms) return std::nullopt;
  given.ms = *ms;
  return given;
}

// The examples in this sentence must stay in step with the forms OffsetMs and ClockMs accept.
std::string NotATimeText(const std::string& text) {
  return Format(Translate("\"%s\" is not a time: give seconds (12.5), minutes and seconds "
                          "(1:05.250), hours, minutes and seconds (1:02:03), or the recorder's "
                          "clock time as its pictures show it (@08:30:40)"),
                text.c_str());
}

ResolvedTime ResolveTime(const TimeSpec& time, const ClockRecordings& recordings) {
  return time.kind == TimeSpec::Kind::Offset ? OffsetOnClock(time, recordings)
                                             : ClockTimeOnClock(time, recordings);
}

ResolvedRange ResolveRange(const std::optional<TimeSpec>& from, const std::optional<TimeSpec>& to,
                           const ClockRecordings& recordings) {
  // Starts as the full listed span, so a bound that was not given keeps its default.
  ExportRange range{0, TotalMs(recordings)};
  // Each pair ties an optional bound to the field it fills. `from` goes first, so its error is the
  // one reported when both bounds are outside.
  for (const auto& [bound, ms] : {std::pair{&from, &range.fromMs}, std::pair{&to, &range.toMs}}) {
    if (!*bound) continue;
    const ResolvedTime resolved = ResolveTime(**bound, recordings);
    if (!resolved.ms) return ResolvedRange{std::nullopt, false, resolved.error};
    *ms = *resolved.ms;
  }
  // The test runs on listed lengths, before any slack is added. A `from` equal to the total is
  // thus refused as empty instead of passing on the slack alone.
  if (range.fromMs < range.toMs) {
    // An open end is moved past the listed total by one slack per recording; a `to` that was given
    // is kept exact.
    if (!to) range.toMs += kListedLengthSlackMs * static_cast<int64_t>(recordings.size());
    return ResolvedRange{range, !to, {}};
  }
  const std::string fromText = from ? from->text : Translate("the start");
  const std::string toText = to ? to->text : Translate("the end");
  const std::string sentence = range.fromMs == range.toMs
                                   ? Translate("the range from %s to %s is empty")
                                   : Translate("the range from %s to %s ends before it begins");
  return ResolvedRange{std::nullopt, false, Format(sentence, fromText.c_str(), toText.c_str())};
}

std::string FormatOffset(int64_t ms) {
  const int64_t seconds = ms / kMsPerSecond, fraction = ms % kMsPerSecond;
  // long long matches %lld on every platform, whereas int64_t may be a plain long.
  const long long hours = seconds / 3600, minutes = seconds / 60 % 60, rest = seconds % 60;
  std::string text = hours > 0 ? Format("%lld:%02lld:%02lld", hours, minutes, rest)
                               : Format("%lld:%02lld", minutes, rest);
  if (fraction != 0) text += Format(".%03lld", static_cast<long long>(fraction));
  return text;
}

// The hour is not wrapped at 24, so callers pass a value already reduced to one day.
std::string FormatClockTime(int64_t msOfDay) {
  const int64_t seconds = msOfDay / kMsPerSecond, fraction = msOfDay % kMsPerSecond;
  std::string text =
      Format("%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
             static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  if (fraction != 0) text += Format(".%03lld", static_cast<long long>(fraction));
  return text;
}
