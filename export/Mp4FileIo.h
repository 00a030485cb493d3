#pragma once
// The output file as FFmpeg's muxer sees it: the AVIOContext it writes through and, when
// it moves the index to the front of the file, the second one it opens to read back
// what it wrote. Both go to one VFileSystem opened "w+b".

#include <cstdint>

#include "export/FileSystem.h"

struct AVFormatContext;
struct AVIOContext;

class Mp4FileIo {
 public:
  // What FFmpeg's callbacks work on: the file as both contexts share it, and each
  // context's own position (the file follows whichever context is used).
  struct State {
    VFileSystem* file = nullptr;
    int64_t filePosition = 0;  // the file's own position
    bool lastWasWrite = true;  // a stdio stream must be repositioned between write and read
    int64_t length = 0;
    int error = 0;  // the first failure, as an AVERROR
  };
  struct Cursor {
    State* state;
    int64_t position = 0;
  };

  explicit Mp4FileIo(VFileSystem& file);
  ~Mp4FileIo();
  Mp4FileIo(const Mp4FileIo&) = delete;
  Mp4FileIo& operator=(const Mp4FileIo&) = delete;

  // Makes `format` write through the file, and reopen it for reading (the only other
  // context it may open). False when out of memory. `format` must go before this object.
  bool Attach(AVFormatContext* format);
  // Writes what the writing context still buffers to the file.
  void Flush();
  // Reads or writes `size` bytes at `position` of the file, beside the contexts (whose
  // positions stay as they are); the writing context must have been flushed. False when
  // not all of them could be.
  bool ReadAt(int64_t position, uint8_t* data, int size);
  bool WriteAt(int64_t position, const uint8_t* data, int size);
  // The first failure of the file (a write, or the seek or read that handed it buffered
  // bytes), as an AVERROR with the system's cause; 0 when there was none.
  int Error() const { return m_state.error; }

 private:
  State m_state;
  Cursor m_writeCursor{&m_state};
  Cursor m_readCursor{&m_state};
  AVIOContext* m_io = nullptr;
};
