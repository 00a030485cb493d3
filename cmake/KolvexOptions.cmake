# Warnings, platform settings and sanitizers for every target of the project.
add_compile_options(-Wall -Wextra)

if(WIN32)
  # The wide Win32 API throughout; Windows 7 and later.
  add_compile_definitions(UNICODE _UNICODE _WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX)
  # Every program and the stand-in library need only Windows' own DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# kolvex_private_runpath(TARGET): an installed Linux program finds the stand-in library
# in lib/kolvex beside its bin/. The build tree uses the same RUNPATH, so CMake never
# pads a build RUNPATH with empty entries, which the loader reads as the working directory.
function(kolvex_private_runpath target)
  if(NOT WIN32)
    set_target_properties(${target} PROPERTIES
      INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}/kolvex"
      BUILD_WITH_INSTALL_RPATH ON)
    target_link_options(${target} PRIVATE "LINKER:--enable-new-dtags")
  endif()
endfunction()

if(KOLVEX_SANITIZE)
  string(REPLACE ";" "," _kolvex_san "${KOLVEX_SANITIZE}")
  add_compile_options(-fsanitize=${_kolvex_san} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${_kolvex_san})
  if(KOLVEX_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# kolvex_add_gtest(NAME SOURCES ... LIBS ... [LABELS ...] [ENV ...] [FIXTURES ...] [TIMEOUT SECONDS])
# One test executable per module; every test case becomes a ctest entry. FIXTURES names
# the ctest fixtures each case requires (FIXTURES_REQUIRED); TIMEOUT replaces ctest's.
function(kolvex_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;LABELS;ENV;FIXTURES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} kolvex_testsupport GTest::gtest_main GTest::gmock
                        Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    KOLVEX_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    KOLVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KOLVEX_TESTDATA_DIR="${CMAKE_BINARY_DIR}/testdata")
  # A cross build lists its cases when ctest runs, not when it builds: the build machine
  # may not run the target's programs at all (32-bit Windows on a 64-bit-only kernel).
  if(CMAKE_CROSSCOMPILING)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
  # The properties are set by a script that ctest runs after the discovered list is
  # known: passed through gtest_discover_tests, list values lose their separators.
  set(properties "")
  if(T_LABELS OR T_ENV)
    string(APPEND properties " LABELS \"${T_LABELS}\" ENVIRONMENT \"${T_ENV}\"")
  endif()
  if(T_FIXTURES)
    string(APPEND properties " FIXTURES_REQUIRED \"${T_FIXTURES}\"")
  endif()
  if(T_TIMEOUT)
    string(APPEND properties " TIMEOUT ${T_TIMEOUT}")
  endif()
  if(T_RESOURCE_LOCK)
    string(APPEND properties " RESOURCE_LOCK ${T_RESOURCE_LOCK}")
  endif()
  if(properties)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    file(WRITE ${script}
      "if(DEFINED ${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES${properties})\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()
