# FFmpeg's libraries and OpenH264, found with pkg-config, as two targets:
#   Kolvex::FFmpeg    libavformat, libavcodec, libswscale, libswresample, libavutil
#   Kolvex::OpenH264  the H.264 encoder, through its own API (wels/codec_api.h)
# On Linux they are Debian's -dev packages (shared libraries). A Windows cross build links
# the static, minimal, LGPL-only build of scripts/provide-ffmpeg-mingw, whose prefix
# scripts/build passes as KOLVEX_FFMPEG_PREFIX (or the environment does): pkg-config
# then sees that prefix only, and its --static flags bring in what the libraries need
# from Windows (bcrypt, ole32, user32), so the programs still import system DLLs only.
include_guard(GLOBAL)
find_package(PkgConfig REQUIRED)

if(CMAKE_CROSSCOMPILING)
  if(NOT KOLVEX_FFMPEG_PREFIX)
    set(KOLVEX_FFMPEG_PREFIX "$ENV{KOLVEX_FFMPEG_PREFIX}")
  endif()
  set(KOLVEX_FFMPEG_PREFIX "${KOLVEX_FFMPEG_PREFIX}" CACHE PATH
      "FFmpeg and OpenH264 built for the Windows host (scripts/provide-ffmpeg-mingw)")
  if(NOT EXISTS "${KOLVEX_FFMPEG_PREFIX}/lib/pkgconfig/libavformat.pc")
    message(FATAL_ERROR "No FFmpeg for ${CMAKE_SYSTEM_NAME} in '${KOLVEX_FFMPEG_PREFIX}': "
                        "set KOLVEX_FFMPEG_PREFIX to the folder scripts/provide-ffmpeg-mingw prints")
  endif()
endif()

# _kolvex_pkg_target(TARGET VARIABLE_PREFIX MODULE...): TARGET links and includes MODULEs.
function(_kolvex_pkg_target target prefix)
  if(CMAKE_CROSSCOMPILING)
    # Only the Windows prefix's .pc files, never the build machine's.
    set(saved_libdir "$ENV{PKG_CONFIG_LIBDIR}")
    set(saved_path "$ENV{PKG_CONFIG_PATH}")
    set(ENV{PKG_CONFIG_LIBDIR} "${KOLVEX_FFMPEG_PREFIX}/lib/pkgconfig")
    set(ENV{PKG_CONFIG_PATH} "")
    pkg_check_modules(${prefix} REQUIRED NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH ${ARGN})
    set(ENV{PKG_CONFIG_LIBDIR} "${saved_libdir}")
    set(ENV{PKG_CONFIG_PATH} "${saved_path}")
    # The flags as given (-L, -l in pkg-config's order), not resolved to files: CMake
    # would pick a DLL's import library (libatomic.dll.a) where the static one is meant.
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES "${${prefix}_STATIC_INCLUDE_DIRS}"
      INTERFACE_COMPILE_OPTIONS "${${prefix}_STATIC_CFLAGS_OTHER}"
      INTERFACE_LINK_LIBRARIES "${${prefix}_STATIC_LDFLAGS}")
  else()
    pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
    add_library(${target} ALIAS PkgConfig::${prefix})
  endif()
endfunction()

# pkg-config's answers are cached: asked again when the prefix changes, so a build folder
# pointed at another FFmpeg (relinking with one's own) links that one.
if(NOT "${KOLVEX_FFMPEG_PREFIX}" STREQUAL "${_KOLVEX_FFMPEG_PREFIX_CHECKED}")
  unset(__pkg_config_checked_KOLVEX_PC_FFMPEG CACHE)
  unset(__pkg_config_checked_KOLVEX_PC_OPENH264 CACHE)
  set(_KOLVEX_FFMPEG_PREFIX_CHECKED "${KOLVEX_FFMPEG_PREFIX}" CACHE INTERNAL "")
endif()

if(NOT TARGET Kolvex::FFmpeg)
  _kolvex_pkg_target(Kolvex::FFmpeg KOLVEX_PC_FFMPEG libavformat libavcodec libswscale libswresample libavutil)
  _kolvex_pkg_target(Kolvex::OpenH264 KOLVEX_PC_OPENH264 openh264)
endif()
