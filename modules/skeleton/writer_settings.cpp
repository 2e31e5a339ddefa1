/*
 * Keeps a writer's output format as one block of bytes and serves it as settings, as keyed
 * attributes and as answers about supported formats. Persist and SetAttribute both validate
 * incoming bytes and then replace the whole block through SetFormatBytes; readers interpret the
 * block afresh through Format(). The concrete class supplies the section, keys, texts and lists
 * through hooks, so the storage logic here is shared by different writers.
 */
#include "modules/skeleton/writer_settings.h"

#include <algorithm>
#include <cstring>

#include "common/stream/host_info.h"
#include "common/stream/stream_profile.h"
#include "modules/skeleton/module_state.h"

namespace {

constexpr char kMaxFileSize[] = "MaxFileSize";
// 2147483647, one byte short of 2 GiB.
constexpr int64_t kMaxFileSizeValue = 0x7FFFFFFF;

}  // namespace

// No hook may be called here: they are pure virtual and the derived part does not exist yet.
WriterSettingsContainer::WriterSettingsContainer() {
  WaveFormat format;
  format.SetPcm(44100, 16, 2);
  SetFormatBytes(format.Bytes(), WaveFormat::kSize, 0);
}

IStreamObject* WriterSettingsContainer::FindInterface(const StreamId& id) {
  if (id == ClassId() || id == kCategoryContainer) return static_cast<IWriterSettings*>(this);
  if (id == kInterfaceAttributes) return static_cast<IStreamAttributes*>(this);
  if (id == kInterfaceSupportedFormats) return static_cast<ISupportedFormats*>(this);
  return nullptr;
}

// The cast goes through IWriterSettings because FindInterface answers the class id with that base;
// a void pointer carries no type, so a direct cast to the container would skip the base
// adjustment. The caller must release the result.
WriterSettingsContainer* WriterSettingsContainer::FromObject(IStreamObject* object, const StreamId& id) {
  void* found = nullptr;
  if (!object || FAILED(object->QueryInterface(id.lo, id.hi, &found)) || !found) return nullptr;
  return static_cast<WriterSettingsContainer*>(static_cast<IWriterSettings*>(found));
}

void WriterSettingsContainer::SetFormatBytes(const void* bytes, size_t size, size_t slack) {
  // The block never falls below kSize: 16 bytes with no slack still get a 40-byte block, while 50
  // bytes with a slack of 40 get 90. The new block is filled before the old one goes, so the
  // source may lie inside the current format.
  std::vector<BYTE> block(std::max(size + slack, WaveFormat::kSize), 0);
  if (bytes && size) std::memcpy(block.data(), bytes, size);
  format_ = std::move(block);
}

bool WriterSettingsContainer::WithinHostLimits(const WaveFormat& format, bool kindMatters) {
  const StreamModuleState& state = ModuleState();
  const DWORD flags = state.hostFlags;
  if (!(flags & VLS_HOST_WRITE_DEEP) && format.BitsPerSample() > 16) return false;
  if (!(flags & VLS_HOST_WRITE_FAST) && format.SamplesPerSec() > 48000) return false;
  // Six channels without the channel flag pass on host kind 400 if kindMatters is true, and are
  // refused if it is false.
  if ((!kindMatters || state.hostKind != 400) && !(flags & VLS_HOST_WRITE_CHANNELS) && format.Channels() > 2) {
    return false;
  }
  return true;
}

void WriterSettingsContainer::LoadFormat(IStreamProfile* profile, const char* name, size_t slack) {
  DWORD size = 0;
  // The call without a buffer asks for the size, the second one fetches the data. Each early
  // return leaves the current format as it was.
  profile->GetBinary(name, nullptr, &size);
  if (size == 0 || size > 0x10000) return;
  std::vector<BYTE> stored(size, 0);
  DWORD got = size;
  profile->GetBinary(name, stored.data(), &got);
  if (got < 16) return;
  // A record that claims more extension bytes than the value holds is damaged: the container keeps
  // its format rather than read past what was stored.
  const WaveFormat read = WaveFormat::FromBytes(stored.data(), got);
  // The extension size sits in bytes 16 and 17, so a non-PCM record needs 18 bytes before it can
  // be read. An extension of 32 then needs 50 stored bytes; with 40 the record is refused. PCM
  // skips this test.
  if (read.FormatTag() != kWaveFormatPcm && (got < 18 || 18u + read.ExtraSize() > got)) return;
  SetFormatBytes(stored.data(), got, slack);
}

