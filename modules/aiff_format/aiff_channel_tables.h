// The AIFF modules' speaker tables: one ChannelTable per channel count, kept in the module's
// profile section as "ChannelAssign"N, and the channel-table object ("VNDEFPRM") that edits them.
#pragma once

#include <map>

#include "common/settings/default_params.h"
#include "common/stream/channel_table.h"
#include "common/stream/stream_manager_interface.h"
#include "common/stream/stream_profile.h"

// L R; L R C; L R Ls Rs; L R C Ls Rs; L R C Lfe Ls Rs, in file order; the identity for other counts.
ChannelTable BuiltInAiffTable(DWORD channels);
// The stored table for `channels` when it is 72 bytes, made for that count and a valid mapping;
// the built-in table otherwise (also without a profile).
ChannelTable LoadAiffTable(IStreamProfile* profile, const char* section, DWORD channels);
bool SaveAiffTable(IStreamProfile* profile, const char* section, const ChannelTable& table);
// The run-together abbreviations of the table's speakers ("LRCLsRs").
void AiffTableSpeakerText(const ChannelTable& table, char* buffer, DWORD size);
// The channel mask of the table's speakers.
DWORD AiffTableMask(const ChannelTable& table);
// Order 0 to n-1 and the mask's speakers in ascending order.
ChannelTable TableFromMask(DWORD mask);

// One per module, living until the module unloads: AddRef and Release do nothing.
class AiffDefaultParams final : public IDefaultParams {
 public:
  AiffDefaultParams(IStreamManager* manager, const char* section);

  LONG AddRef() override { return 1; }
  LONG Release() override { return 1; }
  // "VNATTR  " and "VNDEFPRM": the object itself.
  HRESULT QueryInterface(DWORD idLo, DWORD idHi, void** out) override;
  uint64_t GetClassId() override { return kDefaultParamsId.Value(); }
  void Destroy(DWORD flags) override;

  HRESULT SetAttribute(const char* key, DWORD type, const void* data, DWORD size) override;
  HRESULT GetAttribute(const char* key, DWORD type, void* destination, DWORD* size) override;
  HRESULT Reload() override;
  HRESULT Save() override;
  HRESULT IsModified() override;

 private:
  IStreamProfile* Profile() const;

  IStreamManager* manager_;
  const char* section_;
  std::map<LONG, ChannelTable> current_;
  std::map<LONG, ChannelTable> saved_;
};
