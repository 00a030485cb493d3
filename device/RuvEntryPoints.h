#pragma once
// The 31 entry points declared through the binding's own function types, for every
// library that plays the device library: the stand-in and the tests' scripted
// libraries. Include it before defining the entry points. A definition whose
// parameters or calling convention differ from what the binding calls then conflicts
// with its declaration here and does not compile. On 32-bit Windows that is the
// difference between RUVAPI (the callee pops the arguments) and a plain function (the
// caller pops them), which no other build would notice and which wrecks the caller's
// stack on every call.
//
// The declarations carry no export attribute: each library exports the names its own
// way (a .def file, a version script, the linker's defaults).

#include <type_traits>

#include "device/RuvApi.h"

// The entry points the program calls, each with its own function type.
#define RUV_CALLED_ENTRY_POINTS(X) \
  X(RUV_Create)                    \
  X(RUV_Delete)                    \
  X(RUV_Check_Ruv_Device)          \
  X(RUV_Get_File_Cnt)              \
  X(RUV_Get_File_List_tt)          \
  X(RUV_Get_File_Flag)             \
  X(RUV_Get_PartitionSize)         \
  X(RUV_Get_File_Info)             \
  X(RUV_PB_Init)                   \
  X(RUV_PB_Start)                  \
  X(RUV_Read_Frame)

// The entry points the program resolves but never calls: PFN_RUV_Unused.
#define RUV_UNUSED_ENTRY_POINTS(X) \
  X(RUV_Open)                      \
  X(RUV_Close)                     \
  X(RUV_Read)                      \
  X(RUV_Write)                     \
  X(RUV_Format)                    \
  X(RUV_Check_Version)             \
  X(RUV_Get_File_Frame_Cnt)        \
  X(RUV_Get_File_Index_Info)       \
  X(RUV_Get_File_List)             \
  X(RUV_Find_Start_Stop)           \
  X(RUV_Get_PB_Pos)                \
  X(RUV_Set_Seek_Pos)              \
  X(RUV_PB_DeInit)                 \
  X(RUV_PB_Stop)                   \
  X(RUV_FAT_PB_Start)              \
  X(RUV_FAT_PB_Stop)               \
  X(RUV_Make_Avi_File)             \
  X(RUV_Make_Play_File)            \
  X(RUV_Stop_Make_Play_File)       \
  X(RUV_Set_Pcfolder)

#define RUV_DECLARE_CALLED_ENTRY_POINT(name) std::remove_pointer_t<PFN_##name> name;
#define RUV_DECLARE_UNUSED_ENTRY_POINT(name) std::remove_pointer_t<PFN_RUV_Unused> name;

extern "C" {
RUV_CALLED_ENTRY_POINTS(RUV_DECLARE_CALLED_ENTRY_POINT)
RUV_UNUSED_ENTRY_POINTS(RUV_DECLARE_UNUSED_ENTRY_POINT)
}

#undef RUV_DECLARE_CALLED_ENTRY_POINT
#undef RUV_DECLARE_UNUSED_ENTRY_POINT

// Every one of the 31 names is declared above, once.
#define RUV_COUNT_ENTRY_POINT(name) +1
static_assert(0 RUV_CALLED_ENTRY_POINTS(RUV_COUNT_ENTRY_POINT)
                      RUV_UNUSED_ENTRY_POINTS(RUV_COUNT_ENTRY_POINT) == ruv::kEntryPointCount,
              "one declaration per exported entry point");
#undef RUV_COUNT_ENTRY_POINT
