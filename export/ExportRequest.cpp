/*
 * Turns bare names into listed recordings, in the order given and with duplicates kept: text and
 * category come from the name's bytes, read as code page 932, while seconds and bytes stay 0.
 */
#include "export/ExportRequest.h"

#include "platform/TextEncoding.h"

namespace {

ListedRecording ListedByName(const std::string& name) {
  ListedRecording recording;
  recording.name = name;
  recording.shownName = Cp932ToUtf8(name);
  recording.category = CategoryOfName(name);
  return recording;
}

}  // namespace

std::vector<ListedRecording> ListedByName(const std::vector<std::string>& names) {
  std::vector<ListedRecording> recordings;
  recordings.reserve(names.size());
  for (const std::string& name : names) recordings.push_back(ListedByName(name));
  return recordings;
}
