// Used by the DSS reader module (modules/rd_dss).
// DSSCORE.DLL, the layer's DSS decoder library, installed under that name in the system folder: one
// decoding run at a time (its callers serialise on a named mutex), over libavformat's DSS demuxer
// and libavcodec's standard-play and G.723.1 decoders. Every entry returns 0 for success.
#pragma once

#include <cstdint>

#include "kernel/types.h"

// What DSSActiveFile3 fills; callers reserve 32 bytes.
struct DssFileInfo {
  uint8_t mode;  // 1 standard play, 2 long play
  uint8_t reserved0[7];
  int32_t channels;
  int32_t reserved1;
  int32_t sampleRate;
  int32_t lengthMs;
  int32_t reserved2[2];
};
static_assert(sizeof(DssFileInfo) == 32);

// The value callers store into their context word before DSSGetHeaderInfo.
inline constexpr int32_t kDssHeaderContext = 0x44535348;
// The longest block DSSGetPCMData hands out: 30 ms.
inline constexpr int kDssMaxBlockMs = 30;

VS_EXPORT int DSSInitDecoder(int reserved, int* context);
VS_EXPORT int DSSActiveFolder(const char* path, int reserved);
VS_EXPORT int DSSActiveFile3(const char* path, DssFileInfo* info);
VS_EXPORT int DSSGetHeaderInfo(const char* path, void* header28);
VS_EXPORT int DSSStartDecoding(int reserved);
VS_EXPORT int DSSGetPCMData(void** data, int* aux, unsigned* bytes);
VS_EXPORT int DSSCloseDecoder();
