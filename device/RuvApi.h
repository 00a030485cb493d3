#pragma once
// The call contract of the recorder maker's device library (RUVLib).
// Shared by the binding and by the stand-in library that implements it on Linux.

#include <cstddef>
#include <cstdint>
#include <type_traits>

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
// The audio the device delivers: 16-bit mono PCM at this rate.
constexpr int32_t kAudioSampleRate = 8000;

// Every entry point of the library, in its export order (the binding's field order), as
// X(name, use, need, argumentBytes):
//  - use: Called (the program calls it, through PFN_<name>) or Unused (resolved, never
//    called: PFN_RUV_Unused);
//  - need: Required (a library without it is not bound) or Optional;
//  - argumentBytes: what its arguments take on the 32-bit stack, which the callee pops
//    (__stdcall) and which decorates its name there ("RUV_Get_File_Info@16"); checked
//    against its function type below.
// The binding's table, the libraries' declarations and the stand-in's .def files are
// all made from this one list (ruvlib/CMakeLists.txt reads it for the .def files).
#define RUV_ENTRY_POINTS(X)                       \
  X(RUV_Create, Called, Required, 0)              \
  X(RUV_Delete, Called, Required, 4)              \
  X(RUV_Open, Unused, Required, 4)                \
  X(RUV_Close, Unused, Required, 4)               \
  X(RUV_Read, Unused, Required, 4)                \
  X(RUV_Write, Unused, Required, 4)               \
  X(RUV_Format, Unused, Optional, 4)              \
  X(RUV_Check_Ruv_Device, Called, Required, 12)   \
  X(RUV_Check_Version, Unused, Optional, 4)       \
  X(RUV_Get_File_Frame_Cnt, Unused, Optional, 4)  \
  X(RUV_Get_File_Index_Info, Unused, Required, 4) \
  X(RUV_Get_File_Info, Called, Required, 16)      \
  X(RUV_Get_File_Cnt, Called, Required, 8)        \
  X(RUV_Get_File_List, Unused, Required, 4)       \
  X(RUV_Get_File_List_tt, Called, Optional, 28)   \
  X(RUV_Get_File_Flag, Called, Required, 24)      \
  X(RUV_Get_PartitionSize, Called, Optional, 24)  \
  X(RUV_Find_Start_Stop, Unused, Required, 4)     \
  X(RUV_Get_PB_Pos, Unused, Required, 4)          \
  X(RUV_Set_Seek_Pos, Unused, Required, 4)        \
  X(RUV_PB_Init, Called, Required, 4)             \
  X(RUV_PB_DeInit, Unused, Required, 4)           \
  X(RUV_PB_Start, Called, Required, 16)           \
  X(RUV_PB_Stop, Unused, Required, 4)             \
  X(RUV_FAT_PB_Start, Unused, Optional, 4)        \
  X(RUV_FAT_PB_Stop, Unused, Optional, 4)         \
  X(RUV_Read_Frame, Called, Required, 28)         \
  X(RUV_Make_Avi_File, Unused, Required, 4)       \
  X(RUV_Make_Play_File, Unused, Required, 4)      \
  X(RUV_Stop_Make_Play_File, Unused, Optional, 4) \
  X(RUV_Set_Pcfolder, Unused, Required, 4)

// Picks by a row's columns: RUV_IF_UNUSED(use, text) is `text` for Unused entry points
// only; RUV_FUNCTION_TYPE(name, use) is the entry point's PFN type.
#define RUV_IF_UNUSED(use, ...) RUV_IF_UNUSED_##use(__VA_ARGS__)
#define RUV_IF_UNUSED_Called(...)
#define RUV_IF_UNUSED_Unused(...) __VA_ARGS__
#define RUV_FUNCTION_TYPE(name, use) RUV_FUNCTION_TYPE_##use(name)
#define RUV_FUNCTION_TYPE_Called(name) PFN_##name
#define RUV_FUNCTION_TYPE_Unused(name) PFN_RUV_Unused
#define RUV_IS_REQUIRED_Required true
#define RUV_IS_REQUIRED_Optional false

// Each entry point's position in the export order.
enum class EntryPoint : size_t {
#define RUV_ENUMERATOR(name, use, need, bytes) name,
  RUV_ENTRY_POINTS(RUV_ENUMERATOR)
#undef RUV_ENUMERATOR
};

constexpr const char* kEntryPointNames[] = {
#define RUV_NAME(name, use, need, bytes) #name,
    RUV_ENTRY_POINTS(RUV_NAME)
#undef RUV_NAME
};
constexpr size_t kEntryPointCount = sizeof(kEntryPointNames) / sizeof(kEntryPointNames[0]);
static_assert(kEntryPointCount == 31, "the library exports 31 entry points");

// Whether a library must export the entry point to be bound, by position.
constexpr bool kEntryPointRequired[] = {
#define RUV_REQUIRED(name, use, need, bytes) RUV_IS_REQUIRED_##need,
    RUV_ENTRY_POINTS(RUV_REQUIRED)
#undef RUV_REQUIRED
};

constexpr size_t IndexOf(EntryPoint entryPoint) { return static_cast<size_t>(entryPoint); }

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

namespace ruv {

// The bytes a function type's arguments take on the 32-bit stack: each argument in
// four-byte slots, a pointer in one.
template <typename Fn>
struct ArgumentBytes;
template <typename Result, typename... Arguments>
struct ArgumentBytes<Result(RUVAPI*)(Arguments...)> {
  static constexpr size_t kValue =
      (size_t{0} + ... +
       (std::is_pointer_v<Arguments> ? size_t{4} : (sizeof(Arguments) + 3) / 4 * 4));
};

#define RUV_CHECK_ARGUMENT_BYTES(name, use, need, bytes)                        \
  static_assert(ArgumentBytes<RUV_FUNCTION_TYPE(name, use)>::kValue == (bytes), \
                #name "'s argument bytes in the table agree with its function type");
RUV_ENTRY_POINTS(RUV_CHECK_ARGUMENT_BYTES)
#undef RUV_CHECK_ARGUMENT_BYTES

}  // namespace ruv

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
