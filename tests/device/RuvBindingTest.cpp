// The binding to the device library: where it is found, which libraries it accepts,
// and that nothing reaches the library while nothing is bound.

#include "device/RuvBinding.h"

#include <dlfcn.h>

#include <functional>

#include <gtest/gtest.h>

#include <string>

#include "platform/DynamicLibrary.h"
#include "platform/ProgramFolder.h"
#include "tests/device/ScriptedLibrary.h"
#include "tests/support/FrameReader.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::FrameReader;
using testsupport::ProcessOptions;
using testsupport::ProcessResult;
using testsupport::RunProcess;
using testsupport::ScriptedLibrary;
using testsupport::ScriptedLibraryFolder;
using testsupport::TempDir;

namespace {

// The default variant is the complete scripted library. The other variant names pick builds in
// folders of their own, so IsLoaded can tell them apart by path.
fs::path ScriptedLibraryFile(const std::string& variant = "scripted") {
  return ScriptedLibraryFolder(variant) / "libRUVLib.so";
}

bool IsLoaded(const fs::path& library) {
  // RTLD_NOLOAD makes dlopen return a handle only if the library is already in the process, so
  // asking never loads it. A successful answer still adds a reference, which the dlclose below
  // gives back; without that, the check itself would keep the library loaded.
  void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (module == nullptr) return false;
  dlclose(module);
  return true;
}

// Runs the binding probe from `cwd` with exactly `env` (no inherited library path).
ProcessResult RunProbe(const fs::path& probe, const fs::path& cwd, std::vector<std::string> env,
                       const std::string& folder = "") {
  ProcessOptions options;
  options.environment = std::move(env);
  options.cleanEnvironment = true;
  options.workingDirectory = cwd;
  std::vector<std::string> argv{probe.string()};
  // With no folder given the probe gets no argument and passes an empty string to Load, so the
  // search runs without a caller's folder.
  if (!folder.empty()) argv.push_back(folder);
  return RunProcess(argv, options);
}

// Copies the probe (and, when asked, a library) into a folder and runs it from `cwd`.
struct ProbeRun {
  TempDir programDir;
  fs::path probe;
  // The probe gets a folder of its own that holds no library at first. A test that wants one
  // beside the program copies it in before calling Run.
  ProbeRun() {
    probe = programDir / "binding_probe";
    fs::copy_file(KOLVEX_BINDING_PROBE, probe);
  }
  ProcessResult Run(const fs::path& cwd, std::vector<std::string> env,
                    const std::string& folder = "") {
    return RunProbe(probe, cwd, std::move(env), folder);
  }
};

}  // namespace

// ---- Finding the library ----

TEST(DeviceLibrarySearch, FoundInTheGivenFolder) {
  CRuvLib lib;
  ASSERT_EQ(lib.Load(ScriptedLibraryFolder("scripted")), 1) << lib.LastError();
  EXPECT_TRUE(lib.IsBound());
  EXPECT_TRUE(IsLoaded(ScriptedLibraryFile()));
}

TEST(DeviceLibrarySearch, FoundInTheProgramFolder) {
  ProbeRun run;
  fs::copy_file(ScriptedLibraryFile(), run.programDir / "libRUVLib.so");
  // The working directory is a third, empty folder and the environment has no library path, so
  // only the program's own folder can supply the library.
  TempDir elsewhere;
  const ProcessResult r = run.Run(elsewhere.Path(), {});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "1 " + (run.programDir / "libRUVLib.so").string() + "\n") << r.err;
}

TEST(DeviceLibrarySearch, GivenFolderComesBeforeTheProgramFolder) {
  ProbeRun run;
  fs::copy_file(ScriptedLibraryFile(), run.programDir / "libRUVLib.so");
  TempDir given;
  fs::copy_file(ScriptedLibraryFile(), given / "libRUVLib.so");
  const ProcessResult r = run.Run(run.programDir.Path(), {}, given.Path().string());
  // The two copies are the same file, so only the printed path shows which one was bound. The
  // probe prints every loaded libRUVLib.so, so loading the other copy as well would add a second
  // path and fail the comparison.
  EXPECT_EQ(r.out, "1 " + (given / "libRUVLib.so").string() + "\n") << r.err;
}

