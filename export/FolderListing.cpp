/*
 * Takes a snapshot of a folder's names and answers questions from memory. One map holds each exact
 * name and whether it is a regular file, the other groups the same names by their Windows key.
 * Both must gain a name together, or the two rules would disagree about what the folder holds.
 */
#include "export/FolderListing.h"

#include <system_error>

#include "export/OutputNames.h"

namespace fs = std::filesystem;

FolderListing::FolderListing(const std::vector<Entry>& entries) {
  for (const Entry& entry : entries) {
    // A name given twice keeps its first entry and gets no second row under its key.
    if (!m_regularByName.emplace(entry.utf8Name, entry.regularFile).second) continue;
    m_namesByKey.emplace(WindowsFileNameKey(entry.utf8Name), entry.utf8Name);
  }
}

FolderListing FolderListing::Read(const fs::path& folder) {
  std::vector<Entry> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    // The entry itself, not what a link at it points to.
    const bool regular = it->symlink_status(typeError).type() == fs::file_type::regular;
    entries.push_back(Entry{it->path().filename().u8string(), regular && !typeError});
  }
  return FolderListing(entries);
}

bool FolderListing::HoldsRegularFile(const std::string& utf8Name) const {
  const auto listed = m_regularByName.find(utf8Name);
  return listed != m_regularByName.end() && listed->second;
}

std::optional<std::string> FolderListing::CaseTwinOf(const std::string& utf8Name) const {
  // A folder that tells letter case apart can list several names under one key, so the exact name
  // is stepped over and the search goes on.
  const auto [first, last] = m_namesByKey.equal_range(WindowsFileNameKey(utf8Name));
  for (auto it = first; it != last; ++it) {
    if (it->second != utf8Name) return it->second;
  }
  return std::nullopt;
}

void FolderListing::AddFile(const std::string& utf8Name) {
  // A name already listed as something else becomes a regular file here, and its key row exists
  // already.
  const auto [listed, added] = m_regularByName.insert_or_assign(utf8Name, true);
  (void)listed;
  if (added) m_namesByKey.emplace(WindowsFileNameKey(utf8Name), utf8Name);
}
