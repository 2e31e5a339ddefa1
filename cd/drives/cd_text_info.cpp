/*
 * Keeps the texts of a disc in five arrays of string lists, indexed by block and then by entry,
 * and turns them into 18-byte packs. The setters and getters all go through Set and Get, which
 * work only on nodes that FillEmpty has put in place. Packing runs in layers: MakeCdTextWriteData
 * calls MakeCdTextPackIndicatorAll, which builds each block's text packs, then its size packs, and
 * lets FillEachPackSize complete these once all blocks are there. Every layer that builds packs
 * hands over a heap buffer that its caller releases with free.
 */
#include "cd/drives/cd_text_info.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kernel/byte_reader.h"
#include "kernel/text.h"

namespace {

// The text part of a pack: 4 header bytes, these 12 and 2 CRC bytes make up the 18 of kPackSize.
constexpr int kTextBytes = 12;
constexpr UINT kAsciiCodePage = 20127;

// Set replaces nodes and adds none, so a list must hold one node per entry before any text can be
// stored.
void FillEmpty(CStringList& list, int32_t entries) {
  list.RemoveAll();
  for (int32_t e = 0; e < entries; ++e) list.AddTail("");
}

// The block number goes into bits 4-6 and the double-byte flag into bit 7, which leaves the low
// four bits for the character position. Block 2 with double-byte text gives 0xA0.
uint8_t BlockByte(int32_t block, int32_t width) {
  return static_cast<uint8_t>(block * 16 + (width == 2 ? 0x80 : 0));
}

// A single-byte block declares ISO 646 (character code 0x01): a UTF-8 text is packed as that, each
// character it lacks replaced by '?', so that no reader takes UTF-8 bytes for other letters. A
// replaced character beats a refused lead-in: the disc keeps the rest of its texts. Double-byte
// blocks hold the caller's MS-JIS bytes as they are.
std::string PackedText(const char* text, int32_t width) {
  // The conversion to std::string ends at the first zero byte, so the text must not hold one
  // inside a character.
  if (width == 2) return text;
  return vs::kernel::Utf8ToCodePage(text, std::string::npos, kAsciiCodePage);
}

// The CRC covers bytes 0-15 and goes big-endian into bytes 16 and 17, so this has to run after the
// last change to a pack.
void StoreCrc(CCdTextInfo& info, uint8_t* pack) {
  const uint32_t crc = info.CreateCRC(16, pack);
  vs::kernel::ByteWriter({pack, 18}).U16BeAt(16, static_cast<uint16_t>(crc));
}

}  // namespace

CCdTextInfo::CCdTextInfo() = default;

CCdTextInfo::CCdTextInfo(int32_t blocks, int32_t tracks) {
  // Refused arguments leave valid_ at 0, after which Set returns 0 and Get returns an empty text
  // for any position.
  if (blocks < 0 || blocks > kMaxBlocks || tracks < 0) return;
  count_ = blocks;
  entries_ = tracks + 1;
  for (int32_t b = 0; b < blocks; ++b) {
    for (CStringList* lists : {titles_, performers_, writers_, composers_, arrangers_}) FillEmpty(lists[b], entries_);
  }
  valid_ = 1;
}

CCdTextInfo::~CCdTextInfo() = default;

int32_t CCdTextInfo::CreateCdTextInfo(int32_t blocks, int32_t tracks, int32_t* codes) try {
  // The object has room for 8 blocks; a larger count would overrun its arrays.
  if (blocks < 0 || blocks > kMaxBlocks || tracks < -1 || (blocks > 0 && !codes)) return drivelib::kBadFile;
  count_ = blocks;
  entries_ = tracks + 1;
  for (int32_t b = 0; b < blocks; ++b) {
    languages_[b] = codes[b];
    for (CStringList* lists : {titles_, performers_, writers_, composers_, arrangers_}) FillEmpty(lists[b], entries_);
  }
  valid_ = 1;
  return 0;
} catch (const std::bad_alloc&) {
  return drivelib::kOutOfMemory;
}

// The types 0x85-0x8E have no lists here. Get answers their null with an empty text, so a loop
// over 0x80-0x8E simply finds no text for them.
CStringList* CCdTextInfo::ListsOf(int32_t packType) {
  switch (packType) {
    case 0x80:
      return titles_;
    case 0x81:
      return performers_;
    case 0x82:
      return writers_;
    case 0x83:
      return composers_;
    case 0x84:
      return arrangers_;
    default:
      return nullptr;
  }
}

