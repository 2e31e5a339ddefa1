// CD-TEXT: the kit's strings to libburn's blocks and packs, and packs back to strings.
#include <libburn/libburn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "cd/pz_internal.h"

namespace vs::cd::kit {

using namespace burn;

namespace {

constexpr char kRs = 0x1E;
constexpr int kMaxBlocks = 8;
constexpr int kMaxPacksPerBlock = 255;
constexpr int kJapanese = 0x69;

const char* const kPackNames[] = {"TITLE", "PERFORMER", "SONGWRITER", "COMPOSER", "ARRANGER"};


// A text as libburn takes it: single-byte texts end with one NUL, MS-JIS ones with two. An empty
// MS-JIS text becomes the ideographic space, as libburn's packs of empty double-byte texts are not
// read back by others.
std::vector<unsigned char> Payload(const std::string& text, bool doubleByte) {
  std::vector<unsigned char> payload(text.begin(), text.end());
  if (doubleByte && text.empty()) payload = {0x81, 0x40};
  payload.push_back(0);
  if (doubleByte) payload.push_back(0);
  return payload;
}

}  // namespace

bool ParseCdText(const char* text, size_t limit, std::vector<CdTextBlock>& blocks) {
  blocks.clear();
  if (!text || limit == 0) return true;
  size_t at = 0;
  while (at < limit && text[at] != '\0') {
    const void* end = std::memchr(text + at, '\0', limit - at);
    if (!end) return false;
    const std::string block(text + at, static_cast<const char*>(end));
    at += block.size() + 1;
    if (blocks.size() == kMaxBlocks) return false;
    CdTextBlock parsed;
    size_t field = block.find(kRs);
    if (field == std::string::npos) return false;
    const std::string code = block.substr(0, field);
    if (code.size() != 3 || !std::all_of(code.begin(), code.end(), ::isdigit)) return false;
    parsed.language = std::atoi(code.c_str());
    if (parsed.language > 127) return false;
    size_t from = field + 1;
    // A text whose RS is missing is not taken.
    for (int i = 0; i < 7; ++i) {
      const size_t rs = block.find(kRs, from);
      if (rs == std::string::npos) break;
      parsed.texts[i] = block.substr(from, rs - from);
      from = rs + 1;
    }
    blocks.push_back(parsed);
  }
  return at < limit;  // the closing NUL
}

std::string BuildCdText(const std::vector<CdTextBlock>& blocks) {
  std::string out;
  for (const auto& block : blocks) {
    char code[8];
    std::snprintf(code, sizeof code, "%03d", block.language);
    out += code;
    out += kRs;
    // Title to genre; the UPC/ISRC field is not written, as its RS would end the block.
    for (int i = 0; i < 6; ++i) {
      out += block.texts[i];
      out += kRs;
    }
    out += '\0';
  }
  if (!out.empty()) out += '\0';
  return out;
}

bool MakePacks(const std::string& disc, const std::vector<std::string>& tracks, std::vector<uint8_t>& packs) {
  packs.clear();
  std::vector<CdTextBlock> discBlocks;
  std::vector<std::vector<CdTextBlock>> trackBlocks(tracks.size());
  if (!ParseCdText(disc.data(), disc.size(), discBlocks)) return false;
  for (size_t i = 0; i < tracks.size(); ++i) {
    if (!ParseCdText(tracks[i].data(), tracks[i].size(), trackBlocks[i])) return false;
  }
  // Blocks by language in the order they first appear; each entry's texts go to its language's block.
  std::vector<int> languages;
  auto note = [&languages](const std::vector<CdTextBlock>& blocks) {
    for (const auto& b : blocks) {
      if (std::find(languages.begin(), languages.end(), b.language) == languages.end()) languages.push_back(b.language);
    }
  };
  note(discBlocks);
  for (const auto& t : trackBlocks) note(t);
  if (languages.empty()) return true;
  if (languages.size() > kMaxBlocks || tracks.empty() || tracks.size() > 99) return false;
  if (!LibburnReady()) return false;
  std::lock_guard guard(LibburnLock());
  burn_session* session = burn_session_create();
  if (!session) return false;
  int charCodes[8] = {}, copyrights[8] = {}, codes[8] = {};
  for (size_t b = 0; b < languages.size(); ++b) {
    codes[b] = languages[b];
    charCodes[b] = languages[b] == kJapanese ? 0x80 : 0x00;
  }
  bool ok = burn_session_set_cdtext_par(session, charCodes, copyrights, codes, 0) > 0;
  auto textOf = [](const std::vector<CdTextBlock>& blocks, int language, int type) -> std::string {
    for (const auto& b : blocks) {
      if (b.language == language) return b.texts[type];
    }
    return {};
  };
  // A pack type is written for every entry of a block once any entry of that block has its text.
  std::vector<burn_track*> made;
  for (size_t i = 0; i < tracks.size() && ok; ++i) {
    burn_track* track = burn_track_create();
    if (!track) {
      ok = false;
      break;
    }
    made.push_back(track);
    burn_session_add_track(session, track, BURN_POS_END);
  }
  for (size_t b = 0; b < languages.size() && ok; ++b) {
    const bool doubleByte = charCodes[b] == 0x80;
    for (int type = 0; type < 5 && ok; ++type) {
      bool any = !textOf(discBlocks, languages[b], type).empty();
      for (const auto& t : trackBlocks) any = any || !textOf(t, languages[b], type).empty();
      if (!any) continue;
      auto payload = Payload(textOf(discBlocks, languages[b], type), doubleByte);
      ok = burn_session_set_cdtext(session, static_cast<int>(b), 0, const_cast<char*>(kPackNames[type]),
                                   payload.data(), static_cast<int>(payload.size()), doubleByte ? 1 : 0) > 0;
      for (size_t i = 0; i < made.size() && ok; ++i) {
        payload = Payload(textOf(trackBlocks[i], languages[b], type), doubleByte);
        ok = burn_track_set_cdtext(made[i], static_cast<int>(b), 0, const_cast<char*>(kPackNames[type]),
                                   payload.data(), static_cast<int>(payload.size()), doubleByte ? 1 : 0) > 0;
      }
    }
  }
  unsigned char* produced = nullptr;
  int count = 0;
  if (ok) ok = burn_cdtext_from_session(session, &produced, &count, 0) > 0;
  if (ok && produced) packs.assign(produced, produced + size_t(count) * 18);
  std::free(produced);
  for (auto* track : made) burn_track_free(track);
  burn_session_free(session);
  if (!ok) return false;
  // Byte 3 of a pack holds its block in bits 4 to 6.
  int perBlock[8] = {};
  for (size_t at = 0; at + 18 <= packs.size(); at += 18) ++perBlock[(packs[at + 3] >> 4) & 7];
  for (int n : perBlock) {
    if (n > kMaxPacksPerBlock) return false;
  }
  return true;
}

void StringsFromPacks(const std::vector<uint8_t>& packs, int trackCount, std::string& disc,
                      std::vector<std::string>& tracks) {
  disc.clear();
  tracks.assign(std::max(trackCount, 0), std::string());
  // Texts per block and pack type: the 12 text bytes of consecutive packs, entries split by NUL
  // (two for double-byte blocks) from the entry number of the type's first pack.
  struct Stream {
    int firstEntry = -1;
    std::string bytes;
  };
  std::map<int, std::map<int, Stream>> streams;  // block → type → stream
  std::map<int, int> languages, charCodes;
  for (size_t at = 0; at + 18 <= packs.size(); at += 18) {
    const uint8_t* p = &packs[at];
    const int type = p[0];
    const int block = (p[3] >> 4) & 7;
    if (type >= 0x80 && type <= 0x84) {
      Stream& s = streams[block][type - 0x80];
      if (s.firstEntry < 0) s.firstEntry = p[1] & 0x7F;
      s.bytes.append(reinterpret_cast<const char*>(p + 4), 12);
    } else if (type == 0x8F && p[1] == 0) {
      charCodes[block] = p[4];
    } else if (type == 0x8F && p[1] == 2) {
      for (int b = 0; b < 8; ++b) languages[b] = p[8 + b];
    }
  }
  if (streams.empty()) return;
  std::vector<CdTextBlock> discBlocks;
  std::vector<std::vector<CdTextBlock>> trackBlocks(tracks.size());
  for (auto& [block, types] : streams) {
    CdTextBlock entryTemplate;
    entryTemplate.language = languages.count(block) ? languages[block] : (block == 0 ? 9 : 0);
    const bool doubleByte = charCodes.count(block) && charCodes[block] == 0x80;
    std::vector<CdTextBlock> entries(tracks.size() + 1, entryTemplate);
    for (auto& [type, stream] : types) {
      int entry = stream.firstEntry;
      std::string text;
      const std::string& b = stream.bytes;
      for (size_t i = 0; i < b.size(); i += doubleByte ? 2 : 1) {
        const bool end = doubleByte ? (i + 1 < b.size() && b[i] == 0 && b[i + 1] == 0) : b[i] == 0;
        if (!end) {
          text += b[i];
          if (doubleByte && i + 1 < b.size()) text += b[i + 1];
          continue;
        }
        // A TAB repeats the previous entry's text.
        if (text == "\t" && entry > 0 && entry <= static_cast<int>(entries.size())) text = entries[entry - 1].texts[type];
        if (entry >= 0 && entry < static_cast<int>(entries.size())) entries[entry].texts[type] = text;
        text.clear();
        ++entry;
      }
    }
    discBlocks.push_back(entries[0]);
    for (size_t t = 0; t < tracks.size(); ++t) trackBlocks[t].push_back(entries[t + 1]);
  }
  disc = BuildCdText(discBlocks);
  for (size_t t = 0; t < tracks.size(); ++t) tracks[t] = BuildCdText(trackBlocks[t]);
}

void CopyOut(char* out, size_t bytes, const std::string& text) {
  if (!out || bytes == 0) return;
  const size_t n = std::min(text.size(), bytes - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

void CopyCdText(char* out, int32_t bytes, const std::string& text) {
  if (!out || bytes <= 0) return;
  if (text.size() + 1 > static_cast<size_t>(bytes)) {
    out[0] = '\0';
    return;
  }
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
}

}  // namespace vs::cd::kit
