/*
 * Works out whether a program or library file is built for 32 or 64 bits from its leading bytes
 * alone, without loading it. The path version reads the start of the file and hands it to the byte
 * version, which picks the PE or ELF reader by the magic.
 */
#include "device/BindingFailure.h"

#include <fstream>

#include "common/LittleEndian.h"

namespace {

const uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

int PeWordBits(std::string_view file) {
  // The DOS header's e_lfanew (offset 0x3C) points at "PE\0\0", then the COFF machine.
  constexpr size_t kNewHeaderOffset = 0x3C;
  if (file.size() < kNewHeaderOffset + 4) return 0;
  const uint32_t pe = ReadLittleEndian<uint32_t>(Bytes(file) + kNewHeaderOffset);
  // Subtracting after the first test avoids a sum that could wrap in 32 bits. With 4096 bytes
  // read, pe = 4090 is the last offset accepted: four signature bytes and two machine bytes end
  // exactly at 4096.
  if (pe > file.size() || file.size() - pe < 6) return 0;
  if (file.substr(pe, 4) != std::string_view("PE\0\0", 4)) return 0;
  switch (ReadLittleEndian<uint16_t>(Bytes(file) + pe + 4)) {
    case 0x014C: return 32;  // IMAGE_FILE_MACHINE_I386
    case 0x8664: return 64;  // IMAGE_FILE_MACHINE_AMD64
    case 0xAA64: return 64;  // IMAGE_FILE_MACHINE_ARM64
    default: return 0;
  }
}

int ElfWordBits(std::string_view file) {
  if (file.size() < 5) return 0;
  switch (file[4]) {  // EI_CLASS
    case 1: return 32;
    case 2: return 64;
    default: return 0;
  }
}

}  // namespace

int ExecutableWordBits(std::string_view fileStart) {
  if (fileStart.substr(0, 2) == "MZ") return PeWordBits(fileStart);
  if (fileStart.substr(0, 4) ==
      "\x7F"
      "ELF")
    return ElfWordBits(fileStart);
  return 0;
}

int ExecutableFileWordBits(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return 0;
  std::string start(4096, '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  // Cuts off the zero padding after a short read, so that the length checks see only real bytes.
  start.resize(static_cast<size_t>(in.gcount()));
  return ExecutableWordBits(start);
}
