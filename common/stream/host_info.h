// The description of the host application that the functions object hands to every module. It
// holds no pointers and keeps its byte layout between components.
#pragma once

#include <cstddef>

#include "kernel/types.h"

struct HostInfo {
  DWORD size;        // bytes of the block; the editor passes 788
  DWORD hostKind;    // the editor passes 400
  DWORD hostNumber;  // not read
  char productName[256];
  DWORD productVersion;  // times 100
  DWORD flags;           // capabilities, below
  char productName2[256];
  char versionText[256];
};
static_assert(sizeof(HostInfo) == 788);
static_assert(offsetof(HostInfo, productVersion) == 268 && offsetof(HostInfo, flags) == 272 &&
              offsetof(HostInfo, productName2) == 276 && offsetof(HostInfo, versionText) == 532);

// Capability flags. Readers test the first three, writers' settings the other three.
#define VLS_HOST_READ_DEEP 0x001u      // more than 16 bits
#define VLS_HOST_READ_FAST 0x010u      // more than 48000 Hz
#define VLS_HOST_READ_CHANNELS 0x100u  // more than two channels
#define VLS_HOST_WRITE_DEEP 0x002u
#define VLS_HOST_WRITE_FAST 0x020u
#define VLS_HOST_WRITE_CHANNELS 0x200u
