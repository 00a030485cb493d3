// A scripted device library for the tests: every answer is set by the test through the
// Scripted_* functions, every call is counted. Built in variants: OMIT_<entry point>
// leaves that entry point out, SCRIPTED_CREATE_FAILS makes RUV_Create return no handle.
// The answers live in one locked state, as the library is called from several threads.

#include "tests/device/ScriptedRuvLib.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/RuvEntryPoints.h"

// The Scripted_* functions are plain C functions. The entry points are declared through
// the binding's types (device/RuvEntryPoints.h), so each definition says RUVAPI; on
// 32-bit Windows the linker exports them under their plain names (--kill-at).
#define SCRIPTED_EXPORT __attribute__((visibility("default")))

namespace {

// One row of a scripted file list. The name is a fixed field of 40 raw bytes: a name that fills it
// has no NUL at the end, so it has to be copied by width and not handled as a C string.
struct Entry {
  char name[40];
  uint32_t size;
  int32_t seconds;
};

// What one category answers. The two flags are separate from their values because 0 and negative
// numbers are legitimate scripted answers, so no value could stand for "not set". While a flag is
// false, the answer is worked out from the entries.
struct Category {
  std::vector<Entry> entries;
  bool countSet = false;
  int32_t count = 0;
  bool resultSet = false;
  int32_t result = 0;
};

// Everything a test can script plus the counters the calls leave behind. Scripted_Reset assigns a
// default-built Card, so a new field needs an initializer here and is then reset without further
// code.
struct Card {
  uint8_t drive = 0;
  int32_t partitions[5] = {};
  uint8_t flags[5] = {};
  Category categories[5];
  // Keyed by file name alone; the category a caller passes plays no part in the lookup.
  std::map<std::string, std::vector<uint8_t>> infos;
  // Stays -1 until the first RUV_Get_File_Info call after a reset, which tells "never asked" from
  // category 0.
  int32_t lastInfoCategory = -1;
  // Keyed by the literal each entry point passes to Count, so a misspelt literal would leave the
  // real name at 0 while the total still grows.
  std::map<std::string, int32_t> calls;
  int32_t allCalls = 0;
  // RUV_Read_Frame's script and where the playback stands in it.
  std::vector<ScriptedFrame> frames;
  int32_t rounds = 0;
  int32_t endResult = 1;
  int64_t played = 0;  // frames answered since RUV_PB_Start
  // Compared for equality with a read counter that is already at least 1, so neither -1 nor 0 ever
  // matches.
  int32_t pullAfterReads = -1;
  int64_t reads = 0;  // RUV_Read_Frame calls since RUV_PB_Start
};

// Not recursive. Count takes it too, so an entry point calls Count first and locks afterwards;
// calling Count with the lock held would block the thread on itself.
std::mutex g_mutex;  // guards g_card: the library is called from several threads
Card g_card;

// Who is inside RUV_Check_Ruv_Device right now, and what overlapped it. Atomics of
// their own, so that watching for overlaps takes no lock that would itself serialize.
std::atomic<int32_t> g_checksInside{0};
std::atomic<int32_t> g_checkOverlaps{0};     // checks that began while another was inside
std::atomic<int32_t> g_readsDuringCheck{0};  // RUV_Read_Frame calls that began during a check
std::atomic<int32_t> g_checkDwellMicros{0};  // how long each check stays inside

// Adds one call under its entry point's name and one to the total. The lock is released on return,
// so a call's count and its answer are two separate steps that another thread may come between.
void Count(const char* name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_card.calls[name];
  ++g_card.allCalls;
}

}  // namespace

