// The stand-in device library as the program sees it: loaded with dlopen from the
// build's bin folder, its exports and its device handles.

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <array>
#include <fstream>

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "platform/DynamicLibrary.h"
#include "tests/ruvlib/StandInTestSupport.h"

namespace {

using namespace ruvtest;

// Looks at the built library from outside: which symbols it exports, whether they all resolve, and
// how it hands out, deletes and refuses device handles. The export tests open the library
// themselves and close it again, while the handle tests use the shared Api(), which stays loaded
// for the whole process. The unload test therefore works only before anything has called Api().
const fs::path kTestData = KOLVEX_TESTDATA_DIR;

// ---- Exports ----

#ifndef _WIN32
// The Linux loader: the library is unmapped after use, and only the entry points leave it.
bool LibraryMapped() {
  // The kernel lists each mapped file with its path in this table, so finding the name in any line
  // means that the library is still loaded.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libRUVLib.so") != std::string::npos) return true;
  }
  return false;
}

// First in the first source of ruvlib_library_test, so that a run of the whole program
// still loads the library afresh.
TEST(RuvLibExports, UnloadsCompletelyAfterUse) {
  // With an earlier load still held, the dlclose below would drop just one reference and the
  // library would rightly stay mapped.
  if (LibraryMapped()) GTEST_SKIP() << "already loaded by an earlier test of this process";
  ScopedEnv card("RUVLIB_CARD", (kTestData / "small-card.img").string());
  // Opened directly because Api() never closes its module.
  void* module = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto create = reinterpret_cast<PFN_RUV_Create>(dlsym(module, "RUV_Create"));
  auto check = reinterpret_cast<PFN_RUV_Check_Ruv_Device>(dlsym(module, "RUV_Check_Ruv_Device"));
  auto start = reinterpret_cast<PFN_RUV_PB_Start>(dlsym(module, "RUV_PB_Start"));
  const ruv::Handle h = create();
  uint8_t drive = 0;
  EXPECT_EQ(check(h, &drive, nullptr), 1);
  start(h, 0, 0, 1000);  // a playback left open: its descriptor goes with the library
  EXPECT_EQ(dlclose(module), 0);
  EXPECT_FALSE(LibraryMapped()) << "nothing may pin the library in memory";
  // Each entry links to the file behind an open descriptor. The error code keeps an entry that
  // cannot be read from throwing; it then gives an empty name, which does not match.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    EXPECT_NE(fs::read_symlink(entry.path(), ec).filename(), "small-card.img")
        << "descriptor left open";
  }
}

TEST(RuvLibExports, ExportsNothingButTheEntryPoints) {
  // Lists the dynamic symbols that the library defines itself and leaves out those it imports.
  const ProcessResult nm = RunProcess({"nm", "-D", "--defined-only", LibraryPath()});
  ASSERT_EQ(nm.exitCode, 0) << nm.err;
  std::set<std::string> exported;
  std::istringstream lines(nm.out);
  for (std::string line; std::getline(lines, line);) {
    // The name is the last column. In a line without a space, npos + 1 wraps to 0 and the whole
    // line is taken.
    const size_t space = line.find_last_of(' ');
    std::string symbol = line.substr(space + 1);
    symbol.erase(symbol.find_last_not_of("\n\r") + 1);
    exported.insert(symbol);
  }
  const std::set<std::string> expected(std::begin(ruv::kEntryPointNames),
                                       std::end(ruv::kEntryPointNames));
  // Comparing whole sets catches an extra export as well as a missing one.
  EXPECT_EQ(exported, expected);
}

#endif

TEST(RuvLibExports, AllThirtyOneEntryPointsResolve) {
  std::string error;
  LibraryHandle module = OpenLibraryFile(LibraryPath(), error);
  ASSERT_NE(module, nullptr) << error;
  for (const char* name : ruv::kEntryPointNames) {
    EXPECT_NE(FindLibrarySymbol(module, name), nullptr) << name;
  }
  CloseLibrary(module);
}

TEST(RuvLibExports, UnusedEntryPointsReturnZero) {
  std::string error;
  LibraryHandle module = OpenLibraryFile(LibraryPath(), error);
  ASSERT_NE(module, nullptr) << error;
  // This handle comes from Api(), not from the module opened above. Opening the same file twice in
  // a process gives the same loaded library, so the handle is known to both.
  Handle h;
  const std::set<std::string> called = {
      "RUV_Create",           "RUV_Delete",        "RUV_Check_Ruv_Device",  "RUV_Get_File_Cnt",
      "RUV_Get_File_List_tt", "RUV_Get_File_Flag", "RUV_Get_PartitionSize", "RUV_Get_File_Info",
      "RUV_PB_Init",          "RUV_PB_Start",      "RUV_Read_Frame"};
  int unused = 0;
  for (const char* name : ruv::kEntryPointNames) {
    if (called.count(name)) continue;
    auto fn = reinterpret_cast<PFN_RUV_Unused>(FindLibrarySymbol(module, name));
    ASSERT_NE(fn, nullptr) << name;
    EXPECT_EQ(fn(h), 0) << name;
    ++unused;
  }
  // 31 entry points less the 11 named above. A misspelt name in that set would let a used entry
  // point through to the loop and make this 21.
  EXPECT_EQ(unused, 20);
  CloseLibrary(module);
}

// ---- Handles ----

TEST(RuvLibHandles, CreateGivesDistinctNonZeroHandlesAndDeleteReleasesThem) {
  const ruv::Handle a = Api().Create();
  const ruv::Handle b = Api().Create();
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(Api().Delete(a), 1);
  EXPECT_EQ(Api().Delete(a), 0);  // already gone
  EXPECT_EQ(Api().Delete(b), 1);
}

TEST(RuvLibHandles, UnknownHandlesAreRefusedWithoutTouchingOutputs) {
  ScopedEnv card("RUVLIB_CARD", (kTestData / "small-card.img").string());
  const ruv::Handle bogus = 0x7fffff00;
  uint8_t drive = 0xAA;
  std::array<uint8_t, ruv::kDeviceInfoBytes> info;
  info.fill(0xCC);
  // A refused handle differs from a missing card: with a valid handle and no card the drive is set
  // to 0, but here the markers must survive.
  EXPECT_EQ(Api().CheckDevice(bogus, &drive, info.data()), 0);
  EXPECT_EQ(drive, 0xAA);
  EXPECT_EQ(info[0], 0xCC);
  EXPECT_EQ(Api().GetFileCnt(bogus, 0), 0);
  // Create never hands out 0 in these tests, and it is refused like any other unknown handle.
  EXPECT_EQ(Api().CheckDevice(0, &drive, info.data()), 0);
  EXPECT_EQ(PlayAll(bogus, 0, 1000).result, ruv::kPlaybackError);
}

}  // namespace
