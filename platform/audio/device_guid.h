// DirectSound names devices by GUID: each device's GUID is made from its name, so that it is the
// same in every process and after every restart while the device keeps its name.
#pragma once

#include <string>

#include "com/guid.h"

namespace vs::audio {

GUID DeviceGuid(const std::string& name);

}  // namespace vs::audio