extern "C" {

// Puts the card and the overlap counters back to their defaults. The number of checks now inside
// is left alone: a check still running will subtract itself on leaving, and zeroing it here would
// take it to -1.
SCRIPTED_EXPORT void Scripted_Reset(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_card = Card();
  g_checkOverlaps = 0;
  g_readsDuringCheck = 0;
  g_checkDwellMicros = 0;
}
SCRIPTED_EXPORT void Scripted_SetCheckDeviceDwell(int32_t micros) { g_checkDwellMicros = micros; }
SCRIPTED_EXPORT int32_t Scripted_CheckDeviceOverlaps(void) { return g_checkOverlaps; }
SCRIPTED_EXPORT int32_t Scripted_ReadsDuringCheckDevice(void) { return g_readsDuringCheck; }
SCRIPTED_EXPORT void Scripted_SetDrive(uint8_t drive) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_card.drive = drive;
}
// Reads exactly five values from the pointer, whatever the caller's array holds.
SCRIPTED_EXPORT void Scripted_SetPartitions(const int32_t* five) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::memcpy(g_card.partitions, five, sizeof(g_card.partitions));
}
SCRIPTED_EXPORT void Scripted_SetFlags(const uint8_t* five) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::memcpy(g_card.flags, five, sizeof(g_card.flags));
}
// The setters fold the category into 0 to 4, so 7 lands on category 2. The RUV_ functions do not
// fold: they answer 0 for a category of 5 or more.
SCRIPTED_EXPORT void Scripted_SetCount(uint8_t category, int32_t count) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_card.categories[category % 5].countSet = true;
  g_card.categories[category % 5].count = count;
}
SCRIPTED_EXPORT void Scripted_SetListResult(uint8_t category, int32_t result) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_card.categories[category % 5].resultSet = true;
  g_card.categories[category % 5].result = result;
}
SCRIPTED_EXPORT void Scripted_AddEntry(uint8_t category, const char* name, size_t nameBytes,
                                       uint32_t sizeBytes, int32_t seconds) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Zeroed first, so a short name is padded with NULs: "AB" gives two letters and 38 zero bytes. A
  // name of 45 bytes is cut to its first 40.
  Entry e{};
  std::memcpy(e.name, name, nameBytes < 40 ? nameBytes : 40);
  e.size = sizeBytes;
  e.seconds = seconds;
  g_card.categories[category % 5].entries.push_back(e);
}
SCRIPTED_EXPORT void Scripted_SetFileInfo(const char* name, const void* record) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto* bytes = static_cast<const uint8_t*>(record);
  // Takes a copy of the full record length, so the caller's record may go away afterwards but must
  // be at least that long. A second call for the same name replaces the first.
  g_card.infos[name] = std::vector<uint8_t>(bytes, bytes + ruv::kFileInfoBytes);
}
SCRIPTED_EXPORT int32_t Scripted_CallCount(const char* entryPoint) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (std::strcmp(entryPoint, "*") == 0) return g_card.allCalls;
  // Looked up with find, as indexing the map would insert a zero entry for each name asked about.
  auto it = g_card.calls.find(entryPoint);
  return it == g_card.calls.end() ? 0 : it->second;
}
SCRIPTED_EXPORT int32_t Scripted_LastInfoCategory(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_card.lastInfoCategory;
}
SCRIPTED_EXPORT void Scripted_SetFrames(const ScriptedFrame* frames, int32_t count, int32_t rounds,
                                        int32_t endResult) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // A negative count gives an empty script. The playback position is not touched here; only
  // RUV_PB_Start or a reset takes it back to the first frame.
  g_card.frames.assign(frames, frames + (count > 0 ? count : 0));
  g_card.rounds = rounds;
  g_card.endResult = endResult;
}
SCRIPTED_EXPORT void Scripted_PullCardAfterReads(int32_t reads) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_card.pullAfterReads = reads;
}

#ifndef OMIT_RUV_Create
SCRIPTED_EXPORT ruv::Handle RUVAPI RUV_Create(void) {
  Count("RUV_Create");
#ifdef SCRIPTED_CREATE_FAILS
  return 0;
#else
  // The same non-zero value on every call. No entry point looks at the handle it is given, so all
  // handles share the one card.
  return 0x5EED;
#endif
}
#endif

#ifndef OMIT_RUV_Delete
SCRIPTED_EXPORT int32_t RUVAPI RUV_Delete(ruv::Handle) {
  Count("RUV_Delete");
  return 1;
}
#endif

