# Cross build for Windows with Debian's MinGW-w64 (posix thread model). Included by the
# per-architecture toolchain files, which set KOLVEX_MINGW_HOST first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${KOLVEX_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KOLVEX_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${KOLVEX_MINGW_HOST}-windres)

# wxWidgets for Windows lives in a prefix of its own (scripts/provide-wxmsw).
if(NOT KOLVEX_WX_PREFIX)
  set(KOLVEX_WX_PREFIX "$ENV{KOLVEX_WX_PREFIX}")
endif()
# FFmpeg and OpenH264 likewise (scripts/provide-ffmpeg-mingw): pkg-config reads their .pc
# files only, never the build machine's (cmake/FFmpeg.cmake).
if(NOT KOLVEX_FFMPEG_PREFIX)
  set(KOLVEX_FFMPEG_PREFIX "$ENV{KOLVEX_FFMPEG_PREFIX}")
endif()
if(KOLVEX_FFMPEG_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${KOLVEX_FFMPEG_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${KOLVEX_MINGW_HOST} ${KOLVEX_WX_PREFIX} ${KOLVEX_FFMPEG_PREFIX})
set(wxWidgets_CONFIG_EXECUTABLE ${KOLVEX_WX_PREFIX}/bin/wx-config CACHE FILEPATH "wx-config of the MSW port")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and tools built for Windows run under Wine, with the loader of their architecture;
# whether this machine runs 32-bit code at all is checked by scripts/test-windows.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-test)
