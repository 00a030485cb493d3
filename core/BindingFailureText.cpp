/*
 * Turns a BindingFailure into one translated sentence chosen by its kind. The library's place, its
 * file name with the folder if there is one, is worked out once and shared by the kinds that name
 * it. A library that was not found has two sentences of its own, since they must say where to put
 * the file.
 */
#include "core/BindingFailureText.h"

#include "common/Format.h"
#include "i18n/Translate.h"

namespace {

// The folder as a user types it: "C:\Program Files (x86)\Kolvex" on Windows.
std::string Shown(std::filesystem::path folder) {
  // The folder came by value, so the failure's own path keeps its separators.
  folder.make_preferred();
  return folder.u8string();
}

// "RUVLib.dll in the folder C:\Kolvex", or the file alone when the system's search
// found it.
std::string LibraryPlace(const BindingFailure& f) {
  if (f.folder.empty()) return f.fileName;
  return Format(Translate("%s in the folder %s"), f.fileName.c_str(), Shown(f.folder).c_str());
}

std::string MissingLibraryText(const BindingFailure& f) {
  const char* file = f.fileName.c_str();
  // With no folder to name, the sentence points to the one that holds Kolvex.
  if (f.folder.empty()) {
    return Format(Translate("%s, the recorder maker's device library, was not found. Put %s in "
                            "the folder that holds Kolvex: Kolvex will find it there."),
                  file, file);
  }
  return Format(Translate("%s, the recorder maker's device library, was not found. Put %s in "
                          "the folder %s: Kolvex will find it there."),
                file, file, Shown(f.folder).c_str());
}

}  // namespace

std::string BindingFailureText(const BindingFailure& failure) {
  using Kind = BindingFailure::Kind;
  const std::string place = LibraryPlace(failure);
  switch (failure.kind) {
    case Kind::NotFound: return MissingLibraryText(failure);
    case Kind::WrongWordSize:
      // The arguments follow the order in the text: the library's bits, then the program's twice.
      // A 64-bit library in a 32-bit program gives "64-bit library", "this 32-bit Kolvex" and
      // "32-bit" before the file name.
      return Format(Translate("%s is a %d-bit library, which this %d-bit Kolvex cannot load: "
                              "it needs the recorder maker's %d-bit %s."),
                    place.c_str(), failure.libraryBits, ProgramWordBits(), ProgramWordBits(),
                    failure.fileName.c_str());
    case Kind::MissingEntryPoint:
      return Format(Translate("%s lacks the entry point %s, so it is not the recorder maker's "
                              "device library."),
                    place.c_str(), failure.entryPoint.c_str());
    case Kind::NoDeviceHandle:
      return Format(Translate("%s cannot be used: it gave no device handle."), place.c_str());
    case Kind::NotLoaded:
      return Format(Translate("%s cannot be loaded: %s"), place.c_str(),
                    failure.systemReason.c_str());
    case Kind::None: break;
  }
  // Kind::None breaks out to here and gives the empty text.
  return {};
}
