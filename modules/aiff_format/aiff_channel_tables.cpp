/*
 * Builds, checks, stores and edits the tables that tie the channels of an AIFF file to speakers. A
 * table loaded from the profile is used only if it passes the checks, and the built-in one for its
 * channel count takes its place otherwise. AiffDefaultParams keeps two maps by channel count:
 * edits go to current_, saved_ holds what the last Reload read, and IsModified compares them. Both
 * maps start empty, so a GetAttribute before the first Reload finds only what SetAttribute has put
 * there. Edits reach the profile only through Save.
 */
#include "modules/aiff_format/aiff_channel_tables.h"

#include <cstdio>
#include <cstring>

#include "common/stream/stream_attributes.h"
#include "common/wave/speaker_list.h"

namespace {

// SetAttribute and GetAttribute take this attribute type alone and answer E_FAIL to others.
constexpr DWORD kBinary = 3;

// The order is the identity and only the speakers vary: {0, 1, 4, 5} gives order 0 1 2 3 with
// speakers 0 1 4 5. The list must fit the table's arrays, as nothing is cut here.
ChannelTable Make(std::initializer_list<uint8_t> speakers) {
  ChannelTable table;
  table.count = table.speakerCount = static_cast<DWORD>(speakers.size());
  DWORD i = 0;
  for (uint8_t speaker : speakers) {
    table.order[i] = static_cast<uint8_t>(i);
    table.speakers[i] = speaker;
    ++i;
  }
  return table;
}

// N from "AIFF_ChannelTbl_N" for N = 2 to 6, else 0.
LONG KeyChannels(const char* key) {
  static constexpr char kPrefix[] = "AIFF_ChannelTbl_";
  if (!key || std::strncmp(key, kPrefix, sizeof(kPrefix) - 1) != 0) return 0;
  const char* rest = key + sizeof(kPrefix) - 1;
  // A key that ends right after the prefix has '\0' in rest[0], which is below '2', so rest[1] is
  // not read past the terminator. "60" fails on rest[1].
  if (rest[0] < '2' || rest[0] > '6' || rest[1] != '\0') return 0;
  return rest[0] - '0';
}

// Compares only the entries in use, so leftover bytes behind them do not count as a change. The
// limits keep memcmp inside the arrays when a count is too large.
bool SameHalves(const ChannelTable& a, const ChannelTable& b) {
  if (a.count != b.count || a.speakerCount != b.speakerCount) return false;
  const DWORD orders = a.count < ChannelTable::kMaxEntries ? a.count : ChannelTable::kMaxEntries;
  const DWORD speakers = a.speakerCount < ChannelTable::kMaxEntries ? a.speakerCount : ChannelTable::kMaxEntries;
  return std::memcmp(a.order, b.order, orders) == 0 && std::memcmp(a.speakers, b.speakers, speakers) == 0;
}

}  // namespace

ChannelTable BuiltInAiffTable(DWORD channels) {
  switch (channels) {
    case 2: return Make({0, 1});
    case 3: return Make({0, 1, 2});
    case 4: return Make({0, 1, 4, 5});
    case 5: return Make({0, 1, 2, 4, 5});
    case 6: return Make({0, 1, 2, 3, 4, 5});
    default: break;
  }
  // Other counts are cut to kMaxEntries, so the table's count can be lower than the one asked for;
  // 0 gives an empty table.
  ChannelTable table;
  const DWORD n = channels < ChannelTable::kMaxEntries ? channels : ChannelTable::kMaxEntries;
  table.count = table.speakerCount = n;
  for (DWORD i = 0; i < n; ++i) table.order[i] = table.speakers[i] = static_cast<uint8_t>(i);
  return table;
}

static void ValueName(DWORD channels, char* name, size_t size) {
  std::snprintf(name, size, "%s%d", "ChannelAssign", static_cast<int>(channels));
}

ChannelTable LoadAiffTable(IStreamProfile* profile, const char* section, DWORD channels) {
  if (!profile) return BuiltInAiffTable(channels);
  char name[32];
  ValueName(channels, name, sizeof(name));
  uint8_t stored[ChannelTable::kSize + 8] = {};
  DWORD size = sizeof(stored);
  profile->OpenSection(section, 0);
  const DWORD read = profile->GetBinary(name, stored, &size);
  profile->CloseSection();
  if (read != ChannelTable::kSize) return BuiltInAiffTable(channels);
  const ChannelTable table = ChannelTable::FromBytes(stored);
  // A stored table steers the channel remap, so only a real mapping for this count is used.
  if (table.count != channels || !table.IsValidMapping()) return BuiltInAiffTable(channels);
  return table;
}

bool SaveAiffTable(IStreamProfile* profile, const char* section, const ChannelTable& table) {
  if (!profile) return false;
  char name[32];
  // The name comes from the table's own count, which LoadAiffTable later compares with the count
  // it was asked for.
  ValueName(table.count, name, sizeof(name));
  uint8_t bytes[ChannelTable::kSize];
  table.ToBytes(bytes);
  profile->OpenSection(section, 1);
  const BOOL written = profile->WriteBinary(name, bytes, ChannelTable::kSize);
  profile->CloseSection();
  return written != 0;
}