// A load answers S_OK even when LoadFormat kept the old format, so success does not prove that a
// value was read.
HRESULT WriterSettingsContainer::Persist(IStreamProfile* profile, LONG save) {
  if (!profile) return E_POINTER;
  if (save) {
    profile->OpenSection(Section(), 1);
    // The block usually carries slack behind the record; the smaller of the two sizes leaves it
    // out and keeps the write within the block.
    profile->WriteBinary(ProfileValue(), format_.data(), std::min<DWORD>(Format().GetSize(), format_.size()));
    profile->CloseSection();
  } else {
    profile->OpenSection(Section(), 0);
    LoadFormat(profile, ProfileValue(), WaveFormat::kSize);
    profile->CloseSection();
  }
  return S_OK;
}

HRESULT WriterSettingsContainer::Clone(IWriterSettings** out) {
  if (!out) return E_POINTER;
  try {
    *out = NewCopy();
    return S_OK;
  } catch (const std::bad_alloc&) {
    *out = nullptr;
    return E_OUTOFMEMORY;
  }
}

// The terminator is written only if room remains: ten characters into a buffer of ten return 10
// with no terminator.
LONG WriterSettingsContainer::GetDescription(char* buffer, DWORD length) {
  const std::string text = Description();
  const DWORD copied = std::min<DWORD>(static_cast<DWORD>(text.size()), length);
  if (buffer && copied) std::memcpy(buffer, text.data(), copied);
  if (buffer && copied < length) buffer[copied] = '\0';
  return static_cast<LONG>(copied);
}

LONG WriterSettingsContainer::IsEqual(IStreamObject* other) {
  WriterSettingsContainer* container = FromObject(other, ClassId());
  if (!container) return 0;
  const LONG equal = Format().Compare(container->Format()) == 0 ? 1 : 0;
  container->Release();
  return equal;
}

// The result is the full length, even when nothing is copied. An extension of three characters
// needs a length of 3, or 4 to be terminated as well.
LONG WriterSettingsContainer::GetDefaultExtension(char* buffer, LONG length) {
  const LONG size = static_cast<LONG>(std::strlen(Extension()));
  if (buffer && length >= size) {
    std::memcpy(buffer, Extension(), size);
    if (length > size) buffer[size] = '\0';
  }
  return size;
}

// Each value is looked up in its own list, so combinations are not checked, and an empty list
// makes the answer 0.
LONG WriterSettingsContainer::IsFormatSupported(DWORD rate, DWORD bits, DWORD channels) {
  auto has = [](std::span<const DWORD> list, DWORD value) { return std::find(list.begin(), list.end(), value) != list.end(); };
  return has(Rates(), rate) && has(BitDepths(), bits) && has(ChannelChoices(), channels) ? 1 : 0;
}

HRESULT WriterSettingsContainer::SetAttribute(const char* key, DWORD, const void* value, LONG size) {
  // The minimum of 16 also rejects negative sizes before the casts to size_t below.
  if (!key || std::strcmp(key, FormatKey()) != 0 || !value || size < 16) return E_FAIL;
  const WaveFormat format = WaveFormat::FromBytes(value, static_cast<size_t>(size));
  if (!WithinHostLimits(format, true)) return E_FAIL;
  SetFormatBytes(value, static_cast<size_t>(size));
  return S_OK;
}

HRESULT WriterSettingsContainer::GetAttribute(const char* key, DWORD type, void* value, LONG* size) {
  if (!key || !size) return E_FAIL;
  if (std::strcmp(key, FormatKey()) == 0) {
    const LONG formatSize = static_cast<LONG>(std::min<size_t>(Format().GetSize(), format_.size()));
    // A size of 0 is the length query. Otherwise the smaller size is copied and *size stays
    // unchanged: a request for 16 bytes of an 18-byte format gets the first 16.
    if (*size == 0) {
      *size = formatSize;
      return S_OK;
    }
    if (!value || *size < 0) return E_FAIL;
    std::memcpy(value, format_.data(), std::min(*size, formatSize));
    return S_OK;
  }
  if (std::strcmp(key, kMaxFileSize) == 0 && type == kAttributeInt64) {
    // Unlike the format key, this one signals a length query by a null value.
    if (!value) {
      *size = 8;
      return S_OK;
    }
    if (*size < 8) return E_FAIL;
    std::memcpy(value, &kMaxFileSizeValue, sizeof(kMaxFileSizeValue));
    return S_OK;
  }
  return E_FAIL;
}
