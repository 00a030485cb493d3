#pragma once
// The control surface of the scripted device library used by the tests: a stand-in
// whose answers a test sets, which counts every call, and which is built in variants
// that leave out one entry point each.

#include <cstddef>
#include <cstdint>

extern "C" {
typedef void (*PFN_Scripted_Reset)(void);
typedef void (*PFN_Scripted_SetDrive)(uint8_t drive);
typedef void (*PFN_Scripted_SetPartitions)(const int32_t* five);
typedef void (*PFN_Scripted_SetFlags)(const uint8_t* five);
// A count that differs from the number of entries added (negative, too large, ...).
typedef void (*PFN_Scripted_SetCount)(uint8_t category, int32_t count);
// The result RUV_Get_File_List_tt reports for a category, whatever it wrote.
typedef void (*PFN_Scripted_SetListResult)(uint8_t category, int32_t result);
// One list entry; `name` is `nameBytes` raw bytes (NUL only when shorter than 40).
typedef void (*PFN_Scripted_AddEntry)(uint8_t category, const char* name, size_t nameBytes,
                                      uint32_t sizeBytes, int32_t seconds);
// The record RUV_Get_File_Info copies for `name` (any category).
typedef void (*PFN_Scripted_SetFileInfo)(const char* name, const void* record388);
// Calls made so far to one entry point, by its name; "*" counts all of them.
typedef int32_t (*PFN_Scripted_CallCount)(const char* entryPoint);
// The category argument of the last RUV_Get_File_Info call.
typedef int32_t (*PFN_Scripted_LastInfoCategory)(void);

// One answer of RUV_Read_Frame: its result and, unless `untouched`, its outputs; the
// first `payloadBytes` (at most 16) of `payload` go to the start of the caller's buffer.
struct ScriptedFrame {
  int32_t result;
  uint8_t channel;
  uint8_t kind;
  uint8_t flag;
  int32_t size;
  uint32_t value;
  uint8_t payload[16];
  uint32_t payloadBytes;
  int32_t untouched;  // non-zero: no output is written
};
// The answers of RUV_Read_Frame after each RUV_PB_Start: `frames` played `rounds` times
// (-1: for ever), then `endResult` on every call. Without a script every call returns 1.
typedef void (*PFN_Scripted_SetFrames)(const ScriptedFrame* frames, int32_t count, int32_t rounds,
                                       int32_t endResult);
// Each RUV_Check_Ruv_Device call stays inside the library this long (0: returns at once).
typedef void (*PFN_Scripted_SetCheckDeviceDwell)(int32_t micros);
// RUV_Check_Ruv_Device calls that began while another one was still inside, and
// RUV_Read_Frame calls that began while one was inside, since the last reset.
typedef int32_t (*PFN_Scripted_CheckDeviceOverlaps)(void);
typedef int32_t (*PFN_Scripted_ReadsDuringCheckDevice)(void);
// The card's drive number becomes 0 once RUV_Read_Frame has been called `reads` times
// (counted from the last RUV_PB_Start); -1 never.
typedef void (*PFN_Scripted_PullCardAfterReads)(int32_t reads);
}
