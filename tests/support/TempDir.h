#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it
// when the object goes. Construction throws when no folder can be made, so a test
// never writes beside an empty path into the working directory.

#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return m_path / name; }

  // Writes `content` to `file` (inside this folder when relative), creating its folders.
  std::filesystem::path Write(const std::filesystem::path& file, const std::string& content) const;

 private:
  std::filesystem::path m_path;
};

}  // namespace testsupport