void AiffTableSpeakerText(const ChannelTable& table, char* buffer, DWORD size) {
  SpeakerList list;
  list.count = table.speakerCount < SpeakerList::kMaxSpeakers ? table.speakerCount : SpeakerList::kMaxSpeakers;
  for (DWORD i = 0; i < list.count; ++i) list.codes[i] = static_cast<int8_t>(table.speakers[i]);
  list.ToText(buffer, size);
}

DWORD AiffTableMask(const ChannelTable& table) {
  DWORD mask = 0;
  const DWORD n = table.speakerCount < ChannelTable::kMaxEntries ? table.speakerCount : ChannelTable::kMaxEntries;
  // The remainder keeps the shift below 32, as a larger one is undefined. Speakers 0 1 4 5 give
  // 0x33; a speaker listed twice sets one bit.
  for (DWORD i = 0; i < n; ++i) mask |= 1u << (table.speakers[i] % 32);
  return mask;
}

ChannelTable TableFromMask(DWORD mask) {
  ChannelTable table;
  DWORD n = 0;
  // Going from the low bit up gives the ascending order: 0x33 becomes speakers 0 1 4 5, and a mask
  // of 0 an empty table.
  for (DWORD bit = 0; bit < 32; ++bit) {
    if (mask & (1u << bit)) {
      table.order[n] = static_cast<uint8_t>(n);
      table.speakers[n] = static_cast<uint8_t>(bit);
      ++n;
    }
  }
  table.count = table.speakerCount = n;
  return table;
}

// Both pointers are kept as they are, without a reference or a copy, so the manager and the
// section string must outlive this object.
AiffDefaultParams::AiffDefaultParams(IStreamManager* manager, const char* section)
    : manager_(manager), section_(section) {}

HRESULT AiffDefaultParams::QueryInterface(DWORD idLo, DWORD idHi, void** out) {
  if (!out) return E_POINTER;
  const StreamId id(idLo, idHi);
  if (id != kInterfaceAttributes && id != kDefaultParamsId) return E_NOINTERFACE;
  *out = static_cast<IDefaultParams*>(this);
  return S_OK;
}

void AiffDefaultParams::Destroy(DWORD flags) {
  if (flags & VLS_DESTROY_FREE) delete this;
}

// The caller must release the profile it gets, as Reload and Save do; null means there is no
// manager or it gave no profile.
IStreamProfile* AiffDefaultParams::Profile() const {
  IStreamProfile* profile = nullptr;
  if (!manager_ || FAILED(manager_->GetProfile(&profile))) return nullptr;
  return profile;
}

HRESULT AiffDefaultParams::SetAttribute(const char* key, DWORD type, const void* data, DWORD size) {
  const LONG channels = KeyChannels(key);
  if (channels == 0 || type != kBinary || !data || size < ChannelTable::kSize) return E_FAIL;
  const ChannelTable table = ChannelTable::FromBytes(data);
  // The key and the table must agree: a 6-channel table under "AIFF_ChannelTbl_4" is refused and
  // current_ stays as it was.
  if (table.count != static_cast<DWORD>(channels) || !table.IsValidMapping()) return E_INVALIDARG;
  current_[channels] = table;
  return S_OK;
}

HRESULT AiffDefaultParams::GetAttribute(const char* key, DWORD type, void* destination, DWORD* size) {
  const LONG channels = KeyChannels(key);
  if (channels == 0 || type != kBinary || !size) return E_FAIL;
  const auto found = current_.find(channels);
  if (found == current_.end()) return E_FAIL;
  // A size of 0 asks for the size needed and copies nothing, so a caller can call twice. It still
  // fails when no table is held for that count.
  if (*size == 0) {
    *size = ChannelTable::kSize;
    return S_OK;
  }
  if (!destination || *size < ChannelTable::kSize) return E_FAIL;
  found->second.ToBytes(destination);
  return S_OK;
}

HRESULT AiffDefaultParams::Reload() {
  // Without a profile this stays empty, and both maps are then emptied.
  std::map<LONG, ChannelTable> fresh;
  if (IStreamProfile* profile = Profile()) {
    for (DWORD n = 2; n <= 6; ++n) fresh[static_cast<LONG>(n)] = LoadAiffTable(profile, section_, n);
    profile->Release();
  }
  current_ = fresh;
  saved_ = fresh;
  return S_OK;
}

HRESULT AiffDefaultParams::Save() {
  if (IStreamProfile* profile = Profile()) {
    for (const auto& [channels, table] : current_) SaveAiffTable(profile, section_, table);
    profile->Release();
  }
  // Reading the tables back, instead of copying current_ to saved_, makes both maps show what the
  // profile now gives.
  return Reload();
}

// Both answers are success codes, so a caller must compare the value itself.
HRESULT AiffDefaultParams::IsModified() {
  if (current_.size() != saved_.size()) return 1;
  // Maps run in key order, so stepping both together pairs equal channel counts; the size check
  // above keeps b from passing the end.
  for (auto a = current_.begin(), b = saved_.begin(); a != current_.end(); ++a, ++b) {
    if (a->first != b->first || !SameHalves(a->second, b->second)) return 1;
  }
  return 0;
}
