#include "core/BindingFailureText.h"

#include "common/Format.h"
#include "i18n/Translate.h"

namespace {

std::string Reason(const BindingFailure& f) {
  using Kind = BindingFailure::Kind;
  switch (f.kind) {
    case Kind::WrongWordSize:
      return Format(Translate("%s is a %d-bit library, which this %d-bit Kolvex cannot load: "
                              "use the %d-bit Kolvex"),
                    f.fileName.c_str(), f.libraryBits, ProgramWordBits(), f.libraryBits);
    case Kind::MissingEntryPoint:
      return Format(Translate("%s lacks the entry point %s"), f.fileName.c_str(), f.entryPoint.c_str());
    case Kind::NoDeviceHandle:
      return Format(Translate("%s gave no device handle"), f.fileName.c_str());
    case Kind::NotLoaded:
      return f.systemReason;
    case Kind::None:
      break;
  }
  return {};
}

}  // namespace

std::string BindingFailureText(const BindingFailure& failure) {
  if (failure.kind == BindingFailure::Kind::None) return {};
  const std::string reason = Reason(failure);
  if (failure.folder.empty()) return Format(Translate("System search: %s"), reason.c_str());
  // The folder in the system's own separators, as a user types it.
  std::filesystem::path folder = failure.folder;
  folder.make_preferred();
  return Format(Translate("Folder searched: %s (%s)"), folder.u8string().c_str(), reason.c_str());
}
