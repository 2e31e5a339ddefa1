/*
 * Keeps the recording form and job number of the DSS writer and moves them between the profile,
 * the attribute calls and the description text. RowOf turns the form into the PCM figures that the
 * bit rate and the description are built from. The attribute calls accept only forms 1 and 2,
 * while Persist takes any form the profile holds.
 */
#include "modules/wr_dss/dss_settings.h"

#include <cstdio>
#include <cstring>

#include "common/stream/stream_profile.h"

namespace {

constexpr char kKeyFormat[] = "DSS_Format";
constexpr char kKeyJobNumber[] = "DSS_JobNumber";

// bitRate is that of the uncompressed 16-bit PCM, not of the coded file: 12000 * 16 * 1 = 192000.
struct FormRow {
  DWORD rate;
  const char* channels;
  DWORD bitRate;
};

// Forms 16 and 17 only come from a profile that holds them; the writer codes every form but 2 as
// standard play.
FormRow RowOf(LONG form) {
  switch (form) {
    case 2: return {8000, "Mono", 128000};
    case 16: return {44100, "Mono", 705600};
    case 17: return {44100, "Stereo", 1411200};
    default: return {12000, "Mono", 192000};
  }
}

}  // namespace

HRESULT DssWriterSettings::Persist(IStreamProfile* profile, LONG save) {
  if (!profile) return E_POINTER;
  profile->OpenSection(Section(), save ? 1 : 0);
  if (save) {
    profile->WriteInt("Form", form);
    profile->WriteInt("JobNumber", static_cast<LONG>(jobNumber));
  } else {
    form = profile->GetInt("Form", 1);
    jobNumber = static_cast<DWORD>(profile->GetInt("JobNumber", 1));
  }
  profile->CloseSection();
  return S_OK;
}

LONG DssWriterSettings::IsEqual(IStreamObject* other) {
  // The container must be released after use, so the comparison is finished and kept in `equal`
  // before Release.
  WriterSettingsContainer* container = FromObject(other, kClassDssSettings);
  if (!container) return 0;
  const auto& o = *static_cast<DssWriterSettings*>(container);
  const bool equal = o.form == form && o.jobNumber == jobNumber;
  container->Release();
  return equal ? 1 : 0;
}

DWORD DssWriterSettings::GetBitRate() { return RowOf(form).bitRate; }

LONG DssWriterSettings::IsFormatSupported(DWORD rate, DWORD bits, DWORD channels) {
  // Either rate is accepted whatever the current form is.
  return bits == 16 && channels == 1 && (rate == 12000 || rate == 8000) ? 1 : 0;
}

std::string DssWriterSettings::Description() const {
  const FormRow row = RowOf(form);
  char text[96];
  // Form 1 gives "Olympus DSS File 12000Hz 16bit Mono (SP)".
  std::snprintf(text, sizeof(text), "Olympus DSS File %dHz %dbit %s (%s)", static_cast<int>(row.rate), 16, row.channels,
                form == 2 ? "LP" : "SP");
  return text;
}

HRESULT DssWriterSettings::SetAttribute(const char* key, DWORD, const void* value, LONG size) {
  if (!key || !value || size < 4) return E_FAIL;
  LONG v = 0;
  // Copying the bytes avoids any demand on the alignment of the caller's buffer. Only the first
  // four count, even when size is larger.
  std::memcpy(&v, value, sizeof(v));
  if (std::strcmp(key, kKeyFormat) == 0) {
    if (v != 1 && v != 2) return E_FAIL;
    form = v;
    return S_OK;
  }
  if (std::strcmp(key, kKeyJobNumber) == 0) {
    jobNumber = static_cast<DWORD>(v);
    return S_OK;
  }
  return E_FAIL;
}

HRESULT DssWriterSettings::GetAttribute(const char* key, DWORD, void* value, LONG* size) {
  if (!key || !value || !size) return E_FAIL;
  LONG v = 0;
  if (std::strcmp(key, kKeyFormat) == 0) {
    v = form;
  } else if (std::strcmp(key, kKeyJobNumber) == 0) {
    v = static_cast<LONG>(jobNumber);
  } else {
    return E_FAIL;
  }
  // The caller's buffer must have room for four bytes: size is only written here, never read as a
  // capacity. An unknown key returns earlier and leaves both outputs untouched.
  std::memcpy(value, &v, sizeof(v));
  *size = 4;
  return S_OK;
}
