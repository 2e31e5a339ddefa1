// What the data-disc slots share with their tests: the option rules, the kit's layout flags and
// image kinds, and the query of an image's volume.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace discwriter {

// The options as recording uses them: UDF's rule (0x400 clears Mode 2 XA and sets Mode 1), and
// with `mode1Default` Mode 1 when neither sector form is asked for.
uint32_t EffectiveOptions(uint32_t options, bool mode1Default);
// The kit's layout flags of the options on the loaded medium (`cdRecordable`: CD-R or CD-RW).
int32_t LayoutFlags(uint32_t options, bool cdRecordable, bool afterLastSession);
// The kit's image kind of a file-system image.
int32_t ImageKind(uint32_t options);
// The record mode of a file-system recording.
int32_t FileSystemRecordMode(uint32_t flags, int32_t medium);

struct VolumeFacts {
  bool known = false;
  uint64_t freeBytes = 0;
  std::string fileSystem;  // "FAT", "FAT32", "NTFS" …
};
using VolumeQuery = std::function<VolumeFacts(const std::string& folder)>;
// Null restores the layer's query (GetDiskFreeSpaceExA and GetVolumeInformationA).
void SetVolumeQuery(VolumeQuery query);

}  // namespace discwriter
