#pragma once
// The call contract of the recorder maker's device library (RUVLib).
// Shared by the binding and by the stand-in library that implements it on Linux.

#include <cstddef>
#include <cstdint>

// The maker's library uses the standard Windows calling convention on 32-bit Windows.
#if defined(_WIN32) && !defined(_WIN64)
#define RUVAPI __stdcall
#else
#define RUVAPI
#endif

namespace ruv {

using Handle = uint32_t;  // 0 means "no device handle"

constexpr size_t kNameBytes = 40;              // one name entry of RUV_Get_File_List_tt
constexpr size_t kDeviceInfoBytes = 44;        // second output of RUV_Check_Ruv_Device
constexpr size_t kFileInfoBytes = 388;         // record filled by RUV_Get_File_Info
constexpr size_t kFrameBufferBytes = 1048576;  // caller's buffer for RUV_Read_Frame

// Results of RUV_Read_Frame: 0 delivers a frame, 1/2/3 mean no frame follows.
constexpr int32_t kFrameDelivered = 0;
constexpr int32_t kPlaybackEnd = 1;       // normal end of the recording
constexpr int32_t kPlaybackCardLost = 2;  // card image gone or unreadable
constexpr int32_t kPlaybackError = 3;

// Channels and kinds of a delivered frame. The cameras' channels are also their
// indexes into the file-info record's per-camera arrays.
constexpr uint8_t kChannelFront = 0;
constexpr uint8_t kChannelRear = 1;
constexpr uint8_t kChannelExtraA = 5;  // further channels: no pictures, their audio is taken
constexpr uint8_t kChannelExtraB = 6;
constexpr int kCameraCount = 2;
constexpr uint8_t kKindVideo = 1;
constexpr uint8_t kKindAudio = 2;

// Every exported name, in the binding's field order.
constexpr const char* kEntryPointNames[] = {
    "RUV_Create",
    "RUV_Delete",
    "RUV_Open",
    "RUV_Close",
    "RUV_Read",
    "RUV_Write",
    "RUV_Format",
    "RUV_Check_Ruv_Device",
    "RUV_Check_Version",
    "RUV_Get_File_Frame_Cnt",
    "RUV_Get_File_Index_Info",
    "RUV_Get_File_Info",
    "RUV_Get_File_Cnt",
    "RUV_Get_File_List",
    "RUV_Get_File_List_tt",
    "RUV_Get_File_Flag",
    "RUV_Get_PartitionSize",
    "RUV_Find_Start_Stop",
    "RUV_Get_PB_Pos",
    "RUV_Set_Seek_Pos",
    "RUV_PB_Init",
    "RUV_PB_DeInit",
    "RUV_PB_Start",
    "RUV_PB_Stop",
    "RUV_FAT_PB_Start",
    "RUV_FAT_PB_Stop",
    "RUV_Read_Frame",
    "RUV_Make_Avi_File",
    "RUV_Make_Play_File",
    "RUV_Stop_Make_Play_File",
    "RUV_Set_Pcfolder",
};
constexpr size_t kEntryPointCount = sizeof(kEntryPointNames) / sizeof(kEntryPointNames[0]);
static_assert(kEntryPointCount == 31, "the library exports 31 entry points");

}  // namespace ruv

extern "C" {
// Entry points the program calls.
typedef ruv::Handle(RUVAPI* PFN_RUV_Create)(void);
typedef int32_t(RUVAPI* PFN_RUV_Delete)(ruv::Handle h);
typedef int32_t(RUVAPI* PFN_RUV_Check_Ruv_Device)(ruv::Handle h, uint8_t* driveNumber,
                                                  void* deviceInfo44);
typedef int32_t(RUVAPI* PFN_RUV_Get_File_Cnt)(ruv::Handle h, uint8_t category);
typedef int32_t(RUVAPI* PFN_RUV_Get_File_List_tt)(ruv::Handle h, uint8_t category, int32_t capacity,
                                                  char* names40, uint32_t* unused, uint32_t* sizes,
                                                  int32_t* seconds);
typedef int32_t(RUVAPI* PFN_RUV_Get_File_Flag)(ruv::Handle h, uint8_t* f0, uint8_t* f1, uint8_t* f2,
                                               uint8_t* f3, uint8_t* f4);
typedef int32_t(RUVAPI* PFN_RUV_Get_PartitionSize)(ruv::Handle h, int32_t* p0, int32_t* p1,
                                                   int32_t* p2, int32_t* p3, int32_t* p4);
typedef int32_t(RUVAPI* PFN_RUV_Get_File_Info)(ruv::Handle h, uint8_t category, const char* name,
                                               void* record388);
typedef int32_t(RUVAPI* PFN_RUV_PB_Init)(ruv::Handle h);
typedef int32_t(RUVAPI* PFN_RUV_PB_Start)(ruv::Handle h, uint8_t category, uint8_t mode,
                                          uint32_t startParam);
typedef int32_t(RUVAPI* PFN_RUV_Read_Frame)(ruv::Handle h, uint8_t* channel, uint8_t* kind,
                                            uint8_t* flag, int32_t* size, uint8_t* buffer,
                                            uint32_t* value);
// The twenty entry points the program resolves but never calls.
typedef int32_t(RUVAPI* PFN_RUV_Unused)(ruv::Handle h);
}

#if defined(_WIN32) && !defined(_WIN64)
// On 32-bit Windows the maker's library pops its own arguments: a caller that took the
// entry points for cdecl would unbalance its stack on every call.
#include <type_traits>
static_assert(std::is_same_v<PFN_RUV_Create, ruv::Handle(__stdcall*)(void)>, "RUVAPI is __stdcall");
static_assert(std::is_same_v<PFN_RUV_Read_Frame,
                             int32_t(__stdcall*)(ruv::Handle, uint8_t*, uint8_t*, uint8_t*,
                                                 int32_t*, uint8_t*, uint32_t*)>,
              "RUVAPI is __stdcall");
static_assert(!std::is_same_v<PFN_RUV_Delete, int32_t(__cdecl*)(ruv::Handle)>,
              "entry points are not cdecl");
#endif