#ifndef OMIT_RUV_Open
SCRIPTED_EXPORT int32_t RUVAPI RUV_Open(ruv::Handle) {
  Count("RUV_Open");
  return 0;
}
#endif

#ifndef OMIT_RUV_Close
SCRIPTED_EXPORT int32_t RUVAPI RUV_Close(ruv::Handle) {
  Count("RUV_Close");
  return 0;
}
#endif

#ifndef OMIT_RUV_Read
SCRIPTED_EXPORT int32_t RUVAPI RUV_Read(ruv::Handle) {
  Count("RUV_Read");
  return 0;
}
#endif

#ifndef OMIT_RUV_Write
SCRIPTED_EXPORT int32_t RUVAPI RUV_Write(ruv::Handle) {
  Count("RUV_Write");
  return 0;
}
#endif

#ifndef OMIT_RUV_Format
SCRIPTED_EXPORT int32_t RUVAPI RUV_Format(ruv::Handle) {
  Count("RUV_Format");
  return 0;
}
#endif

#ifndef OMIT_RUV_Check_Ruv_Device
SCRIPTED_EXPORT int32_t RUVAPI RUV_Check_Ruv_Device(ruv::Handle, uint8_t* drive, void*) {
  Count("RUV_Check_Ruv_Device");
  // fetch_add returns the number inside before this call: the first check sees 0 and counts
  // nothing, a second one arriving meanwhile sees 1 and counts one overlap.
  if (g_checksInside.fetch_add(1) > 0) ++g_checkOverlaps;
  // Staying inside a while gives an overlapping call the time to show itself.
  if (const int32_t dwell = g_checkDwellMicros; dwell > 0)
    std::this_thread::sleep_for(std::chrono::microseconds(dwell));
  {
    // Locked only after the dwell. Sleeping with the lock held would stop other threads in Count,
    // before they could be seen as overlapping.
    std::lock_guard<std::mutex> lock(g_mutex);
    *drive = g_card.drive;
  }
  g_checksInside.fetch_sub(1);
  return 1;
}
#endif

#ifndef OMIT_RUV_Check_Version
SCRIPTED_EXPORT int32_t RUVAPI RUV_Check_Version(ruv::Handle) {
  Count("RUV_Check_Version");
  return 0;
}
#endif

#ifndef OMIT_RUV_Get_File_Frame_Cnt
SCRIPTED_EXPORT int32_t RUVAPI RUV_Get_File_Frame_Cnt(ruv::Handle) {
  Count("RUV_Get_File_Frame_Cnt");
  return 0;
}
#endif

#ifndef OMIT_RUV_Get_File_Index_Info
SCRIPTED_EXPORT int32_t RUVAPI RUV_Get_File_Index_Info(ruv::Handle) {
  Count("RUV_Get_File_Index_Info");
  return 0;
}
#endif

#ifndef OMIT_RUV_Get_File_Info
SCRIPTED_EXPORT int32_t RUVAPI RUV_Get_File_Info(ruv::Handle, uint8_t category, const char* name,
                                                 void* record) {
  Count("RUV_Get_File_Info");
  std::lock_guard<std::mutex> lock(g_mutex);
  // Recorded before the lookup, so a request for an unknown name also leaves its category. Such a
  // request returns 0 and does not write to the record.
  g_card.lastInfoCategory = category;
  auto it = g_card.infos.find(name);
  if (it == g_card.infos.end()) return 0;
  std::memcpy(record, it->second.data(), it->second.size());
  return 1;
}
#endif

#ifndef OMIT_RUV_Get_File_Cnt
SCRIPTED_EXPORT int32_t RUVAPI RUV_Get_File_Cnt(ruv::Handle, uint8_t category) {
  Count("RUV_Get_File_Cnt");
  std::lock_guard<std::mutex> lock(g_mutex);
  if (category >= 5) return 0;
  const Category& c = g_card.categories[category];
  // A scripted count wins even when it disagrees with the entries: with three entries and a count
  // of -1 the answer is -1.
  return c.countSet ? c.count : static_cast<int32_t>(c.entries.size());
}
#endif

