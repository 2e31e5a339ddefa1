/*
 * Stores channel tables for 3 to 6 channels in the default parameters of two stream classes. The
 * manager's class info supplies a factory, and the object it makes is asked for its
 * IDefaultParams. The tables are set between Reload and Save; a class that can't supply the
 * interface is skipped.
 */
#include "common/settings/aiff_channel_tables.h"

#include <cstdio>
#include <cstring>

#include "common/settings/default_params.h"
#include "common/settings/settings_values.h"
#include "common/stream/stream_manager_interface.h"
#include "kernel/byte_reader.h"

namespace {

constexpr StreamId kAiffClasses[] = {StreamId("VNAIFR  "), StreamId("VNAIFW  ")};
constexpr DWORD kBinaryType = 3;

IDefaultParams* ChannelTableObject(IStreamManager& manager, StreamId id) {
  const StreamClassInfo* info = manager.FindClassInfo(id.lo, id.hi);
  if (!info || !info->factory) return nullptr;
  IStreamObject* object = nullptr;
  if (info->factory(id.lo, id.hi, reinterpret_cast<void**>(&object)) < 0 || !object) return nullptr;
  IDefaultParams* params = nullptr;
  if (object->QueryInterface(kDefaultParamsId.lo, kDefaultParamsId.hi, reinterpret_cast<void**>(&params)) < 0) {
    params = nullptr;
  }
  // `params` holds its own reference, which the caller must release.
  object->Release();
  return params;
}

}  // namespace

// The record holds the same table twice, at offsets 0 and 36: a count, then one byte per channel.
// Three channels fill bytes 4 to 6 and 40 to 42. More than 32 would run into the second count.
void BuildAiffChannelTable(unsigned channels, unsigned char record[kAiffChannelTableSize]) {
  std::memset(record, 0, kAiffChannelTableSize);
  vs::kernel::ByteWriter fields({record, kAiffChannelTableSize});
  fields.U32At(0, channels);
  std::memcpy(record + 4, kBuiltInChannelAssign, channels);
  fields.U32At(36, channels);
  std::memcpy(record + 40, kBuiltInChannelAssign, channels);
}

void WriteAiffChannelTables(IStreamManager& manager) {
  for (StreamId id : kAiffClasses) {
    IDefaultParams* params = ChannelTableObject(manager, id);
    if (!params) continue;
    params->Reload();
    for (unsigned n = 3; n <= 6; ++n) {
      unsigned char record[kAiffChannelTableSize];
      BuildAiffChannelTable(n, record);
      char key[24];
      std::snprintf(key, sizeof(key), "AIFF_ChannelTbl_%u", n);
      params->SetAttribute(key, kBinaryType, record, kAiffChannelTableSize);
    }
    params->Save();
    params->Release();
  }
}