TEST(DeviceLibrarySearch, FoundThroughTheSystemSearchOnly) {
  ProbeRun run;  // no library beside the program
  TempDir elsewhere;
  const std::string folder = ScriptedLibraryFolder("scripted").string();
  // The loader reads LD_LIBRARY_PATH when a process starts, so the search has to be tested in a
  // child process; setting it in the running test would change nothing.
  const ProcessResult r = run.Run(elsewhere.Path(), {"LD_LIBRARY_PATH=" + folder});
  EXPECT_EQ(r.out, "1 " + folder + "/libRUVLib.so\n") << r.err;
}

TEST(DeviceLibrarySearch, NeverFromTheWorkingDirectory) {
  ProbeRun run;
  TempDir cwd;
  fs::copy_file(ScriptedLibraryFile(), cwd / "libRUVLib.so");
  const ProcessResult r = run.Run(cwd.Path(), {});
  // A bare 0 with no path after it shows both that Load failed and that no library stayed loaded.
  // The probe exits with 0 either way, so its output has to be compared, not its exit code.
  EXPECT_EQ(r.out, "0\n");
  // The loader's own words say why, for the diagnostic.
  EXPECT_NE(r.err.find("libRUVLib.so"), std::string::npos) << r.err;
}

// A .dll ending is swapped for .so and "lib" is put in front, so X.dll becomes libX.so. A name
// without that ending, or with nothing before it, comes back unchanged.
TEST(DeviceLibrarySearch, LibraryFileNameOnLinux) {
  const struct {
    const char* given;
    const char* expected;
  } cases[] = {
      {"RUVLib.dll", "libRUVLib.so"},
      {"X.dll", "libX.so"},
      {"libfoo.so", "libfoo.so"},
      {".dll", ".dll"},
  };
  for (const auto& c : cases) EXPECT_EQ(NativeLibraryFileName(c.given), c.expected) << c.given;
}

// ---- Which libraries bind ----

TEST(DeviceLibraryBinding, OptionalEntryPointMayBeMissing) {
  for (const char* variant : {"no-list-tt", "no-partition-size", "no-stop-make-play-file"}) {
    SCOPED_TRACE(variant);
    ScriptedLibrary scripted(variant);
    // One entry in category 0 makes the count below 1, which differs from the 0 an unbound call
    // gives.
    scripted.AddEntry(0, "E1", 1, 1);
    CRuvLib lib;
    ASSERT_EQ(lib.Load(scripted.Folder()), 1) << lib.LastError();
    EXPECT_EQ(lib.GetFileCnt(0), 1);  // the rest still forwards
  }
  ScriptedLibrary scripted("no-list-tt");
  scripted.AddEntry(0, "E1", 1, 1);
  CRuvLib lib;
  ASSERT_EQ(lib.Load(scripted.Folder()), 1);
  char names[ruv::kNameBytes] = {};
  uint32_t first = 0, size = 0;
  int32_t seconds = 0;
  EXPECT_EQ(lib.GetFileListTt(0, 1, names, &first, &size, &seconds), 0);
  // The buffer starts zeroed, so a first byte of 0 shows that no name was written there by the
  // refused call.
  EXPECT_EQ(names[0], 0);
}

