#include "export/FileSystem.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/OutputFile.h"
#include "common/Diagnostic.h"

CFSNormal::CFSNormal(bool syncOnClose) : m_syncOnClose(syncOnClose) {}

CFSNormal::~CFSNormal() { Close(); }

bool CFSNormal::Open(const char* path, const char* mode) {
  if (fp != nullptr) {
    Diagnostic("[CFSNormal] FP is Already Opened\n");
    return false;
  }
  // Only "wb" is written: always a new file, so nothing that already stands at the path
  // (another file, a folder, a link to elsewhere) is ever overwritten or followed.
  if (std::string(mode) != "wb") return false;
  m_failureText.clear();
  fp = CreateNewFile(std::filesystem::u8path(path), m_failureText);
  if (fp == nullptr) return false;
  // A failed allocation only costs speed: stdio keeps its own small buffer.
  m_buffer = static_cast<char*>(std::malloc(kBufferBytes));
  if (m_buffer != nullptr) std::setvbuf(fp, m_buffer, _IOFBF, kBufferBytes);
  return true;
}

int32_t CFSNormal::Write(const void* data, int32_t count) {
  if (fp == nullptr || count <= 0) return 0;
  const size_t written = std::fwrite(data, 1, static_cast<size_t>(count), fp);
  if (written != static_cast<size_t>(count)) m_failureText = LastFileErrorText();
  return static_cast<int32_t>(written);
}

bool CFSNormal::Close() {
  if (fp == nullptr) return true;
  bool ok = std::fflush(fp) == 0 && !std::ferror(fp);
  if (ok && m_syncOnClose) ok = SyncToDisk(fp);
  if (!ok) m_failureText = LastFileErrorText();
  if (std::fclose(fp) != 0 && ok) {
    ok = false;
    m_failureText = LastFileErrorText();
  }
  fp = nullptr;
  std::free(m_buffer);
  m_buffer = nullptr;
  return ok;
}

int32_t CFSNormal::Seek(int32_t offset, int origin) {
  if (fp == nullptr) return -1;
  if (std::fseek(fp, offset, origin == 2 ? SEEK_END : SEEK_SET) == 0) return 0;
  m_failureText = LastFileErrorText();
  return -1;
}
