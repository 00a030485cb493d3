#include "export/OutputNames.h"

#include "common/Utf8.h"
#include "device/FileInfoRecord.h"
#include "export/ClipRange.h"
#include "export/RecorderTime.h"
#include "i18n/Translate.h"
#include "platform/TextEncoding.h"

namespace fs = std::filesystem;

namespace {

// Besides the path separators, which have a reason of their own.
constexpr const char* kCharactersWindowsRefuses = ":*?\"<>|";

// C0 controls and DEL as single bytes, the C1 controls (U+0080 to U+009F) as UTF-8.
bool HoldsControlCharacter(const std::string& utf8Name) {
  for (size_t i = 0; i < utf8Name.size(); ++i) {
    const auto u = static_cast<unsigned char>(utf8Name[i]);
    if (u < 0x20 || u == 0x7F) return true;
    if (u != 0xC2 || i + 1 == utf8Name.size()) continue;
    const auto next = static_cast<unsigned char>(utf8Name[i + 1]);
    if (next >= 0x80 && next <= 0x9F) return true;
  }
  return false;
}

// The camera files put "_F" or "_R" after a recording's name: a name ending so, in
// either case (Windows compares them alike), gives the combined picture's file the name
// of another recording's front or rear MP4.
bool EndsLikeACameraFile(const std::string& utf8Name) {
  if (utf8Name.size() < 2 || utf8Name[utf8Name.size() - 2] != '_') return false;
  const char last = utf8Name.back();
  return last == 'F' || last == 'f' || last == 'R' || last == 'r';
}

// Windows takes "NAME.anything" for the device NAME, in any letter case and with
// spaces before the dot ignored. A name without a dot is safe: "_F.avi" follows it,
// and "PRN_F.avi" is no device.
bool BeginsWithReservedDeviceName(const std::string& utf8Name) {
  const size_t dot = utf8Name.find('.');
  if (dot == std::string::npos) return false;
  std::string stem = utf8Name.substr(0, dot);
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (stem == device) return true;
  }
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// The capital that NTFS and FAT compare a small letter as, for the letters Shift-JIS
// holds: Latin, full-width Latin, Greek, Cyrillic and the small Roman numerals.
char32_t UpperCaseAsWindowsCompares(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;                 // ａ..ｚ
  if (c >= 0x03B1 && c <= 0x03C9 && c != 0x03C2) return c - 0x20;  // α..ω
  if (c >= 0x0430 && c <= 0x044F) return c - 0x20;                 // а..я
  if (c >= 0x0450 && c <= 0x045F) return c - 0x50;                 // ѐ..џ (ё among them)
  if (c >= 0x2170 && c <= 0x217F) return c - 0x10;                 // ⅰ..ⅿ
  return c;
}

}  // namespace

OutputName OutputNameOf(const std::string& listedName) {
  OutputName output;
  output.category = CategoryOfName(listedName);
  if (!output.category) return output;
  output.utf8 = Cp932ToUtf8(listedName);
  output.refusal = CheckOutputName(output.utf8);
  return output;
}

fs::path SavedFilePath(const fs::path& folder, const std::string& utf8Name, int camera,
                       ExportFormat format) {
  if (CombinesCameras(format)) return folder / fs::u8path(utf8Name + FileExtension(format));
  return folder / fs::u8path(utf8Name + (camera == FileInfoRecord::kFront ? "_F" : "_R") +
                             FileExtension(format));
}

fs::path PartialFilePath(const fs::path& folder, const std::string& utf8Stem, int camera,
                         ExportFormat format, int number) {
  std::string stem = utf8Stem + "-partial";
  if (number > 1) stem += "-" + std::to_string(number);
  return SavedFilePath(folder, stem, camera, format);
}

std::string ClipStem(const std::string& utf8Stem, int64_t fromMs, int64_t toMs) {
  return utf8Stem + "-" + ClipSecondsText(fromMs) + "-" + ClipSecondsText(toMs);
}