TEST(DeviceLibraryBinding, MissingRequiredEntryPointUnloads) {
  const struct {
    const char* variant;
    const char* missing;
  } cases[] = {
      {"no-delete", "RUV_Delete"},
      {"no-set-pcfolder", "RUV_Set_Pcfolder"},
      {"no-read-frame", "RUV_Read_Frame"},
      {"no-make-play-file", "RUV_Make_Play_File"},
      {"no-check-device", "RUV_Check_Ruv_Device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    CRuvLib lib;
    // Only the folder is used here, not a ScriptedLibrary object: that object keeps the library
    // loaded itself, and the IsLoaded check below could then never turn false.
    EXPECT_EQ(lib.Load(ScriptedLibraryFolder(c.variant)), 0);
    EXPECT_FALSE(lib.IsBound());
    EXPECT_NE(lib.LastError().find(c.missing), std::string::npos) << lib.LastError();
    EXPECT_FALSE(IsLoaded(ScriptedLibraryFile(c.variant)));
  }
}

TEST(DeviceLibraryBinding, CreateWithoutHandleUnloads) {
  CRuvLib lib;
  EXPECT_EQ(lib.Load(ScriptedLibraryFolder("create-fails")), 0);
  EXPECT_FALSE(lib.IsBound());
  EXPECT_NE(lib.LastError().find("RUV_Create"), std::string::npos) << lib.LastError();
  EXPECT_FALSE(IsLoaded(ScriptedLibraryFile("create-fails")));
  EXPECT_EQ(lib.GetFileCnt(0), 0);
}

TEST(DeviceLibraryBinding, SecondLoadWhileBoundKeepsTheHandle) {
  ScriptedLibrary scripted;
  scripted.SetDrive(4);
  CRuvLib lib;
  ASSERT_EQ(lib.Load(scripted.Folder()), 1);
  // A result of 0 does not mean unbound here: the second Load is refused and the first handle goes
  // on working, as the drive number read below shows.
  EXPECT_EQ(lib.Load(scripted.Folder()), 0);
  EXPECT_EQ(scripted.Calls("RUV_Create"), 1);
  EXPECT_EQ(scripted.Calls("RUV_Delete"), 0);
  uint8_t drive = 0;
  uint8_t info[ruv::kDeviceInfoBytes];
  EXPECT_EQ(lib.CheckDevice(&drive, info), 1);
  EXPECT_EQ(drive, 4);
}

TEST(DeviceLibraryBinding, UnloadDeletesTheHandleOnce) {
  ScriptedLibrary scripted;
  {
    CRuvLib lib;
    ASSERT_EQ(lib.Load(scripted.Folder()), 1);
    lib.Unload();
    EXPECT_FALSE(lib.IsBound());
    lib.Unload();  // unbound: nothing
  }                // the destructor unloads again: nothing
  // The count can still be read after the binding is gone because scripted outlives the inner
  // scope and holds the library and its counters.
  EXPECT_EQ(scripted.Calls("RUV_Delete"), 1);
}

TEST(DeviceLibraryBinding, BindsAgainAfterUnload) {
  ScriptedLibrary scripted;
  CRuvLib lib;
  ASSERT_EQ(lib.Load(scripted.Folder()), 1);
  lib.Unload();
  ASSERT_EQ(lib.Load(scripted.Folder()), 1);
  EXPECT_EQ(scripted.Calls("RUV_Create"), 2);
}

// ---- Forwarding while unbound ----

// Every forwarding operation, as a call whose result is 0 when refused.
const std::pair<const char*, std::function<int(CRuvLib&)>> kForwardingCalls[] = {
    {"CheckDevice",
     [](CRuvLib& l) {
       uint8_t d = 0;
       uint8_t info[ruv::kDeviceInfoBytes];
       return l.CheckDevice(&d, info);
     }},
    {"GetFileInfo",
     [](CRuvLib& l) {
       FileInfoRecord r;
       return l.GetFileInfo(0, "E1", &r);
     }},
    {"GetFileCnt", [](CRuvLib& l) { return l.GetFileCnt(0); }},
    {"GetFileListTt",
     [](CRuvLib& l) {
       char n[ruv::kNameBytes];
       uint32_t a = 0, b = 0;
       int32_t s = 0;
       return l.GetFileListTt(0, 1, n, &a, &b, &s);
     }},
    {"GetFileFlag",
     [](CRuvLib& l) {
       uint8_t f[5];
       return l.GetFileFlag(&f[0], &f[1], &f[2], &f[3], &f[4]);
     }},
    {"GetPartitionSize",
     [](CRuvLib& l) {
       int32_t p[5];
       return l.GetPartitionSize(&p[0], &p[1], &p[2], &p[3], &p[4]);
     }},
    {"PBInit",
     [](CRuvLib& l) {
       // This operation gives no result to pass on, so the 0 is fixed and proves nothing. For it
       // and PBStart only the library's call counters show whether a call got through.
       l.PBInit();
       return 0;
     }},
    {"PBStart",
     [](CRuvLib& l) {
       l.PBStart(0, 0, 1000);
       return 0;
     }},
    {"ReadFrame",
     [](CRuvLib& l) {
       FrameReader reader(16);
       // Read supplies the output arguments, and the generic lambda hands them on to ReadFrame in
       // the same order.
       return reader.Read([&](auto... outputs) { return l.ReadFrame(outputs...); });
     }},
};

TEST(DeviceLibraryForwarding, CallsNothingBeforeLoadAndAfterUnload) {
  ScriptedLibrary scripted;  // keeps the library and its counters loaded throughout
  scripted.SetDrive(2);
  scripted.AddEntry(0, "E1", 1, 1);
  CRuvLib never;
  CRuvLib unloaded;
  ASSERT_EQ(unloaded.Load(scripted.Folder()), 1);
  unloaded.Unload();
  // Taken after the Load and Unload above, so their own create and delete calls are already
  // counted and any later rise comes from a forwarded call.
  const int callsBefore = scripted.Calls();
  for (CRuvLib* lib : {&never, &unloaded}) {
    for (const auto& [name, call] : kForwardingCalls) {
      SCOPED_TRACE(name);
      EXPECT_EQ(call(*lib), 0);
    }
  }
  EXPECT_EQ(scripted.Calls(), callsBefore);
}

TEST(DeviceLibraryForwarding, ReachesTheLibraryWhileBound) {
  ScriptedLibrary scripted;
  CRuvLib lib;
  ASSERT_EQ(lib.Load(scripted.Folder()), 1);
  // Must list the entry points in the order of kForwardingCalls, one for each: the loop pairs them
  // by position, and an operation added only there would read past the end of this array.
  const char* entryPoints[] = {"RUV_Check_Ruv_Device", "RUV_Get_File_Info", "RUV_Get_File_Cnt",
                               "RUV_Get_File_List_tt", "RUV_Get_File_Flag", "RUV_Get_PartitionSize",
                               "RUV_PB_Init",          "RUV_PB_Start",      "RUV_Read_Frame"};
  size_t i = 0;
  for (const auto& [name, call] : kForwardingCalls) {
    SCOPED_TRACE(name);
    call(lib);
    // Exactly 1 also rules out that Load, or another operation earlier in the table, had called
    // the same entry point.
    EXPECT_EQ(scripted.Calls(entryPoints[i++]), 1);
  }
}

// ---- The program's folder ----

TEST(ModuleFolder, ProgramAndLibraryFolders) {
  fs::path folder;
  ASSERT_TRUE(GetModuleFolder(nullptr, folder));
  // /proc/self/exe is a link to the running program; canonical resolves it, so the expected folder
  // contains no links.
  EXPECT_EQ(folder, fs::canonical("/proc/self/exe").parent_path());

  void* module = dlopen(ScriptedLibraryFile().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr);
  // The folder is asked for while the handle is still open, since dlclose ends its validity.
  ASSERT_TRUE(GetModuleFolder(module, folder));
  EXPECT_EQ(folder, ScriptedLibraryFolder("scripted"));
  dlclose(module);
}

TEST(ModuleFolder, ProgramInAFolderWithJapaneseName) {
  TempDir base;
  const fs::path dir = base / "\xE3\x81\x82";  // UTF-8 "あ"
  fs::create_directory(dir);
  fs::copy_file(KOLVEX_BINDING_PROBE, dir / "binding_probe");
  fs::copy_file(ScriptedLibraryFile(), dir / "libRUVLib.so");
  // Running from the parent folder leaves the program's folder as the only place with the library,
  // so the three-byte name has to survive the search unchanged.
  const ProcessResult r = RunProbe(dir / "binding_probe", base.Path(), {});
  EXPECT_EQ(r.out, "1 " + (dir / "libRUVLib.so").string() + "\n") << r.err;
}
