/*
 * Writes one output file at a time through a stdio stream with a large buffer of its own. Open
 * creates the file, writes gather in the buffer, and Close flushes, syncs if asked and releases
 * both. A failing step keeps the system's reason in the failure text, which stays until a later
 * failure or the next creation replaces it.
 */
#include "export/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/Diagnostic.h"
#include "platform/OutputFile.h"

CFSNormal::CFSNormal(bool syncOnClose) : m_syncOnClose(syncOnClose) {}

// The result of Close is lost here, so a caller that must know whether the data arrived calls
// Close itself first.
CFSNormal::~CFSNormal() { Close(); }

bool CFSNormal::Open(const std::filesystem::path& path, const char* mode) {
  if (fp != nullptr) {
    Diagnostic("[CFSNormal] FP is Already Opened\n");
    return false;
  }
  // Always a new file, so nothing that already stands at the path (another file, a
  // folder, a link to elsewhere) is ever overwritten or followed.
  const bool writeOnly = std::strcmp(mode, "wb") == 0;
  if (!writeOnly && std::strcmp(mode, "w+b") != 0) return false;
  m_failureText.clear();
  m_nameTaken = false;
  m_unsentBytes = 0;
  NewFileError error;
  fp = writeOnly ? CreateNewFile(path, error) : CreateNewFileForUpdate(path, error);
  if (fp == nullptr) {
    m_failureText = error.text;
    m_nameTaken = error.nameTaken;
    return false;
  }
  // A failed allocation only costs speed: stdio keeps its own small buffer.
  m_buffer = static_cast<char*>(std::malloc(kBufferBytes));
  // The buffer has to be set before the first read or write on the stream, and must live until
  // fclose.
  if (m_buffer != nullptr) std::setvbuf(fp, m_buffer, _IOFBF, kBufferBytes);
  return true;
}

int64_t CFSNormal::Write(const void* data, int64_t count) {
  if (fp == nullptr || count <= 0) return 0;
  // errno then tells a short write's reason to callers that read it.
  errno = 0;
  const size_t written = std::fwrite(data, 1, static_cast<size_t>(count), fp);
  if (written != static_cast<size_t>(count)) m_failureText = LastFileErrorText();
  m_unsentBytes += static_cast<int64_t>(written);
  // Sixteen writes of 1 MiB reach the 16 MiB mark and restart the count, which leaves less for the
  // sync in Close to wait for.
  if (m_syncOnClose && m_unsentBytes >= kWriteBehindBytes) {
    StartWritingToDisk(fp);
    m_unsentBytes = 0;
  }
  return static_cast<int64_t>(written);
}

bool CFSNormal::Close() {
  if (fp == nullptr) return true;
  // ferror remembers an earlier failed write, so Close reports it even when this last flush
  // succeeds.
  bool ok = std::fflush(fp) == 0 && !std::ferror(fp);
  if (ok && m_syncOnClose) ok = SyncToDisk(fp);
  if (!ok) m_failureText = LastFileErrorText();
  // The stream is closed whatever happened before, but a reason already noted is kept over a later
  // one.
  if (std::fclose(fp) != 0 && ok) {
    ok = false;
    m_failureText = LastFileErrorText();
  }
  fp = nullptr;
  std::free(m_buffer);
  m_buffer = nullptr;
  return ok;
}

bool CFSNormal::Flush() {
  if (fp == nullptr) return false;
  errno = 0;
  if (std::fflush(fp) == 0) return true;
  m_failureText = LastFileErrorText();
  return false;
}

bool CFSNormal::Seek(int64_t offset) {
  if (fp == nullptr) return false;
  // A negative offset is refused before the cast, which would turn -1 into 2^64 - 1.
  if (offset >= 0 && SeekFile(fp, static_cast<uint64_t>(offset))) return true;
  m_failureText = LastFileErrorText();
  return false;
}

// On a "w+b" stream, C requires a flush or a seek between writing and reading. Bytes read before
// an error are still returned; -1 means none came.
int64_t CFSNormal::Read(void* data, int64_t count) {
  if (fp == nullptr || count < 0) return -1;
  const size_t read = std::fread(data, 1, static_cast<size_t>(count), fp);
  if (read == 0 && std::ferror(fp)) {
    m_failureText = LastFileErrorText();
    return -1;
  }
  return static_cast<int64_t>(read);
}
