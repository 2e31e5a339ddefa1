// What a CD track path names: "X:\Track03.cda" one track, "X:\start=S_end=E.cda" a sector range,
// "X:\st=A_et=B.cda" a track range. Only the drive letter and the file name count.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr int32_t kCdaBadName = static_cast<int32_t>(0x83EA000D);
inline constexpr int32_t kCdaBadRange = static_cast<int32_t>(0x83EA000A);
inline constexpr int32_t kCdaNoModule = static_cast<int32_t>(0x83E90000);

struct CdaRequest {
  enum Kind { kTrack, kSectors, kTracks } kind = kTrack;
  int letter = -1;  // 0 = A; -1 when the path has no drive letter
  long first = 0;   // track number, or the start sector or track
  long last = 0;    // the end sector or track
};

// 0 with `out` filled, or kCdaBadName.
int32_t ParseCdaPath(std::string_view path, CdaRequest* out);
