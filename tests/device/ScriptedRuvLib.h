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
}
