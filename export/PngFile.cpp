#include "export/PngFile.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <zlib.h>

#include "export/FileSystem.h"
#include "export/TemporaryNames.h"
#include "i18n/Translate.h"
#include "platform/FileTime.h"
#include "platform/OutputFile.h"

namespace {

// zlib compresses the picture for stb: several times faster than stb's own deflate, and
// smaller. stb frees what it returns with free().
unsigned char* ZlibCompress(unsigned char* data, int size, int* compressedSize, int /*quality*/) {
  uLongf bound = compressBound(static_cast<uLong>(size));
  auto* out = static_cast<unsigned char*>(std::malloc(bound));
  if (out == nullptr) return nullptr;
  if (compress2(out, &bound, data, static_cast<uLong>(size), Z_DEFAULT_COMPRESSION) != Z_OK ||
      bound > static_cast<uLongf>(INT_MAX)) {
    std::free(out);
    return nullptr;
  }
  *compressedSize = static_cast<int>(bound);
  return out;
}

}  // namespace

// stb's PNG writer, private to this file: its functions are static here, and its file
// functions are left out (the file is ours to write).
#define STBIW_ZLIB_COMPRESS ZlibCompress
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace fs = std::filesystem;

namespace {

constexpr size_t kSignatureBytes = 8;
// The header chunk: length, type, 13 bytes of data, CRC.
constexpr size_t kHeaderChunkBytes = 4 + 4 + 13 + 4;

void AppendBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

bool UsableKeyword(const std::string& keyword) {
  if (keyword.empty() || keyword.size() > 79) return false;
  for (char c : keyword) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return keyword.front() != ' ' && keyword.back() != ' ';
}

// An iTXt chunk: keyword, no compression, no language, no translated keyword, the text.
std::vector<uint8_t> TextChunk(const PngText& text) {
  std::vector<uint8_t> data(text.keyword.begin(), text.keyword.end());
  const uint8_t fields[] = {0, 0, 0, 0, 0};  // end of keyword, flag, method, two empty fields
  data.insert(data.end(), std::begin(fields), std::end(fields));
  data.insert(data.end(), text.text.begin(), text.text.end());
  std::vector<uint8_t> chunk;
  AppendBigEndian(chunk, static_cast<uint32_t>(data.size()));
  const size_t typeAt = chunk.size();
  const char type[] = "iTXt";
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  AppendBigEndian(chunk, static_cast<uint32_t>(crc32(0, chunk.data() + typeAt,
                                                     static_cast<uInt>(chunk.size() - typeAt))));
  return chunk;
}

void Collect(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

bool NothingAt(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

}  // namespace

std::vector<uint8_t> EncodePng(const RgbPicture& picture, const std::vector<PngText>& texts) {
  if (picture.width <= 0 || picture.height <= 0 || picture.width > INT_MAX / 3 ||
      picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3) {
    return {};
  }
  std::vector<uint8_t> chunks;
  for (const PngText& text : texts) {
    if (!UsableKeyword(text.keyword)) return {};
    const std::vector<uint8_t> chunk = TextChunk(text);
    chunks.insert(chunks.end(), chunk.begin(), chunk.end());
  }
  std::vector<uint8_t> png;
  // One filter for every row (Paeth, the best for camera pictures) rather than each of
  // the five tried per row: faster, and the file is hardly larger.
  static const bool kFilterChosen = [] {
    stbi_write_force_png_filter = 4;
    return true;
  }();
  (void)kFilterChosen;
  if (stbi_write_png_to_func(Collect, &png, picture.width, picture.height, 3, picture.rgb.data(),
                             picture.width * 3) == 0 ||
      png.size() < kSignatureBytes + kHeaderChunkBytes) {
    return {};
  }
  // The text goes right after the header, where readers that stop early still find it.
  png.insert(png.begin() + kSignatureBytes + kHeaderChunkBytes, chunks.begin(), chunks.end());
  return png;
}

namespace {

// Creates the first free temporary name of `finalPath`; false with `error` when none is.
bool OpenTemporary(VFileSystem& file, const fs::path& finalPath, fs::path& temporary,
                   std::string& error) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    temporary = TemporaryPathFor(finalPath, attempt);
    if (file.Open(temporary, "wb")) return true;
    if (!file.NameTaken()) {
      error = Format(Translate("cannot create the file: %s"), file.FailureText().c_str());
      return false;
    }
  }
  error = Translate("no temporary file could be created");
  return false;
}

// Writes and closes the open file; false with `error` when it is not whole on disk.
bool WriteWhole(VFileSystem& file, const std::vector<uint8_t>& bytes, std::string& error) {
  const auto size = static_cast<int64_t>(bytes.size());
  if (file.Write(bytes.data(), size) != size) {
    error = Format(Translate("cannot write the file: %s"), file.FailureText().c_str());
    file.Close();
    return false;
  }
  if (!file.Close()) {
    error = Format(Translate("cannot finish the file: %s"), file.FailureText().c_str());
    return false;
  }
  return true;
}

}  // namespace

bool SavePngFile(VFileSystem& file, const fs::path& finalPath, const std::vector<uint8_t>& bytes,
                 std::optional<int64_t> utcMilliseconds, std::string& error, bool& nameTaken) {
  nameTaken = false;
  fs::path temporary;
  if (!OpenTemporary(file, finalPath, temporary, error)) return false;
  std::error_code ec;
  if (!WriteWhole(file, bytes, error)) {
    fs::remove(temporary, ec);
    return false;
  }
  std::string moveError;
  if (!MoveToNewName(temporary, finalPath, moveError)) {
    fs::remove(temporary, ec);
    nameTaken = !NothingAt(finalPath);
    error = nameTaken ? Translate(
                            "a file of this name is already in the output folder; it was "
                            "kept as it is")
                      : Format(Translate("cannot rename into place: %s"), moveError.c_str());
    return false;
  }
  if (utcMilliseconds) {
    std::string ignored;
    SetModificationTimeMilliseconds(finalPath, *utcMilliseconds, ignored);
  }
  return true;
}