int32_t CCdTextInfo::Set(CStringList* lists, int32_t block, int32_t entry, const CString& text) {
  // The bound is the array size and not count_, so blocks that a smaller resizing left alone can
  // still be reached.
  if (!valid_ || block < 0 || block >= kMaxBlocks) return 0;
  POSITION at = lists[block].FindIndex(entry);
  if (!at) return 0;
  lists[block].SetAt(at, text);
  return 1;
}

CString CCdTextInfo::Get(CStringList* lists, int32_t block, int32_t entry) {
  if (!valid_ || !lists || block < 0 || block >= kMaxBlocks) return CString();
  POSITION at = lists[block].FindIndex(entry);
  return at ? lists[block].GetAt(at) : CString();
}

int32_t CCdTextInfo::SetTitle(int32_t b, int32_t e, CString text) { return Set(titles_, b, e, text); }
int32_t CCdTextInfo::SetPerformer(int32_t b, int32_t e, CString text) { return Set(performers_, b, e, text); }
int32_t CCdTextInfo::SetWriter(int32_t b, int32_t e, CString text) { return Set(writers_, b, e, text); }
int32_t CCdTextInfo::SetComposer(int32_t b, int32_t e, CString text) { return Set(composers_, b, e, text); }
int32_t CCdTextInfo::SetArranger(int32_t b, int32_t e, CString text) { return Set(arrangers_, b, e, text); }
CString CCdTextInfo::GetTitle(int32_t b, int32_t e) { return Get(titles_, b, e); }
CString CCdTextInfo::GetPerformer(int32_t b, int32_t e) { return Get(performers_, b, e); }
CString CCdTextInfo::GetWriter(int32_t b, int32_t e) { return Get(writers_, b, e); }
CString CCdTextInfo::GetComposer(int32_t b, int32_t e) { return Get(composers_, b, e); }
CString CCdTextInfo::GetArranger(int32_t b, int32_t e) { return Get(arrangers_, b, e); }

int32_t CCdTextInfo::GetCharactorByte(uint8_t languageCode) {
  return languageCode == 0x65 || languageCode == 0x69 || languageCode == 0x75 ? 2 : 1;
}

// `text` is changed only when an entry is found. Passing the returned entry plus 1 as `first`
// continues the search, and a `first` past the last entry ends it with -1.
int32_t CCdTextInfo::GetNextTextInfo(int32_t block, int32_t packType, int32_t first, CString& text) {
  if (first < 0 || first >= entries_) return -1;
  CStringList* lists = ListsOf(packType);
  for (int32_t e = first; e < entries_; ++e) {
    CString found = Get(lists, block, e);
    if (!found.IsEmpty()) {
      text = found;
      return e;
    }
  }
  return -1;
}

uint32_t CCdTextInfo::CreateCRC(int32_t length, uint8_t* data) {
  uint32_t crc = 0;
  for (int32_t i = 0; i < length; ++i) {
    crc ^= static_cast<uint32_t>(data[i]) << 8;
    // Polynomial 0x1021, most significant bit first, starting from 0. Bits shifted above bit 15 do
    // no harm, since the test looks at 0x8000 alone and the mask below drops them after each byte.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
    crc &= 0xFFFF;
  }
  // The result is inverted, so a length of 0 gives 0xFFFF.
  return crc ^ 0xFFFF;
}

