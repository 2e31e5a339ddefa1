/*
 * Turns the raw record of a device-change message into a mask of drive letters, with A in bit 0,
 * and tests a letter against such a mask.
 */
#include "editor/tools/cd/media_change_record.h"

#include <cctype>
#include <cstddef>
#include <cstring>

#include "user/device_change.h"

DWORD MediaChangeUnits(WPARAM event, LPARAM record) {
  if ((event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) || !record) return 0;
  DEV_BROADCAST_HDR header;
  std::memcpy(&header, reinterpret_cast<const void*>(record), sizeof header);
  // The record need only reach the end of dbcv_flags, 18 bytes, without the structure's trailing
  // padding.
  constexpr size_t kVolumeBytes = offsetof(DEV_BROADCAST_VOLUME, dbcv_flags) + sizeof(WORD);
  if (header.dbch_devicetype != DBT_DEVTYP_VOLUME || header.dbch_size < kVolumeBytes) return 0;
  DEV_BROADCAST_VOLUME volume{};
  std::memcpy(&volume, reinterpret_cast<const void*>(record), kVolumeBytes);
  return volume.dbcv_flags == DBTF_MEDIA ? volume.dbcv_unitmask : 0;
}

bool UnitsHoldLetter(DWORD units, char letter) {
  const int upper = std::toupper(static_cast<unsigned char>(letter));
  // For 'd' the shift is 3, so bit 0x8 is tested; a character outside A to Z gives false.
  return upper >= 'A' && upper <= 'Z' && (units & (1u << (upper - 'A'))) != 0;
}
