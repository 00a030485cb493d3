#pragma once
// The 388-byte record that RUV_Get_File_Info fills: raw bytes with typed,
// little-endian accessors at the device's fixed offsets.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/LittleEndian.h"
#include "device/RuvApi.h"

struct FileInfoRecord {
  static constexpr size_t kSize = ruv::kFileInfoBytes;
  static constexpr size_t kStartParamOffset = 40;
  static constexpr size_t kFpsOffset = 52;         // uint8 per camera
  static constexpr size_t kCountOffset = 68;       // uint16 per camera
  static constexpr size_t kSizeBytesOffset = 100;  // uint32 per camera
  static constexpr size_t kHeightOffset = 164;     // uint16 per camera
  static constexpr size_t kWidthOffset = 196;      // uint16 per camera
  static constexpr size_t kGSensorOffset = 240;    // int32
  static constexpr int kFront = 0;
  static constexpr int kRear = 1;

  std::array<uint8_t, kSize> bytes{};

  // Needed only when an object is reused, since a new one starts zeroed.
  void Clear() { bytes.fill(0); }
  void* data() { return bytes.data(); }

  uint32_t startParam() const { return Read<uint32_t>(kStartParamOffset); }
  uint8_t fps(int camera) const { return bytes[kFpsOffset + Camera(camera)]; }
  uint16_t count(int camera) const { return Read<uint16_t>(kCountOffset + 2 * Camera(camera)); }
  uint32_t sizeBytes(int camera) const {
    return Read<uint32_t>(kSizeBytesOffset + 4 * Camera(camera));
  }
  uint16_t height(int camera) const { return Read<uint16_t>(kHeightOffset + 2 * Camera(camera)); }
  uint16_t width(int camera) const { return Read<uint16_t>(kWidthOffset + 2 * Camera(camera)); }
  int32_t gSensor() const { return Read<int32_t>(kGSensorOffset); }
  // A camera counts as filmed unless the card says so twice: no frames and no bytes.
  bool filmed(int camera) const { return count(camera) != 0 || sizeBytes(camera) != 0; }

  void setStartParam(uint32_t v) { Write(kStartParamOffset, v); }
  void setFps(int camera, uint8_t v) { bytes[kFpsOffset + Camera(camera)] = v; }
  void setCount(int camera, uint16_t v) { Write(kCountOffset + 2 * Camera(camera), v); }
  void setSizeBytes(int camera, uint32_t v) { Write(kSizeBytesOffset + 4 * Camera(camera), v); }
  void setHeight(int camera, uint16_t v) { Write(kHeightOffset + 2 * Camera(camera), v); }
  void setWidth(int camera, uint16_t v) { Write(kWidthOffset + 2 * Camera(camera), v); }
  void setGSensor(int32_t v) { Write(kGSensorOffset, v); }

 private:
  // The arrays leave room for 16 cameras; the program uses 0 and 1 only.
  static size_t Camera(int camera) { return static_cast<size_t>(camera & 15); }

  // Offsets are not checked at run time. The accessors stay in range because the masked index is
  // at most 15: the last width ends at byte 196 + 30 + 1 = 227, and the G-sensor value at 243.
  template <typename T>
  T Read(size_t offset) const {
    static_assert(sizeof(T) <= kSize);
    return ReadLittleEndian<T>(bytes.data() + offset);
  }
  template <typename T>
  void Write(size_t offset, T value) {
    WriteLittleEndian(bytes.data() + offset, value);
  }
};
static_assert(sizeof(FileInfoRecord) == FileInfoRecord::kSize, "record is 388 bytes");
