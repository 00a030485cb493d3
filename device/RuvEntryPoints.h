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

// Each entry point with its own function type (PFN_RUV_Unused for the ones never called).
#define RUV_DECLARE_ENTRY_POINT(name, use, need, bytes) \
  std::remove_pointer_t<RUV_FUNCTION_TYPE(name, use)> name;

extern "C" {
RUV_ENTRY_POINTS(RUV_DECLARE_ENTRY_POINT)
}

#undef RUV_DECLARE_ENTRY_POINT