// Joins all texts of one type into a single byte run and cuts that into packs of 12. In a
// single-byte block "AB" and "C" become 41 42 00 43 00, which fits one pack. The output parameters
// are set only on success.
uint32_t CCdTextInfo::MakeCdTextPackIndicator(int32_t block, int32_t packType, uint8_t** packs, int32_t& packCount,
                                              int32_t firstSequence) try {
  const int32_t width = GetCharactorByte(static_cast<uint8_t>(GetLangCode(block)));
  // The run: every non-empty text with its terminator, and for each byte its entry and its place in
  // that entry's text.
  struct Owner {
    int32_t entry;
    int32_t offset;
  };
  std::vector<uint8_t> run;
  std::vector<Owner> owners;
  CString text;
  // A type without any text must yield no packs at all, and not packs made of terminators only.
  // The text found here is not used further.
  if (GetNextTextInfo(block, packType, 0, text) < 0) return drivelib::kNoText;
  // Readers take one text per entry in order, so an empty one is written too (its terminator alone):
  // left out, it would shift every later entry's text onto the one before.
  CStringList* lists = ListsOf(packType);
  for (int32_t e = 0; e < entries_; ++e) {
    const std::string bytes = PackedText(Get(lists, block, e).GetString(), width);
    const int32_t length = static_cast<int32_t>(bytes.size());
    // The terminator is as wide as a character: one zero byte, or two in a double-byte block.
    for (int32_t i = 0; i < length + width; ++i) {
      run.push_back(i < length ? static_cast<uint8_t>(bytes[static_cast<size_t>(i)]) : 0);
      owners.push_back({e, i});
    }
  }
  // Rounded up: 13 bytes give (13 + 11) / 12 = 2 packs. The run is not empty here, since at least
  // one text was found.
  const int32_t count = static_cast<int32_t>((run.size() + kTextBytes - 1) / kTextBytes);
  // The zeroes from calloc serve as padding behind the text in the last pack.
  uint8_t* out = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(count), kPackSize));
  if (!out) return drivelib::kOutOfMemory;
  const uint8_t blockByte = BlockByte(block, width);
  for (int32_t p = 0; p < count; ++p) {
    uint8_t* pack = out + p * kPackSize;
    const size_t first = static_cast<size_t>(p) * kTextBytes;
    const size_t n = std::min<size_t>(kTextBytes, run.size() - first);
    std::memcpy(pack + 4, run.data() + first, n);
    // A pack may hold parts of several texts; its header describes the one that its first byte
    // belongs to.
    const Owner& owner = owners[first];
    // How many characters of that text went into earlier packs, capped at 15 to fit four bits.
    // Offset 24 gives 12 in a double-byte block and 15 in a single-byte one.
    const int32_t position = width == 2 ? std::min(owner.offset, 31) / 2 : std::min(owner.offset, 15);
    pack[0] = static_cast<uint8_t>(packType);
    pack[1] = static_cast<uint8_t>(owner.entry);
    pack[2] = static_cast<uint8_t>(firstSequence + p);
    pack[3] = static_cast<uint8_t>(blockByte | position);
    StoreCrc(*this, pack);
  }
  *packs = out;
  packCount = count;
  return drivelib::kDone;
} catch (const std::bad_alloc&) {
  return drivelib::kOutOfMemory;
}

// Fills one 36-byte table and cuts it into three packs of 12 bytes. `counts` must already include
// the size packs themselves in its last element, because the sum below relies on it.
uint32_t CCdTextInfo::MakeCdTextPack8F(int32_t block, int32_t* counts, uint8_t** packs, int32_t& packCount,
                                       int32_t firstSequence) {
  const int32_t width = GetCharactorByte(static_cast<uint8_t>(GetLangCode(block)));
  uint8_t info[36] = {};
  info[0] = width == 2 ? 0x80 : 0x01;
  info[1] = 1;
  // Entry 0 is the disc, so the last track number is one less than the entry count.
  info[2] = static_cast<uint8_t>(entries_ - 1);
  uint32_t sum = 0;
  for (int i = 0; i < 16; ++i) {
    info[4 + i] = static_cast<uint8_t>(counts[i]);
    sum += static_cast<uint8_t>(counts[i]);
  }
  // Sequence numbers start at 0: 5 text packs and 3 size packs make 8, so the last number is 7.
  // Only this block's own value is known here; FillEachPackSize adds those of the others.
  if (block >= 0 && block < kMaxBlocks) info[20 + block] = static_cast<uint8_t>(sum - 1);
  for (int32_t b = 0; b < count_ && b < kMaxBlocks; ++b) info[28 + b] = static_cast<uint8_t>(languages_[b]);

  uint8_t* out = static_cast<uint8_t*>(std::calloc(3, kPackSize));
  if (!out) return drivelib::kOutOfMemory;
  for (int p = 0; p < 3; ++p) {
    uint8_t* pack = out + p * kPackSize;
    pack[0] = 0x8F;
    pack[1] = static_cast<uint8_t>(p);
    pack[2] = static_cast<uint8_t>(firstSequence + p);
    pack[3] = BlockByte(block, width);
    std::memcpy(pack + 4, info + p * kTextBytes, kTextBytes);
    StoreCrc(*this, pack);
  }
  *packs = out;
  packCount = 3;
  return drivelib::kDone;
}

// Works in two passes, since a block's last sequence number stands at first only in its own size
// packs and has to be copied into those of every block.
uint32_t CCdTextInfo::FillEachPackSize(uint8_t*& packs, int32_t& packCount) {
  // Size pack 1 holds the last sequence numbers of blocks 0-3 in bytes 12-15, size pack 2 those of
  // blocks 4-7 in bytes 4-7.
  const auto slot = [](uint8_t* pack, int block) -> uint8_t* {
    if (pack[0] != 0x8F) return nullptr;
    if (pack[1] == 1 && block < 4) return pack + 12 + block;
    if (pack[1] == 2 && block >= 4) return pack + 4 + (block - 4);
    return nullptr;
  };
  uint8_t last[kMaxBlocks] = {};
  for (int32_t p = 0; p < packCount; ++p) {
    uint8_t* pack = packs + p * kPackSize;
    // Bits 4-6 of the fourth byte are the block number; the mask removes the double-byte flag.
    const int own = (pack[3] >> 4) & 7;
    if (own < count_) {
      if (uint8_t* at = slot(pack, own)) last[own] = *at;
    }
  }
  for (int32_t p = 0; p < packCount; ++p) {
    uint8_t* pack = packs + p * kPackSize;
    for (int b = 0; b < kMaxBlocks; ++b) {
      if (uint8_t* at = slot(pack, b)) *at = last[b];
    }
    // Needed for the size packs just changed; a text pack gets the same CRC as before.
    StoreCrc(*this, pack);
  }
  return drivelib::kDone;
}

