#pragma once
// A still picture as a PNG file: 8-bit RGB, with text chunks that say what it shows,
// written under a temporary name and moved to its final name only once whole, never
// over anything standing there.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class VFileSystem;

// A picture of `width` x `height` pixels, three bytes (R, G, B) each, row after row with
// no padding.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// One text chunk: a keyword of 1 to 79 printable ASCII characters, UTF-8 text.
struct PngText {
  std::string keyword;
  std::string text;
};

// The PNG file's bytes: the picture, then, right after its header chunk, one iTXt chunk
// (UTF-8, uncompressed) per text. Empty when the picture or a keyword cannot be written.
std::vector<uint8_t> EncodePng(const RgbPicture& picture, const std::vector<PngText>& texts);

// Writes `bytes` through `file` under the first free temporary name of `finalPath`
// (TemporaryPathFor), forced to the disk, then moves it to `finalPath` while nothing
// stands there (MoveToNewName) and gives it the modification time `utcMilliseconds`
// when given (a time the system refuses fails nothing). On any failure the temporary
// file is removed and `error` says why, in the user's language; `nameTaken` is then true
// when something stood at the final name.
bool SavePngFile(VFileSystem& file, const std::filesystem::path& finalPath,
                 const std::vector<uint8_t>& bytes, std::optional<int64_t> utcMilliseconds,
                 std::string& error, bool& nameTaken);
