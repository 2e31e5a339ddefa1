/*
 * Holds one recording type code and derives the bit rate and the description from its table entry.
 * The code arrives by two ways with different rules: SetAttribute takes only codes that the table
 * knows, while Persist loads whatever the profile holds. Shown covers an unknown code for display,
 * but RpxStreamWriter::OpenFile refuses to record with it.
 */
#include "modules/wr_icrec/rpx_settings.h"

#include <cstdio>
#include <cstring>

#include "common/stream/stream_profile.h"
#include "common/icrec/recording_types.h"

namespace {

constexpr char kKeyForm[] = "rpx_Form";

// Codes outside the four are described and rated as ST.
const RecordingType& Shown(LONG code) {
  const RecordingType* type = FindRecordingType(code);
  return type ? *type : kRecordingTypes[0];
}

}  // namespace

HRESULT RpxWriterSettings::Persist(IStreamProfile* profile, LONG save) {
  if (!profile) return E_POINTER;
  profile->OpenSection(Section(), save ? 1 : 0);
  if (save) {
    profile->WriteInt("Form", recordingType);
  } else {
    // A profile without the entry gives the default type.
    recordingType = profile->GetInt("Form", kDefaultType);
  }
  profile->CloseSection();
  return S_OK;
}

LONG RpxWriterSettings::IsEqual(IStreamObject* other) {
  WriterSettingsContainer* container = FromObject(other, kClassRpxSettings);
  if (!container) return 0;
  const bool equal = static_cast<RpxWriterSettings*>(container)->recordingType == recordingType;
  // Gives back the reference that FromObject handed out; `container` must not be used after it.
  container->Release();
  return equal ? 1 : 0;
}

DWORD RpxWriterSettings::GetBitRate() {
  const RecordingType& type = Shown(recordingType);
  // 8000 Hz mono, for instance, gives 8000 * 1 * 16 = 128000 bits per second.
  return static_cast<DWORD>(type.rate) * type.channels * 16;
}

std::string RpxWriterSettings::Description() const {
  const RecordingType& type = Shown(recordingType);
  char text[128];
  std::snprintf(text, sizeof(text), "Keru IC Recorder(RZMA) File %dHz %dbit %s", static_cast<int>(type.rate), 16,
                type.channels == 2 ? "Stereo" : "Mono");
  return text;
}

HRESULT RpxWriterSettings::SetAttribute(const char* key, DWORD type, const void* value, LONG size) {
  if (!key || type != kAttributeInt || !value || size < 4 || std::strcmp(key, kKeyForm) != 0) return E_FAIL;
  LONG code = 0;
  std::memcpy(&code, value, sizeof(code));
  if (!FindRecordingType(code)) return E_FAIL;
  recordingType = code;
  return S_OK;
}

HRESULT RpxWriterSettings::GetAttribute(const char* key, DWORD type, void* value, LONG* size) {
  if (type != kAttributeInt) return E_FAIL;
  // The size query is answered before the key is looked at, so it succeeds for an unknown or null
  // key too.
  if (!value && size) {
    *size = 4;
    return S_OK;
  }
  if (!value || !size || !key || std::strcmp(key, kKeyForm) != 0) return E_FAIL;
  std::memcpy(value, &recordingType, sizeof(recordingType));
  *size = 4;
  return S_OK;
}
