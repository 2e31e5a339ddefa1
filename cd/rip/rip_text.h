// The CD-TEXT object of the rip helper and the parsing of raw CD-TEXT packs into it.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "cd/rip/rip_object.h"

namespace cdrip {

enum class TextKind { kTitle, kPerformer, kWriter, kComposer, kArranger };

class RipText final : public RipObject<CdRipText, kCdRipTextTag> {
 public:
  // One block per code, `entries` empty entries each.
  RipText(const std::vector<int32_t>& codes, int entries);

  void Destroy() override { delete this; }
  int32_t GetBlockCount() override { return static_cast<int32_t>(blocks_.size()); }
  int32_t GetTrackCount() override { return entries_; }
  const char* GetTitle(unsigned block, int entry) override { return Get(block, entry, TextKind::kTitle); }
  const char* GetPerformer(unsigned block, int entry) override { return Get(block, entry, TextKind::kPerformer); }
  const char* GetWriter(unsigned block, int entry) override { return Get(block, entry, TextKind::kWriter); }
  const char* GetComposer(unsigned block, int entry) override { return Get(block, entry, TextKind::kComposer); }
  const char* GetArranger(unsigned block, int entry) override { return Get(block, entry, TextKind::kArranger); }
  int32_t GetLanguageCode(unsigned block) override;
  int32_t GetCharacterWidth(int code) override;

  void SetLanguageCode(unsigned block, int32_t code);
  void Set(unsigned block, int entry, TextKind kind, std::string text);

 private:
  const char* Get(unsigned block, int entry, TextKind kind);
  struct Block {
    int32_t code = 0;
    std::vector<std::array<std::string, 7>> entries;
  };
  int entries_;
  std::vector<Block> blocks_;
};

inline constexpr size_t kPackSize = 18;

// The language blocks of `packCount` packs: their number (at most 8) and codes.
int FindCdTextLanguages(const uint8_t* packs, int packCount, int* codes);

// Builds the object from packs for `audioTracks` leading audio tracks: 1 with *out set, 34 when the
// packs hold no valid block, 35 when a text names a track beyond the audio tracks. Texts are handed
// out in UTF-8: blocks of character code 0x80 (MS-JIS) from code page 932, others from ISO 8859-1.
int ParseCdTextPacks(const uint8_t* packs, int packCount, int audioTracks, RipText** out);

}  // namespace cdrip
