#include "export/Mp4FileIo.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {

constexpr int kIoBufferBytes = 256 * 1024;

using Cursor = Mp4FileIo::Cursor;

// Keeps the first failure of the file, with the cause errno gives for it (`fallback`
// when it gives none): a seek that hands buffered bytes to a full disk fails with
// ENOSPC, which is the cause to report, not a bare I/O error.
int KeepFailure(Mp4FileIo::State& state, int fallback) {
  if (state.error == 0) state.error = AVERROR(errno != 0 ? errno : fallback);
  return state.error;
}

bool MoveTo(Cursor& cursor, bool forWrite) {
  Mp4FileIo::State& state = *cursor.state;
  if (state.filePosition != cursor.position || state.lastWasWrite != forWrite) {
    errno = 0;
    if (!state.file->Seek(cursor.position)) {
      KeepFailure(state, EIO);
      return false;
    }
    state.filePosition = cursor.position;
  }
  state.lastWasWrite = forWrite;
  return true;
}

int WriteToFile(void* opaque, uint8_t* data, int size) {
  auto& cursor = *static_cast<Cursor*>(opaque);
  Mp4FileIo::State& state = *cursor.state;
  if (!MoveTo(cursor, true)) return state.error;
  errno = 0;
  const int64_t written = state.file->Write(data, size);
  if (written > 0) {
    cursor.position += written;
    state.filePosition = cursor.position;
    state.length = std::max(state.length, cursor.position);
  }
  if (written != size) return KeepFailure(state, ENOSPC);
  return size;
}

int ReadFromFile(void* opaque, uint8_t* data, int size) {
  auto& cursor = *static_cast<Cursor*>(opaque);
  if (!MoveTo(cursor, false)) return cursor.state->error;
  errno = 0;
  const int64_t read = cursor.state->file->Read(data, size);
  if (read < 0) return KeepFailure(*cursor.state, EIO);
  if (read == 0) return AVERROR_EOF;
  cursor.position += read;
  cursor.state->filePosition = cursor.position;
  return static_cast<int>(read);
}

int64_t SeekInFile(void* opaque, int64_t offset, int whence) {
  auto& cursor = *static_cast<Cursor*>(opaque);
  const int64_t length = cursor.state->length;
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return length;
    case SEEK_SET: break;
    case SEEK_CUR: offset += cursor.position; break;
    case SEEK_END: offset += length; break;
    default: return AVERROR(EINVAL);
  }
  if (offset < 0) return AVERROR(EINVAL);
  cursor.position = offset;  // the file itself moves with the next read or write
  return offset;
}

AVIOContext* OpenIo(Cursor& cursor, bool forWrite) {
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) return nullptr;
  AVIOContext* io = avio_alloc_context(buffer, kIoBufferBytes, forWrite ? 1 : 0, &cursor,
                                       forWrite ? nullptr : ReadFromFile,
                                       forWrite ? WriteToFile : nullptr, SeekInFile);
  if (io == nullptr) {
    av_free(buffer);
    return nullptr;
  }
  // The frames go to the file straight from the packet rather than through this
  // buffer first: one copy fewer of every byte of video. The header's small fields
  // are still gathered in the buffer.
  if (forWrite) io->direct = 1;
  return io;
}

void FreeIo(AVIOContext*& io) {
  if (io == nullptr) return;
  av_freep(&io->buffer);
  avio_context_free(&io);
}

// The reading context the MP4 muxer opens on its own output to move the index to the
// front; any other request is refused.
int OpenForRereading(AVFormatContext* format, AVIOContext** io, const char*, int flags,
                     AVDictionary**) {
  auto* cursor = static_cast<Cursor*>(format->opaque);
  if (cursor == nullptr || (flags & AVIO_FLAG_WRITE) != 0) return AVERROR(EPERM);
  cursor->position = 0;
  *io = OpenIo(*cursor, false);
  return *io != nullptr ? 0 : AVERROR(ENOMEM);
}

int CloseRereading(AVFormatContext*, AVIOContext* io) {
  FreeIo(io);
  return 0;
}

}  // namespace

Mp4FileIo::Mp4FileIo(VFileSystem& file) { m_state.file = &file; }

Mp4FileIo::~Mp4FileIo() { FreeIo(m_io); }

bool Mp4FileIo::Attach(AVFormatContext* format) {
  if (m_io == nullptr) m_io = OpenIo(m_writeCursor, true);
  if (m_io == nullptr) return false;
  format->pb = m_io;
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  format->url = av_strdup("kolvex-output.mp4");  // the reopen ignores it
  format->opaque = &m_readCursor;
  format->io_open = OpenForRereading;
  format->io_close2 = CloseRereading;
  return true;
}

void Mp4FileIo::Flush() {
  if (m_io != nullptr) avio_flush(m_io);
}

bool Mp4FileIo::ReadAt(int64_t position, uint8_t* data, int size) {
  Cursor cursor{&m_state, position};
  int done = 0;
  while (done < size) {
    const int read = ReadFromFile(&cursor, data + done, size - done);
    if (read <= 0) return false;
    done += read;
  }
  return true;
}

bool Mp4FileIo::WriteAt(int64_t position, const uint8_t* data, int size) {
  Cursor cursor{&m_state, position};
  return WriteToFile(&cursor, const_cast<uint8_t*>(data), size) == size;
}
