#include "cli/CardSession.h"

#include <cstdio>

#include "device/RuvLib.h"

bool OpenCard(CRuvLib& lib, uint8_t* driveNumber) {
  // The program's folder first, then the system's library search.
  if (lib.Load("") == 0) {
    std::fprintf(stderr, "RUVLib failed...: %s\n", lib.LastError().c_str());
    return false;
  }
  uint8_t drive = 0;
  uint8_t deviceInfo[ruv::kDeviceInfoBytes] = {};
  lib.CheckDevice(&drive, deviceInfo);
  if (driveNumber != nullptr) *driveNumber = drive;
  if (drive == 0) {
    std::fprintf(stderr,
                 "SDカ?ドを認識できません。\n"
                 "No recorder card is attached (the stand-in library reads the card image "
                 "named by RUVLIB_CARD).\n");
    return false;
  }
  return true;
}
