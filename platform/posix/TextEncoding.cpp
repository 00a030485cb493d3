#include "platform/TextEncoding.h"

#include <cerrno>

#include <iconv.h>

namespace {

// One iconv descriptor per call: descriptors carry shift state and are not thread-safe.
class IconvConverter {
 public:
  IconvConverter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
  ~IconvConverter() {
    if (Valid()) iconv_close(m_cd);
  }
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;

  bool Valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

  // Converts as much as possible; returns false at the first byte it cannot convert,
  // leaving `in` pointing at it.
  bool Convert(std::string_view& in, std::string& out) {
    char buffer[256];
    while (!in.empty()) {
      char* inPtr = const_cast<char*>(in.data());
      size_t inLeft = in.size();
      char* outPtr = buffer;
      size_t outLeft = sizeof buffer;
      size_t rc = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
      out.append(buffer, static_cast<size_t>(outPtr - buffer));
      in.remove_prefix(in.size() - inLeft);
      if (rc == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    return true;
  }

 private:
  iconv_t m_cd;
};

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
  std::string out;
  out.reserve(cp932.size() * 3 / 2);
  IconvConverter converter("UTF-8", "CP932");
  if (!converter.Valid()) {
    // No converter on this system: keep ASCII, mark everything else.
    for (unsigned char c : cp932) out += c < 0x80 ? std::string(1, char(c)) : "\xEF\xBF\xBD";
    return out;
  }
  while (!converter.Convert(cp932, out)) {
    out += "\xEF\xBF\xBD";  // U+FFFD for the byte that cannot be read
    cp932.remove_prefix(1);
  }
  return out;
}

std::filesystem::path PathFromFileText(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    text.remove_prefix(kByteOrderMark.size());
  return std::filesystem::path(std::string(text));  // file names are bytes here
}
