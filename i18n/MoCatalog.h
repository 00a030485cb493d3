#pragma once
// MoCatalog: the translations of one compiled gettext catalog (a .mo file), read
// whole into memory. No locale and no libintl are involved, so it works the same on
// every platform.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class MoCatalog {
 public:
  // The largest file read; catalogs of this program are a few kilobytes.
  static constexpr size_t kMaxFileBytes = 16u << 20;

  // Reads `bytes` as a .mo file. False (and nothing kept) when it is not one: a wrong
  // magic number or major revision, a table or string outside the file, or a header
  // whose charset is not UTF-8. Entries that cannot be used are left out, not fatal:
  // plural forms, entries with a context, empty translations, and translations whose
  // printf conversions differ from the English text's (they could not be formatted
  // with its arguments).
  bool Parse(const std::vector<uint8_t>& bytes);
  bool LoadFile(const std::filesystem::path& path);

  // The translation of `english`, or null.
  const std::string* Find(std::string_view english) const;
  size_t size() const { return m_translations.size(); }

 private:
  std::unordered_map<std::string, std::string> m_translations;
};

// The printf conversions of `format` in order ("%s", "%zu", "%.2f" each give their
// length modifier and conversion letter; "%%" gives none). Two texts whose lists are
// equal take the same arguments.
std::vector<std::string> PrintfConversions(std::string_view format);