std::string CheckOutputName(const std::string& utf8Name) {
  if (utf8Name.empty()) return Translate("the name is empty");
  if (utf8Name == "." || utf8Name == "..") return Translate("the name is \".\" or \"..\"");
  if (utf8Name.find("\xEF\xBF\xBD") != std::string::npos) {
    return Translate("the name holds bytes that are no Shift-JIS text");
  }
  if (utf8Name.find_first_of("/\\") != std::string::npos) {
    return Translate("the name holds a path separator");
  }
  if (HoldsControlCharacter(utf8Name)) return Translate("the name holds a control character");
  // Refused on every system, so that an export copied to a Windows disk stays whole.
  if (utf8Name.find_first_of(kCharactersWindowsRefuses) != std::string::npos) {
    return Translate("the name holds a character Windows refuses in file names (: * ? \" < > |)");
  }
  if (BeginsWithReservedDeviceName(utf8Name)) {
    return Translate(
        "the name begins with a device name Windows reserves (CON, PRN, AUX, NUL, "
        "COM1 to COM9, LPT1 to LPT9) before its first dot");
  }
  // The recorder's names hold neither; the names an export makes would be taken for
  // another recording's.
  if (utf8Name.find('-') != std::string::npos) {
    return Translate(
        "the name holds \"-\", which the names of joined and partial files put after a "
        "recording's name");
  }
  if (EndsLikeACameraFile(utf8Name)) {
    return Translate(
        "the name ends in \"_F\" or \"_R\" (in either letter case), which the names of "
        "the camera files put after a recording's name");
  }
  return "";
}

std::string WindowsFileNameKey(const std::string& utf8Name) {
  std::string key;
  key.reserve(utf8Name.size());
  size_t at = 0;
  while (at < utf8Name.size()) {
    const size_t length = Utf8SequenceLength(utf8Name, at);
    if (length == 0) {
      key += utf8Name[at++];  // not UTF-8: the byte stands for itself
      continue;
    }
    AppendUtf8(key, UpperCaseAsWindowsCompares(DecodeUtf8(utf8Name, at, length)));
    at += length;
  }
  return key;
}

std::vector<std::string> FinalFileNames(const std::string& utf8Stem, ExportFormat format) {
  if (CombinesCameras(format)) return {utf8Stem + FileExtension(format)};
  return {utf8Stem + "_F" + FileExtension(format), utf8Stem + "_R" + FileExtension(format)};
}

std::optional<FinalFileName> ReadFinalFileName(const std::string& fileName, ExportFormat format) {
  const std::string extension = FileExtension(format);
  const std::vector<std::string> cameraTails =
      CombinesCameras(format) ? std::vector<std::string>{extension}
                              : std::vector<std::string>{"_F" + extension, "_R" + extension};
  for (size_t camera = 0; camera < cameraTails.size(); ++camera) {
    const std::string& tail = cameraTails[camera];
    if (fileName.size() <= tail.size() ||
        fileName.compare(fileName.size() - tail.size(), tail.size(), tail) != 0) {
      continue;
    }
    return FinalFileName{fileName.substr(0, fileName.size() - tail.size()),
                         static_cast<int>(camera)};
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> ReadJoinedStem(const std::string& stem) {
  const size_t dash = stem.find('-');
  if (dash == std::string::npos || stem.find('-', dash + 1) != std::string::npos) {
    return std::nullopt;
  }
  return std::make_pair(stem.substr(0, dash), stem.substr(dash + 1));
}

std::string CaseTwinRefusal(const std::string& twinUtf8Name) {
  return Format(Translate("%s is already in the output folder, and its name differs from this "
                          "recording's file only in letter case; Windows would keep only one "
                          "file for both"),
                twinUtf8Name.c_str());
}

bool MayBeExportFileName(const fs::path& fileName) {
  const std::string name = fileName.u8string();
  if (fileName.has_parent_path() || !CategoryOfName(name)) return false;
  for (ExportFormat format : {ExportFormat::Avi, ExportFormat::Mp4}) {
    if (fileName.extension().u8string() == FileExtension(format)) return true;
  }
  return fileName.extension().u8string() == kStillExtension;
}

namespace {

const char* StillViewTag(StillView view) {
  switch (view) {
    case StillView::Front: return "F";
    case StillView::Rear: return "R";
    case StillView::Pip: return "pip";
    case StillView::Side: return "side";
  }
  return "F";
}

}  // namespace

fs::path StillFilePath(const fs::path& folder, const std::string& utf8Name, StillView view,
                       int64_t atMs) {
  const int64_t milliseconds = atMs % 1000;
  std::string moment;
  if (const std::optional<RecorderTime> start = RecorderTimeFromName(utf8Name)) {
    const RecorderTime time = AddSeconds(*start, atMs / 1000);
    moment = Format("%02d%02d%02d.%03d", time.hour, time.minute, time.second,
                    static_cast<int>(milliseconds));
  } else {
    moment =
        Format("+%lld.%03d", static_cast<long long>(atMs / 1000), static_cast<int>(milliseconds));
  }
  return folder / fs::u8path(utf8Name + "_" + StillViewTag(view) + "_" + moment + kStillExtension);
}
