/*
 * Keeps copied clips in one process-wide list and converts between that list and clipboard blocks
 * of indices. MakeBlock writes the list's serial and Resolve compares it, so a block resolves only
 * until the next SetClips raises the serial.
 */
#include "editor/document/command_clipboard.h"

#include "kernel/byte_reader.h"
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

}  // namespace

UINT GetCopyClipboardFormat() {
  static const UINT format = RegisterClipboardFormat("VelnorSound4 Copy");
  return format;
}

void ClearCommandClipboardData() {
  // The entries leave the list before their references are released, so code that a release
  // reaches already finds the list empty.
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
  std::vector<BYTE> block;
  vs::kernel::ByteAppender out(block);
  out.U32(static_cast<uint32_t>(list.clips.size()));
  out.U32(list.serial);
  for (size_t i = 0; i < list.clips.size(); ++i) out.U32(static_cast<uint32_t>(i));
  return block;
}

HRESULT CommandClipboard::Resolve(const BYTE* block, size_t size, std::vector<CopiedClip>* out) {
  if (!block || !out) return E_POINTER;
  if (size < 8) return E_FAIL;
  const vs::kernel::ByteReader in({block, size});
  // 64 bits keep 8 + 4n from wrapping: in 32 bits a count of 0x40000000 would give 8 and match a
  // bare header.
  const uint64_t count = in.U32At(0);
  if (count == 0 || size != 8 + 4 * count || in.U32At(4) != List().serial) return E_FAIL;
  std::vector<CopiedClip> found;
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t index = in.U32At(static_cast<size_t>(8 + 4 * i));
    // Clearing the list keeps its serial, so after a clear this test refuses the old block.
    if (index >= List().clips.size()) return E_FAIL;
    found.push_back(List().clips[index]);
  }
  *out = std::move(found);
  return S_OK;
}
