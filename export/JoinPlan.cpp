/*
 * Decides which recordings share an output file. CandidateOf condenses a listed recording and its
 * card information into a JoinCandidate; PlanRuns walks the candidates once, in the given order,
 * extending the latest run of the same category letter or starting a new one. No state outlives a
 * call.
 */
#include "export/JoinPlan.h"

#include <map>

#include "export/RecorderTime.h"

std::optional<int64_t> StartTimeFromName(const std::string& name) {
  // "R20261215_080000": a category letter, then the recorder's date and time.
  if (name.empty() || !(name[0] >= 'A' && name[0] <= 'Z')) return std::nullopt;
  const std::optional<RecorderTime> time = RecorderTimeFromName(name);
  if (!time) return std::nullopt;
  return SecondsSinceEpoch(*time);
}

std::vector<std::vector<size_t>> PlanRuns(const std::vector<JoinCandidate>& candidates,
                                          uint64_t maxRunBytes) {
  std::vector<std::vector<size_t>> runs;
  struct OpenRun {
    size_t run;
    int64_t end;     // start of its last recording plus that recording's length
    uint64_t bytes;  // listed bytes so far
  };
  std::map<char, OpenRun> latest;  // by category letter
  for (size_t i = 0; i < candidates.size(); ++i) {
    const JoinCandidate& c = candidates[i];
    // A candidate without a start time gets a run of its own and never enters `latest`, so its
    // category's open run can still grow past it.
    const std::optional<int64_t> start = c.joinable ? StartTimeFromName(c.name) : std::nullopt;
    if (!start) {
      runs.push_back({i});
      continue;
    }
    const char letter = c.name[0];
    auto open = latest.find(letter);
    if (open != latest.end()) {
      const JoinCandidate& last = candidates[runs[open->second.run].back()];
      // After a 60-second recording named 08:00:00, a name at 08:01:01 gives 1 and follows;
      // 08:01:02 gives 2 and starts a new run.
      const int64_t gap = *start - open->second.end;
      const bool follows = gap >= -kJoinToleranceSeconds && gap <= kJoinToleranceSeconds;
      const bool fits = open->second.bytes + c.bytes <= maxRunBytes;
      if (follows && fits && last.cameras == c.cameras) {
        runs[open->second.run].push_back(i);
        // Taken from this name's start, not added to the old end, so one-second differences do not
        // pile up along a run.
        open->second.end = *start + c.seconds;
        open->second.bytes += c.bytes;
        continue;
      }
    }
    runs.push_back({i});
    // Replaces the letter's earlier run, which can then take nothing more.
    latest[letter] = OpenRun{runs.size() - 1, *start + c.seconds, c.bytes};
  }
  return runs;
}

std::string JoinedStem(const std::string& firstUtf8, const std::string& lastUtf8, size_t count) {
  return count <= 1 ? firstUtf8 : firstUtf8 + "-" + lastUtf8;
}

JoinCandidate CandidateOf(const std::string& name, int32_t seconds, uint64_t bytes,
                          bool nameAccepted, const std::optional<FileInfoRecord>& info) {
  JoinCandidate candidate;
  candidate.name = name;
  candidate.seconds = seconds;
  candidate.bytes = bytes;
  if (!nameAccepted || !info) return candidate;
  for (int camera : {FileInfoRecord::kFront, FileInfoRecord::kRear}) {
    CameraPicture& picture = candidate.cameras[static_cast<size_t>(camera)];
    picture.filmed = info->filmed(camera);
    // The zeros left here let two recordings without this camera compare equal.
    if (!picture.filmed) continue;
    picture.width = info->width(camera);
    picture.height = info->height(camera);
    picture.framesPerSecond = info->fps(camera);
  }
  candidate.joinable = candidate.cameras[0].filmed || candidate.cameras[1].filmed;
  return candidate;
}