#ifndef OMIT_RUV_Get_File_List
SCRIPTED_EXPORT int32_t RUVAPI RUV_Get_File_List(ruv::Handle) {
  Count("RUV_Get_File_List");
  return 0;
}
#endif

#ifndef OMIT_RUV_Get_File_List_tt
SCRIPTED_EXPORT int32_t RUVAPI RUV_Get_File_List_tt(ruv::Handle, uint8_t category, int32_t capacity,
                                                    char* names, uint32_t* first, uint32_t* sizes,
                                                    int32_t* seconds) {
  Count("RUV_Get_File_List_tt");
  std::lock_guard<std::mutex> lock(g_mutex);
  if (category >= 5) return 0;
  const Category& c = g_card.categories[category];
  // A library that honours the capacity it is given, whatever result it reports.
  int32_t written = 0;
  for (const Entry& e : c.entries) {
    // With three entries and a capacity of 2, two rows are written and 2 is returned; with a
    // scripted result of 7, still two rows but 7 is returned. A capacity of 0 or less writes
    // nothing.
    if (written >= capacity) break;
    // Names lie back to back in 40-byte slots, so the caller's buffer needs 40 bytes for each unit
    // of capacity.
    std::memcpy(names + 40 * written, e.name, 40);
    first[written] = 0xF1F1F1F1u;
    sizes[written] = e.size;
    seconds[written] = e.seconds;
    ++written;
  }
  return c.resultSet ? c.result : written;
}
#endif

#ifndef OMIT_RUV_Get_File_Flag
SCRIPTED_EXPORT int32_t RUVAPI RUV_Get_File_Flag(ruv::Handle, uint8_t* f0, uint8_t* f1, uint8_t* f2,
                                                 uint8_t* f3, uint8_t* f4) {
  Count("RUV_Get_File_Flag");
  std::lock_guard<std::mutex> lock(g_mutex);
  uint8_t* out[] = {f0, f1, f2, f3, f4};
  // All five pointers are written without a check, so each must be valid.
  for (int i = 0; i < 5; ++i) *out[i] = g_card.flags[i];
  return 1;
}
#endif

#ifndef OMIT_RUV_Get_PartitionSize
SCRIPTED_EXPORT int32_t RUVAPI RUV_Get_PartitionSize(ruv::Handle, int32_t* p0, int32_t* p1,
                                                     int32_t* p2, int32_t* p3, int32_t* p4) {
  Count("RUV_Get_PartitionSize");
  std::lock_guard<std::mutex> lock(g_mutex);
  int32_t* out[] = {p0, p1, p2, p3, p4};
  for (int i = 0; i < 5; ++i) *out[i] = g_card.partitions[i];
  return 1;
}
#endif

#ifndef OMIT_RUV_Find_Start_Stop
SCRIPTED_EXPORT int32_t RUVAPI RUV_Find_Start_Stop(ruv::Handle) {
  Count("RUV_Find_Start_Stop");
  return 0;
}
#endif

#ifndef OMIT_RUV_Get_PB_Pos
SCRIPTED_EXPORT int32_t RUVAPI RUV_Get_PB_Pos(ruv::Handle) {
  Count("RUV_Get_PB_Pos");
  return 0;
}
#endif

#ifndef OMIT_RUV_Set_Seek_Pos
SCRIPTED_EXPORT int32_t RUVAPI RUV_Set_Seek_Pos(ruv::Handle) {
  Count("RUV_Set_Seek_Pos");
  return 0;
}
#endif

#ifndef OMIT_RUV_PB_Init
SCRIPTED_EXPORT int32_t RUVAPI RUV_PB_Init(ruv::Handle) {
  Count("RUV_PB_Init");
  // Changes nothing but the count. The order of initialising, starting and reading is not enforced
  // here.
  return 1;
}
#endif

#ifndef OMIT_RUV_PB_DeInit
SCRIPTED_EXPORT int32_t RUVAPI RUV_PB_DeInit(ruv::Handle) {
  Count("RUV_PB_DeInit");
  return 0;
}
#endif