// Builds every run twice: once to learn the total size, then again with the right sequence numbers
// to copy it into one buffer.
uint32_t CCdTextInfo::MakeCdTextPackIndicatorAll(uint8_t** packs, int32_t& packCount) try {
  int32_t total = 0;
  for (int32_t b = 0; b < count_; ++b) {
    for (int32_t type = 0x80; type <= 0x8E; ++type) {
      uint8_t* run = nullptr;
      int32_t n = 0;
      const uint32_t result = MakeCdTextPackIndicator(b, type, &run, n, 0);
      if (result == drivelib::kOutOfMemory) return result;
      if (result == drivelib::kDone) {
        total += n;
        std::free(run);
      }
    }
    total += 3;
  }
  // The extra pack keeps the size above zero when there are no blocks, so a null result means a
  // failed allocation.
  uint8_t* out = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(total) + 1, kPackSize));
  if (!out) return drivelib::kOutOfMemory;
  int32_t at = 0;
  for (int32_t b = 0; b < count_; ++b) {
    // Numbering starts again at 0 in each block and runs on through its size packs.
    int32_t sequence = 0;
    int32_t counts[16] = {};
    for (int32_t type = 0x80; type <= 0x8E; ++type) {
      uint8_t* run = nullptr;
      int32_t n = 0;
      const uint32_t result = MakeCdTextPackIndicator(b, type, &run, n, sequence);
      if (result == drivelib::kNoText) continue;
      // The second condition keeps the copy below inside the buffer should a run come out longer
      // than in the first pass.
      if (result != drivelib::kDone || at + n > total) {
        std::free(run);
        std::free(out);
        return result != drivelib::kDone ? result : drivelib::kOutOfMemory;
      }
      std::memcpy(out + at * kPackSize, run, static_cast<size_t>(n) * kPackSize);
      std::free(run);
      counts[type - 0x80] = n;
      sequence += n;
      at += n;
    }
    // Must be set before the call below, which sums all 16 counts to get the last sequence number.
    counts[15] = 3;
    uint8_t* size = nullptr;
    int32_t n = 0;
    const uint32_t result = MakeCdTextPack8F(b, counts, &size, n, sequence);
    if (result != drivelib::kDone) {
      std::free(out);
      return result;
    }
    std::memcpy(out + at * kPackSize, size, static_cast<size_t>(n) * kPackSize);
    std::free(size);
    at += n;
  }
  // Can run only now, when the size packs of all blocks are in the buffer.
  FillEachPackSize(out, at);
  *packs = out;
  packCount = at;
  return drivelib::kDone;
} catch (const std::bad_alloc&) {
  return drivelib::kOutOfMemory;
}

uint32_t CCdTextInfo::MakeCdTextWriteData(uint8_t** data, int32_t& byteCount) {
  uint8_t* packs = nullptr;
  int32_t count = 0;
  const uint32_t result = MakeCdTextPackIndicatorAll(&packs, count);
  if (result != drivelib::kDone) return result;
  // 18 bytes are 144 bits, which make 24 symbols of 6 bits.
  const size_t bytes = static_cast<size_t>(count) * 24;
  uint8_t* out = static_cast<uint8_t*>(std::malloc(bytes + 1));
  if (!out) {
    std::free(packs);
    return drivelib::kOutOfMemory;
  }
  // Every 3 bytes of the pack stream become four 6-bit symbols, most significant first.
  const size_t groups = static_cast<size_t>(count) * kPackSize / 3;
  for (size_t g = 0; g < groups; ++g) {
    // The bytes 80 01 02, for example, become the symbols 20 00 04 02 (hexadecimal).
    const uint32_t bits = (uint32_t{packs[3 * g]} << 16) | (uint32_t{packs[3 * g + 1]} << 8) | packs[3 * g + 2];
    for (int k = 0; k < 4; ++k) out[4 * g + k] = static_cast<uint8_t>((bits >> (18 - 6 * k)) & 0x3F);
  }
  std::free(packs);
  *data = out;
  byteCount = static_cast<int32_t>(bytes);
  return drivelib::kDone;
}
