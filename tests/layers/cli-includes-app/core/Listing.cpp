// The shared core may use the device binding.
#include "device/RuvBinding.h"
