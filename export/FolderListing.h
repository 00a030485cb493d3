#pragma once
// The names an output folder lists, read once per job or check. The saved rule and the
// case-twin rule compare a recording's file names with these, byte for byte, and never
// ask the disk whether a name exists: a disk that ignores letter case (exFAT on a memory
// card, NTFS) answers a question about "EABC_F.avi" with its "Eabc_F.avi", while its
// listing says which of the two stands there.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

class FolderListing {
 public:
  struct Entry {
    std::string utf8Name;      // the name as the folder lists it, in UTF-8
    bool regularFile = false;  // a plain file; a link is none, whatever it points to
  };

  FolderListing() = default;
  explicit FolderListing(const std::vector<Entry>& entries);

  // What `folder` lists now; nothing when it is missing or cannot be read.
  static FolderListing Read(const std::filesystem::path& folder);

  // True when the folder lists exactly `utf8Name` as a regular file.
  bool HoldsRegularFile(const std::string& utf8Name) const;

  // A listed name that Windows takes for `utf8Name` (the same WindowsFileNameKey) but
  // whose bytes differ from it, or nothing.
  std::optional<std::string> CaseTwinOf(const std::string& utf8Name) const;

  // Notes a regular file put into the folder since it was read.
  void AddFile(const std::string& utf8Name);

  const std::map<std::string, bool>& RegularByName() const { return m_regularByName; }

 private:
  std::map<std::string, bool> m_regularByName;
  std::multimap<std::string, std::string> m_namesByKey;
};
