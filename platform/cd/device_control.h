// The shared device handle "\\.\X:" of a CD letter and the CD-ROM device controls on it, each served
// as MMC commands through the device's SG_IO entry (a real drive or a simulated one).
#pragma once

#include <memory>

#include "cd/device.h"
#include "kernel/device_control.h"
#include "kernel/types.h"

namespace vs::cd {

// A handle on the device of `letter`; INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when none.
HANDLE OpenSharedDevice(char letter);

// READ TOC format 0 in MSF into `toc`: false when the device does not answer. The entry count is
// bounded by what came back.
bool ReadTocMsf(Device& device, CDROM_TOC& toc, int& entries);

// TEST UNIT READY: true when a medium is present and ready.
bool MediumReady(Device& device);

}  // namespace vs::cd
