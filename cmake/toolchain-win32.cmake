set(KOLVEX_MINGW_HOST i686-w64-mingw32)
# Floating point in SSE2 registers, as on x86-64: the x87 unit keeps doubles in 80-bit
# registers, so a value compared after a store and one still in a register differ, and
# the program could print other digits than the Linux build for the same card. SSE2
# needs a Pentium 4 or Athlon 64 or later (any processor Windows 8 and later needs);
# Windows 7 on an older processor is not served. Windows keeps the stack 4-byte aligned
# on 32-bit x86: -mstackrealign aligns it where SSE data needs 16 bytes.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)
