// The word size read from a library file's first bytes, which decides whether a refused
// library is reported as built for the other word size.

#include "device/BindingFailure.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A PE file's start: "MZ", e_lfanew at 0x3C pointing at "PE\0\0" and the machine.
std::string PeStart(uint16_t machine, uint32_t peOffset = 0x80) {
  std::string file(peOffset + 24, '\0');
  file[0] = 'M';
  file[1] = 'Z';
  for (int i = 0; i < 4; ++i) file[0x3C + i] = static_cast<char>(peOffset >> (8 * i));
  file.replace(peOffset, 4, std::string("PE\0\0", 4));
  file[peOffset + 4] = static_cast<char>(machine & 0xFF);
  file[peOffset + 5] = static_cast<char>(machine >> 8);
  return file;
}

TEST(ExecutableWordBits, ReadsPeMachineAndElfClass) {
  std::string peBeyondTheFile = PeStart(0x014C);
  peBeyondTheFile[0x3C + 3] = 0x7F;  // e_lfanew far past the end
  const struct {
    const char* what;
    std::string bytes;
    int bits;
  } cases[] = {
      {"PE i386", PeStart(0x014C), 32},
      {"PE x86-64", PeStart(0x8664), 64},
      {"PE ARM64", PeStart(0xAA64), 64},
      {"PE of another machine", PeStart(0x01C4), 0},
      {"PE header beyond the file", peBeyondTheFile, 0},
      {"MZ without a PE header", std::string("MZ not really a library\n"), 0},
      {"PE offset in the last bytes", PeStart(0x014C).substr(0, 0x84), 0},
      {"ELF 32-bit",
       std::string("\x7F"
                   "ELF\x01\x01\x01",
                   7),
       32},
      {"ELF 64-bit",
       std::string("\x7F"
                   "ELF\x02\x01\x01",
                   7),
       64},
      {"ELF of no class",
       std::string("\x7F"
                   "ELF\x00",
                   5),
       0},
      {"empty file", std::string(), 0},
      {"text", std::string("#!/bin/sh\n"), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ExecutableWordBits(c.bytes), c.bits) << c.what;
}

TEST(ExecutableWordBits, OfTheRunningProgramsOwnFileIsItsWordSize) {
  // The test program itself is a library-format file of the program's word size.
  EXPECT_EQ(ExecutableFileWordBits(::testing::internal::GetArgvs()[0]), ProgramWordBits());
  EXPECT_EQ(ExecutableFileWordBits("/nonexistent/file"), 0);
}

}  // namespace
