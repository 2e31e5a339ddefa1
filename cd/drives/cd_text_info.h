// CCdTextInfo: the CD-TEXT of one disc, and its CD-TEXT packs.
//
// Up to 8 language blocks; in each, the title, performer, songwriter, composer and arranger of the
// disc (entry 0) and of every track (entries 1 to the track count). Texts of single-byte blocks are
// UTF-8, packed as ASCII (the character code these blocks declare) and read back from ISO 8859-1 or
// ASCII; those of double-byte blocks are MS-JIS bytes, unconverted. Packs are the 18-byte packs of
// the lead-in: type, track, sequence number, block and character position, 12 text bytes and a CRC.
#pragma once

#include <cstdint>

#include "cd/drives/drive_lib.h"
#include "kernel/cstring.h"
#include "kernel/cstring_list.h"

class VS_DRIVELIB_API CCdTextInfo {
 public:
  static constexpr int kMaxBlocks = 8;
  static constexpr int kPackSize = 18;

  CCdTextInfo();
  // `blocks` blocks of `tracks` + 1 empty entries; language codes 0.
  CCdTextInfo(int32_t blocks, int32_t tracks);
  ~CCdTextInfo();

  // Sizes the object again: blocks below `blocks` take their codes and `tracks` + 1 empty entries,
  // later blocks keep what they held. 0, or 45 (nothing changed) for more than 8 blocks, a
  // negative block count or fewer than -1 tracks (no entries at all).
  int32_t CreateCdTextInfo(int32_t blocks, int32_t tracks, int32_t* codes);

  // 1 when the object is sized and the position exists, else 0 and nothing changes.
  int32_t SetTitle(int32_t block, int32_t entry, CString text);
  int32_t SetPerformer(int32_t block, int32_t entry, CString text);
  int32_t SetWriter(int32_t block, int32_t entry, CString text);
  int32_t SetComposer(int32_t block, int32_t entry, CString text);
  int32_t SetArranger(int32_t block, int32_t entry, CString text);
  // The stored text, or an empty one.
  CString GetTitle(int32_t block, int32_t entry);
  CString GetPerformer(int32_t block, int32_t entry);
  CString GetWriter(int32_t block, int32_t entry);
  CString GetComposer(int32_t block, int32_t entry);
  CString GetArranger(int32_t block, int32_t entry);

  // Entries per block: the track count + 1.
  int32_t GetTrackCount() { return entries_; }
  int32_t GetLangCount() { return count_; }
  int32_t GetLangCode(int32_t block) { return block >= 0 && block < kMaxBlocks ? languages_[block] : 0; }
  // Bytes per character: 2 for the codes 0x65, 0x69 and 0x75.
  int32_t GetCharactorByte(uint8_t languageCode);
  // The first entry from `first` on whose text of that pack type (0x80-0x84) is not empty, with the
  // text; -1 when there is none.
  int32_t GetNextTextInfo(int32_t block, int32_t packType, int32_t first, CString& text);

  // CRC-16/GSM of the bytes, in the low 16 bits.
  uint32_t CreateCRC(int32_t length, uint8_t* data);
  // The packs of one type in one block, every entry's text in order (an empty one as its terminator
  // alone): 1, 38, or 39 when the block has no text of that type.
  uint32_t MakeCdTextPackIndicator(int32_t block, int32_t packType, uint8_t** packs, int32_t& packCount,
                                   int32_t firstSequence);
  // The three size packs of a block from the pack counts of the types 0x80-0x8F: 1 or 38.
  uint32_t MakeCdTextPack8F(int32_t block, int32_t* counts, uint8_t** packs, int32_t& packCount, int32_t firstSequence);
  // Writes every block's last sequence number into the size packs of all blocks, and their CRCs.
  uint32_t FillEachPackSize(uint8_t*& packs, int32_t& packCount);
  // All packs of all blocks: 1 or 38.
  uint32_t MakeCdTextPackIndicatorAll(uint8_t** packs, int32_t& packCount);
  // The packs in the lead-in's 6-bit form, 24 bytes a pack: 1, 38 or the pack builder's code.
  uint32_t MakeCdTextWriteData(uint8_t** data, int32_t& byteCount);

 private:
  CStringList* ListsOf(int32_t packType);
  int32_t Set(CStringList* lists, int32_t block, int32_t entry, const CString& text);
  CString Get(CStringList* lists, int32_t block, int32_t entry);

  int32_t count_ = 0;
  int32_t entries_ = 0;
  int32_t valid_ = 0;
  CStringList titles_[kMaxBlocks];
  CStringList performers_[kMaxBlocks];
  CStringList writers_[kMaxBlocks];
  CStringList composers_[kMaxBlocks];
  CStringList arrangers_[kMaxBlocks];
  int32_t languages_[kMaxBlocks] = {};
};