#ifndef OMIT_RUV_PB_Start
SCRIPTED_EXPORT int32_t RUVAPI RUV_PB_Start(ruv::Handle, uint8_t, uint8_t, uint32_t) {
  Count("RUV_PB_Start");
  std::lock_guard<std::mutex> lock(g_mutex);
  // Both positions restart while the script stays, so the same frames play again. A drive number
  // already set to 0 by a pull is not restored.
  g_card.played = 0;
  g_card.reads = 0;
  return 1;
}
#endif

#ifndef OMIT_RUV_PB_Stop
SCRIPTED_EXPORT int32_t RUVAPI RUV_PB_Stop(ruv::Handle) {
  Count("RUV_PB_Stop");
  return 0;
}
#endif

#ifndef OMIT_RUV_FAT_PB_Start
SCRIPTED_EXPORT int32_t RUVAPI RUV_FAT_PB_Start(ruv::Handle) {
  Count("RUV_FAT_PB_Start");
  return 0;
}
#endif

#ifndef OMIT_RUV_FAT_PB_Stop
SCRIPTED_EXPORT int32_t RUVAPI RUV_FAT_PB_Stop(ruv::Handle) {
  Count("RUV_FAT_PB_Stop");
  return 0;
}
#endif

#ifndef OMIT_RUV_Read_Frame
SCRIPTED_EXPORT int32_t RUVAPI RUV_Read_Frame(ruv::Handle, uint8_t* channel, uint8_t* kind,
                                              uint8_t* flag, int32_t* size, uint8_t* buffer,
                                              uint32_t* value) {
  Count("RUV_Read_Frame");
  // Tested before the lock is taken, so a wait for the lock cannot hide a check that was under way
  // when the read began.
  if (g_checksInside > 0) ++g_readsDuringCheck;
  std::lock_guard<std::mutex> lock(g_mutex);
  Card& c = g_card;
  // Every read counts, including those without a script or past its end. With a limit of 3 the
  // third read clears the drive number and is still answered as scripted. Being an equality, it
  // fires once per start, so a drive set later stays.
  if (++c.reads == c.pullAfterReads) c.drive = 0;
  const int64_t count = static_cast<int64_t>(c.frames.size());
  // Also keeps the remainder below from dividing by zero.
  if (count == 0) return 1;
  // Two frames for 3 rounds answer six calls, with played going from 0 to 5; the seventh gets the
  // end result. Rounds of 0 end at once, and a negative number skips the test and loops for ever.
  if (c.rounds >= 0 && c.played >= count * c.rounds) return c.endResult;
  const ScriptedFrame& f = c.frames[static_cast<size_t>(c.played % count)];
  // Advances for untouched frames too, so they take up a place in the script like any other.
  ++c.played;
  if (!f.untouched) {
    *channel = f.channel;
    *kind = f.kind;
    *flag = f.flag;
    *size = f.size;
    *value = f.value;
    // At most 16 bytes reach the buffer, however large the reported size is. The two are scripted
    // separately, so a test can announce a size that differs from what was written.
    std::memcpy(buffer, f.payload, f.payloadBytes < 16 ? f.payloadBytes : 16);
  }
  return f.result;
}
#endif

#ifndef OMIT_RUV_Make_Avi_File
SCRIPTED_EXPORT int32_t RUVAPI RUV_Make_Avi_File(ruv::Handle) {
  Count("RUV_Make_Avi_File");
  return 0;
}
#endif

#ifndef OMIT_RUV_Make_Play_File
SCRIPTED_EXPORT int32_t RUVAPI RUV_Make_Play_File(ruv::Handle) {
  Count("RUV_Make_Play_File");
  return 0;
}
#endif

#ifndef OMIT_RUV_Stop_Make_Play_File
SCRIPTED_EXPORT int32_t RUVAPI RUV_Stop_Make_Play_File(ruv::Handle) {
  Count("RUV_Stop_Make_Play_File");
  return 0;
}
#endif

#ifndef OMIT_RUV_Set_Pcfolder
SCRIPTED_EXPORT int32_t RUVAPI RUV_Set_Pcfolder(ruv::Handle) {
  Count("RUV_Set_Pcfolder");
  return 0;
}
#endif

}  // extern "C"
