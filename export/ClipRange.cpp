#include "export/ClipRange.h"

#include <algorithm>
#include <numeric>

#include "common/Format.h"
#include "device/FileInfoRecord.h"
#include "i18n/Translate.h"

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// `ms` milliseconds less `t`, in thousandths of t's denominator; a moment beyond any
// recording (over 30 years either way) counts as that far, so that no product overflows.
int64_t MillisecondsAfter(int64_t ms, const ExactSeconds& t) {
  constexpr int64_t kFarthest = int64_t{1} << 40;
  const int64_t bounded = std::clamp<int64_t>(ms, -kFarthest, kFarthest);
  return bounded * t.den - 1000 * t.num;
}

bool Before(const ExactSeconds& t, int64_t ms) { return MillisecondsAfter(ms, t) > 0; }

}  // namespace

ExactSeconds operator+(const ExactSeconds& a, const ExactSeconds& b) {
  const int64_t den = std::lcm(a.den, b.den);
  ExactSeconds sum{a.num * (den / a.den) + b.num * (den / b.den), den};
  const int64_t common = std::gcd(sum.num, sum.den);
  if (common > 1) sum = {sum.num / common, sum.den / common};
  return sum;
}

int64_t Milliseconds(const ExactSeconds& t) { return FloorDiv(t.num * 1000, t.den); }

std::optional<ExactSeconds> ListedLength(const FileInfoRecord& info) {
  const int lead =
      info.filmed(FileInfoRecord::kFront) ? FileInfoRecord::kFront : FileInfoRecord::kRear;
  if (info.fps(lead) == 0 || info.count(lead) == 0) return std::nullopt;
  return ExactSeconds{info.count(lead), info.fps(lead)};
}

ClipPlan PlanClip(const std::vector<std::optional<ExactSeconds>>& lengths,
                  const ExportRange& range) {
  ClipPlan plan;
  plan.clip.range = range;
  if (range.fromMs < 0) {
    plan.refusal = Translate("the range begins before the recording");
    return plan;
  }
  if (range.toMs <= range.fromMs) {
    plan.refusal = Translate("the range is empty: its end is not after its beginning");
    return plan;
  }
  std::vector<ExactSeconds> starts{ExactSeconds{}};
  bool anyLength = false;
  for (const std::optional<ExactSeconds>& length : lengths) {
    anyLength = anyLength || length.has_value();
    starts.push_back(starts.back() + length.value_or(ExactSeconds{}));
  }
  if (!anyLength) {
    // Nothing to measure the range against: the conversion says what is wrong.
    plan.count = lengths.size();
    plan.clip.starts = starts;
    return plan;
  }
  // The recordings that show a moment of [from, to): those that end after the in point
  // and start before the out point.
  size_t first = 0;
  while (first < lengths.size() && MillisecondsAfter(range.fromMs, starts[first + 1]) >= 0) {
    ++first;
  }
  if (first == lengths.size()) {
    plan.refusal = Format(Translate("the range begins at %s s, at or after the end (%s s)"),
                          ClipSecondsText(range.fromMs).c_str(),
                          ClipSecondsText(Milliseconds(starts.back())).c_str());
    return plan;
  }
  // An out point after the end ends the clip there (and keeps the arithmetic in range).
  const ExactSeconds& runEnd = starts.back();
  plan.clip.range.toMs = std::min(range.toMs, CeilDiv(runEnd.num * 1000, runEnd.den));
  size_t end = first + 1;
  while (end < lengths.size() && Before(starts[end], plan.clip.range.toMs)) ++end;
  plan.first = first;
  plan.count = end - first;
  plan.clip.starts.assign(starts.begin() + static_cast<std::ptrdiff_t>(first),
                          starts.begin() + static_cast<std::ptrdiff_t>(end + 1));
  return plan;
}

ClipFrames FramesOf(const ClipRange& clip, size_t recording, int32_t framesPerSecond) {
  ClipFrames frames;
  if (framesPerSecond <= 0 || recording >= clip.starts.size()) return frames;
  const ExactSeconds& start = clip.starts[recording];
  const int64_t per = 1000 * start.den;
  // Frame n is shown at start + n / fps: the in point's frame is the last at or before it,
  // and the clip ends with the last before the out point.
  frames.in = std::max<int64_t>(
      0, FloorDiv(MillisecondsAfter(clip.range.fromMs, start) * framesPerSecond, per));
  frames.out = std::max<int64_t>(
      0, CeilDiv(MillisecondsAfter(clip.range.toMs, start) * framesPerSecond, per));
  return frames;
}

ExportRange LocalRange(const ClipRange& clip, size_t first, size_t last) {
  if (clip.starts.empty()) return clip.range;
  const int64_t begin = Milliseconds(clip.starts[std::min(first, clip.starts.size() - 1)]);
  const int64_t end = Milliseconds(clip.starts[std::min(last + 1, clip.starts.size() - 1)]);
  const int64_t from = std::max(clip.range.fromMs, begin);
  const int64_t to = end > begin ? std::min(clip.range.toMs, end) : clip.range.toMs;
  return ExportRange{from - begin, to - begin};
}

std::string ClipSecondsText(int64_t milliseconds) {
  std::string text = Format("%lld.%03lld", static_cast<long long>(milliseconds / 1000),
                            static_cast<long long>(milliseconds % 1000));
  while (text.size() > 1 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
  return text;
}
