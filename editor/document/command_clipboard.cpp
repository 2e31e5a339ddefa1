#include "editor/document/command_clipboard.h"

#include "ui/clipboard.h"

namespace {

struct ClipList {
  std::vector<CopiedClip> clips;
  uint32_t serial = 0;
};

ClipList& List() {
  static ClipList list;
  return list;
}

uint32_t ReadU32(const BYTE* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

void WriteU32(BYTE* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}

}  // namespace

UINT GetCopyClipboardFormat() {
  static const UINT format = RegisterClipboardFormat("VelnorSound4 Copy");
  return format;
}

void ClearCommandClipboardData() {
  std::vector<CopiedClip> gone = std::move(List().clips);
  List().clips.clear();
  for (CopiedClip& entry : gone) {
    entry.clip.Reset();
    entry.track.Reset();
  }
}

void CommandClipboard::SetClips(std::vector<CopiedClip> clips) {
  ClearCommandClipboardData();
  List().clips = std::move(clips);
  ++List().serial;
}

const std::vector<CopiedClip>& CommandClipboard::Clips() { return List().clips; }

uint32_t CommandClipboard::Serial() { return List().serial; }

std::vector<BYTE> CommandClipboard::MakeBlock() {
  const ClipList& list = List();
  std::vector<BYTE> block(8 + 4 * list.clips.size());
  WriteU32(block.data(), static_cast<uint32_t>(list.clips.size()));
  WriteU32(block.data() + 4, list.serial);
  for (size_t i = 0; i < list.clips.size(); ++i) WriteU32(block.data() + 8 + 4 * i, static_cast<uint32_t>(i));
  return block;
}

HRESULT CommandClipboard::Resolve(const BYTE* block, size_t size, std::vector<CopiedClip>* out) {
  if (!block || !out) return E_POINTER;
  if (size < 8) return E_FAIL;
  const uint64_t count = ReadU32(block);
  if (count == 0 || size != 8 + 4 * count || ReadU32(block + 4) != List().serial) return E_FAIL;
  std::vector<CopiedClip> found;
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t index = ReadU32(block + 8 + 4 * i);
    if (index >= List().clips.size()) return E_FAIL;
    found.push_back(List().clips[index]);
  }
  *out = std::move(found);
  return S_OK;
}
