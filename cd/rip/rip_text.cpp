/*
 * Turns raw CD-TEXT packs into a table of UTF-8 strings by language block, entry and text kind.
 * ParseCdTextPacks asks FindCdTextLanguages for the blocks, gathers the character codes, collects
 * the texts as bytes in one walk over the packs and converts them last. Entry 0 is the disc and
 * entry n is track n, hence audioTracks + 1 entries. The finished object carries one reference,
 * which passes to the caller.
 */
#include "cd/rip/rip_text.h"

#include "kernel/text.h"

namespace cdrip {

namespace {

constexpr uint8_t kSizePack = 0x8F;
constexpr uint8_t kMsJis = 0x80;

const uint8_t* PackAt(const uint8_t* packs, int index) { return packs + static_cast<size_t>(index) * kPackSize; }

}  // namespace

RipText::RipText(const std::vector<int32_t>& codes, int entries) : entries_(entries) {
  blocks_.resize(codes.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    blocks_[i].code = codes[i];
    blocks_[i].entries.resize(static_cast<size_t>(entries));
  }
}

int32_t RipText::GetLanguageCode(unsigned block) { return block < blocks_.size() ? blocks_[block].code : 0; }

int32_t RipText::GetCharacterWidth(int code) {
  // Only the low byte counts: 0x169 is taken as 105 and gives 2.
  const int low = code & 0xFF;
  return low == 101 || low == 105 || low == 117 ? 2 : 1;
}

void RipText::SetLanguageCode(unsigned block, int32_t code) {
  if (block < blocks_.size()) blocks_[block].code = code;
}

void RipText::Set(unsigned block, int entry, TextKind kind, std::string text) {
  if (block >= blocks_.size() || entry < 0 || entry >= entries_) return;
  blocks_[block].entries[static_cast<size_t>(entry)][static_cast<size_t>(kind)] = std::move(text);
}

const char* RipText::Get(unsigned block, int entry, TextKind kind) {
  // Out of range gives null, a text that was not set gives "". The pointer lasts until that text
  // is set again or the object is destroyed.
  if (block >= blocks_.size() || entry < 0 || entry >= entries_) return nullptr;
  return blocks_[block].entries[static_cast<size_t>(entry)][static_cast<size_t>(kind)].c_str();
}

int FindCdTextLanguages(const uint8_t* packs, int packCount, int* codes) {
  if (!packs || packCount <= 0) return 0;
  for (int i = 0; i < packCount; ++i) {
    const uint8_t* pack = PackAt(packs, i);
    if (pack[0] != kSizePack || pack[1] != 2) continue;
    int found = 0;
    for (int b = 0; b < 8; ++b) {
      // Zero bytes are skipped and the codes close up: 9, 0, 105 gives {9, 105} and 2. The
      // caller's array needs room for 8.
      if (pack[8 + b]) codes[found++] = pack[8 + b];
    }
    if (found) return found;
    break;
  }
  // Without a listed language, the first size pack numbered 0 still yields one block, its code
  // chosen by the character code.
  for (int i = 0; i < packCount; ++i) {
    const uint8_t* pack = PackAt(packs, i);
    if (pack[0] == kSizePack && pack[1] == 0) {
      codes[0] = pack[4] == kMsJis ? 105 : 9;
      return 1;
    }
  }
  return 0;
}

int ParseCdTextPacks(const uint8_t* packs, int packCount, int audioTracks, RipText** out) {
  *out = nullptr;
  if (!packs || packCount <= 0) return 34;
  int codes[8] = {};
  const int blocks = FindCdTextLanguages(packs, packCount, codes);
  if (blocks < 1 || blocks > 8) return 34;
  if (audioTracks <= 0) return 34;

  // A block's character code is in its own size pack, which follows its texts: found first, as it
  // says how wide a terminator is.
  std::vector<uint8_t> charset(8, 0);
  for (int i = 0, b = 0; i < packCount && b < 8; ++i) {
    const uint8_t* pack = PackAt(packs, i);
    if (pack[0] != kSizePack) continue;
    if (pack[1] == 0) charset[static_cast<size_t>(b)] = pack[4];
    if (pack[1] == 2) ++b;
  }
  struct Raw {
    unsigned block;
    int entry;
    TextKind kind;
    std::string bytes;
  };
  std::vector<Raw> raws;
  unsigned block = 0;
  std::string running;
  for (int i = 0; i < packCount; ++i) {
    const uint8_t* pack = PackAt(packs, i);
    const uint8_t type = pack[0];
    if (type == kSizePack) {
      if (pack[1] == 2) ++block;
      running.clear();
      continue;
    }
    if (type < 0x80 || type > 0x84) {
      running.clear();
      continue;
    }
    // pack[1] names the entry of the pack's first text, and each terminator moves on by one: with
    // pack[1] = 2, "A", 0, "B", 0 puts A in entry 2 and B in entry 3. A text without its
    // terminator stays in running for the next pack.
    int entry = pack[1];
    if (entry > audioTracks) return 35;
    const auto kind = static_cast<TextKind>(type - 0x80);
    const int width = block < charset.size() && charset[block] == kMsJis ? 2 : 1;
    // Text fills bytes 4 to 15, twelve single bytes or six pairs; a pair ends a text only when
    // both its bytes are zero.
    for (int b = 4; b + width <= 16; b += width) {
      if (pack[b] != 0 || (width == 2 && pack[b + 1] != 0)) {
        running.append(reinterpret_cast<const char*>(pack + b), static_cast<size_t>(width));
        continue;
      }
      // Every terminator ends an entry's text, an empty one too: the next text is the next entry's.
      // Past the last entry there is only the padding of the last pack.
      if (entry > audioTracks && !running.empty()) return 35;
      if (kind == TextKind::kPerformer && (running == " " || running == "\x81\x40")) running.clear();
      if (entry <= audioTracks) raws.push_back({block, entry, kind, std::move(running)});
      // A moved-from string has no specified content, so it is cleared before reuse.
      running.clear();
      ++entry;
    }
  }

  std::vector<int32_t> codeList(codes, codes + blocks);
  auto text = std::make_unique<RipText>(codeList, audioTracks + 1);
  for (Raw& raw : raws) {
    const uint8_t set = raw.block < charset.size() ? charset[raw.block] : 0;
    text->Set(raw.block, raw.entry, raw.kind, vs::kernel::CodePageToUtf8(raw.bytes, set == kMsJis ? 932 : 28591));
  }
  *out = text.release();
  return 1;
}

}  // namespace cdrip
