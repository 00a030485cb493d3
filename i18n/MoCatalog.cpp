/*
 * Loads a compiled gettext catalog into a map from English text to translation. LoadFile reads a
 * size-limited file and hands its bytes to Parse, which checks the header and tables through
 * MoReader, filters the entries and keeps the result only if the whole file is acceptable. Both
 * clear the old entries first, so a failed load leaves an empty catalog and Find returns null.
 */
#include "i18n/MoCatalog.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace {

constexpr uint32_t kMagic = 0x950412de;
constexpr uint32_t kMagicSwapped = 0xde120495;

// Reads the file's 32-bit words in its own byte order, with every access checked.
class MoReader {
 public:
  // Keeps a reference, so `bytes` must outlive the reader and every string view it gives out.
  MoReader(const std::vector<uint8_t>& bytes, bool bigEndian)
      : m_bytes(bytes), m_bigEndian(bigEndian) {}

  bool Word(uint64_t at, uint32_t& value) const {
    // `at` is 64 bits wide, so table offsets computed from 32-bit file values cannot wrap round
    // and slip past this test.
    if (at + 4 > m_bytes.size()) return false;
    const uint8_t* p = m_bytes.data() + at;
    value = m_bigEndian
                ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
    return true;
  }

  // String `index` of the table at `table`: its length and offset, then the bytes,
  // which the format ends with a NUL.
  bool String(uint64_t table, uint32_t index, std::string_view& text) const {
    uint32_t length = 0, offset = 0;
    if (!Word(table + 8ull * index, length) || !Word(table + 8ull * index + 4, offset))
      return false;
    // The extra 1 covers the closing NUL, which must lie inside the file before it can be read.
    if (uint64_t{offset} + length + 1 > m_bytes.size() || m_bytes[uint64_t{offset} + length] != 0) {
      return false;
    }
    text = std::string_view(reinterpret_cast<const char*>(m_bytes.data()) + offset, length);
    return true;
  }

 private:
  const std::vector<uint8_t>& m_bytes;
  bool m_bigEndian;
};

bool HeaderSaysUtf8(std::string_view header) {
  std::string lower(header);
  // Lower-casing lets "UTF-8" and "utf-8" both match. The unsigned char parameter matters because
  // tolower is undefined for negative values.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("charset=utf-8") != std::string::npos;
}

}  // namespace

std::vector<std::string> PrintfConversions(std::string_view format) {
  std::vector<std::string> conversions;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    size_t j = i + 1;
    if (j < format.size() && format[j] == '%') {
      i = j;
      continue;
    }
    // Collects only what decides the arguments taken: "%-5zu" gives "zu", "%.*f" gives "*f", and
    // "%1$s" gives "$s", which does not equal a plain "s".
    std::string conversion;
    // Flags, width, precision: a '*' takes an argument of its own.
    while (j < format.size() &&
           std::string_view("-+ #0'123456789.*$").find(format[j]) != std::string_view::npos) {
      if (format[j] == '*' || format[j] == '$') conversion += format[j];
      ++j;
    }
    while (j < format.size() &&
           std::string_view("hlLjzt").find(format[j]) != std::string_view::npos) {
      conversion += format[j++];
    }
    // A format that ends in the middle of a conversion still adds an entry, so it does not compare
    // equal to a text without one.
    if (j < format.size()) conversion += format[j];
    conversions.push_back(conversion);
    i = j;
  }
  return conversions;
}

bool MoCatalog::Parse(const std::vector<uint8_t>& bytes) {
  m_translations.clear();
  // The .mo header is seven 32-bit words. This also covers the four bytes read directly below.
  if (bytes.size() < 28) return false;
  // Assembled as little-endian whatever the machine, so kMagic means a little-endian file and
  // kMagicSwapped a big-endian one.
  const uint32_t magic = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                         uint32_t{bytes[3]} << 24;
  if (magic != kMagic && magic != kMagicSwapped) return false;
  const MoReader mo(bytes, magic == kMagicSwapped);
  uint32_t revision = 0, count = 0, originals = 0, translations = 0;
  if (!mo.Word(4, revision) || !mo.Word(8, count) || !mo.Word(12, originals) ||
      !mo.Word(16, translations)) {
    return false;
  }
  // The major revision is the upper half of the word; 0 and 1 are accepted with any minor
  // revision.
  if ((revision >> 16) > 1) return false;
  if (uint64_t{originals} + 8ull * count > bytes.size() ||
      uint64_t{translations} + 8ull * count > bytes.size()) {
    return false;
  }

  std::unordered_map<std::string, std::string> found;
  bool utf8 = false;
  for (uint32_t i = 0; i < count; ++i) {
    std::string_view english, translated;
    if (!mo.String(originals, i, english) || !mo.String(translations, i, translated)) return false;
    // The entry with empty English text is the catalog's header. If it is absent, `utf8` stays
    // false and the file is refused after the loop.
    if (english.empty()) {
      utf8 = HeaderSaysUtf8(translated);
      continue;
    }
    // Plural forms hold a NUL, a context an EOT: neither is used by this program.
    if (english.find('\0') != std::string_view::npos ||
        english.find('\4') != std::string_view::npos)
      continue;
    if (translated.empty() || translated.find('\0') != std::string_view::npos) continue;
    if (PrintfConversions(english) != PrintfConversions(translated)) continue;
    // The views are copied into strings here, as `bytes` belongs to the caller. If a text occurs
    // twice, emplace keeps the first usable translation.
    found.emplace(english, translated);
  }
  if (!utf8) return false;
  m_translations = std::move(found);
  return true;
}

bool MoCatalog::LoadFile(const std::filesystem::path& path) {
  // Parse clears as well, but the early returns below never reach it.
  m_translations.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  // tellg gives -1 on failure, and the size is checked before the buffer is allocated.
  if (length < 0 || static_cast<uint64_t>(length) > kMaxFileBytes) return false;
  in.seekg(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), length)) return false;
  return Parse(bytes);
}

// The pointer refers into the map and is valid only until the next Parse or LoadFile.
const std::string* MoCatalog::Find(std::string_view english) const {
  const auto it = m_translations.find(std::string(english));
  return it == m_translations.end() ? nullptr : &it->second;
}
