#pragma once
// The card's file information of the recordings of one export, asked of the device library
// at most once per recording: the saved rule, the join plan and the conversion all read it,
// and on a real card every question may make the card seek.

#include <map>
#include <optional>
#include <string>

#include "device/FileInfoRecord.h"

class CRuvLib;

class CardFileInfo {
 public:
  explicit CardFileInfo(CRuvLib& lib) : m_lib(lib) {}

  // The information of the recording listed as `name` (device bytes), asked of the card
  // the first time only: nothing when the card does not describe it, or when the name has
  // no category letter (the card is then not asked).
  const std::optional<FileInfoRecord>& Of(const std::string& name);

  // What Of found for `name`, or nullptr when it has not been asked.
  const std::optional<FileInfoRecord>* Known(const std::string& name) const;

  // Forgets every answer: the next export asks the card again.
  void Forget() { m_known.clear(); }

 private:
  CRuvLib& m_lib;
  std::map<std::string, std::optional<FileInfoRecord>> m_known;
};
