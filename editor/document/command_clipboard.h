// The program's clipboard of copied clips. A copy keeps its clip containers, each with the track
// it was copied from, in a process-wide list, and puts under the format "VelnorSound4 Copy" only a
// block naming entries of that list: a 32-bit count n, the list's 32-bit serial (raised at every
// copy) and n 32-bit indices. Only this process's list can resolve such a block, and a block of an
// earlier copy no longer resolves. GUI thread only, like the clipboard.
#pragma once

#include <cstdint>
#include <vector>

#include "com/com_ptr.h"
#include "engine/core/track_interfaces.h"
#include "kernel/types.h"

struct CopiedClip {
  vs::com::ComPtr<IClip> clip;
  // The track the clip was copied from, held while the entry lives.
  vs::com::ComPtr<ITrack> track;
};

// Registers "VelnorSound4 Copy" once and returns its format id.
UINT GetCopyClipboardFormat();
// Releases every entry, in order, and empties the list. The owner window of the clipboard calls it
// when it receives WM_DESTROYCLIPBOARD; a failing copy calls it too.
void ClearCommandClipboardData();

class CommandClipboard {
 public:
  // Replaces the list by `clips` under a new serial.
  static void SetClips(std::vector<CopiedClip> clips);
  static const std::vector<CopiedClip>& Clips();
  static uint32_t Serial();
  // The block naming the whole list.
  static std::vector<BYTE> MakeBlock();
  // The entries a block names, in its order; E_FAIL for a block whose size is not 8 + 4n, whose
  // count is 0, whose serial is not the list's or whose indices lie outside the list.
  static HRESULT Resolve(const BYTE* block, size_t size, std::vector<CopiedClip>* out);
};
