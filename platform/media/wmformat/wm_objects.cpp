/*
 * Converts between the Windows Media interfaces' view of media types, sample buffers and header
 * attributes and the values this code holds. A WAVEFORMATEX block becomes a WmType, which is
 * checked when it comes from a caller and written back as one record with its format block behind
 * it. Header attributes take a similar path: ASF value types are renumbered, strings become
 * UTF-16LE and booleans become four bytes. The Find methods only choose an interface pointer,
 * since QueryInterface adds the reference.
 */
#include "media/wmformat/wm_objects.h"

#include <algorithm>
#include <cstring>

#include "kernel/byte_reader.h"
#include "kernel/text.h"

namespace vs::media {
namespace {

// A format tag becomes a sub-type by replacing the first field of the PCM GUID: tag 1 gives PCM
// itself, and tag 0x0161 gives 00000161-0000-0010-8000-00AA00389B71.
GUID WaveSubtypeGuid(WORD tag) {
  GUID g = WMMEDIASUBTYPE_PCM;
  g.Data1 = tag;
  return g;
}

// Copies field by field, so p need not be aligned for a GUID; sixteen bytes must be readable
// there.
GUID GuidAt(const BYTE* p) {
  GUID g;
  std::memcpy(&g.Data1, p, 4);
  std::memcpy(&g.Data2, p + 4, 2);
  std::memcpy(&g.Data3, p + 6, 2);
  std::memcpy(g.Data4, p + 8, 8);
  return g;
}

// The ASF file's value types as the run time numbers them.
WMT_ATTR_DATATYPE RuntimeType(int fileType) {
  switch (fileType) {
    case 0: return WMT_TYPE_STRING;
    case 1: return WMT_TYPE_BINARY;
    case 2: return WMT_TYPE_BOOL;
    case 3: return WMT_TYPE_DWORD;
    case 4: return WMT_TYPE_QWORD;
    case 5: return WMT_TYPE_WORD;
    // A type outside 0 to 5 is passed on as binary, so its bytes still reach the caller unchanged.
    default: return WMT_TYPE_BINARY;
  }
}

}  // namespace

STDMETHODIMP WmBuffer::GetLength(DWORD* length) {
  if (!length) return E_POINTER;
  *length = length_;
  return S_OK;
}

STDMETHODIMP WmBuffer::SetLength(DWORD length) {
  // The storage keeps the size given at construction, so pointers from GetBuffer stay valid; only
  // the used length moves within it.
  if (length > bytes_.size()) return E_INVALIDARG;
  length_ = length;
  return S_OK;
}

STDMETHODIMP WmBuffer::GetMaxLength(DWORD* length) {
  if (!length) return E_POINTER;
  *length = static_cast<DWORD>(bytes_.size());
  return S_OK;
}

STDMETHODIMP WmBuffer::GetBuffer(BYTE** buffer) {
  if (!buffer) return E_POINTER;
  *buffer = bytes_.data();
  return S_OK;
}

STDMETHODIMP WmBuffer::GetBufferAndLength(BYTE** buffer, DWORD* length) {
  if (!buffer || !length) return E_POINTER;
  *buffer = bytes_.data();
  *length = length_;
  return S_OK;
}

void* WmBuffer::Find(REFIID riid) {
  if (riid == IID_IUnknown || riid == IID_INSSBuffer) return static_cast<INSSBuffer*>(this);
  return nullptr;
}

WmType WmType::Audio(const std::vector<BYTE>& waveFormat) {
  WmType t;
  t.major = WMMEDIATYPE_Audio;
  t.formatType = WMFORMAT_WaveFormatEx;
  t.format = waveFormat;
  // A block too short for a WAVEFORMATEX keeps its bytes, but sub-type and sample size stay zero.
  if (waveFormat.size() < 18) return t;
  const vs::kernel::ByteReader fields(waveFormat);
  const WORD tag = fields.U16At(0);
  // An extensible block needs 18 + 22 = 40 bytes and carries its real sub-type at offset 24. A
  // shorter block with that tag falls back to a GUID made from the tag.
  t.subtype = tag == 0xFFFE && waveFormat.size() >= 40 ? GuidAt(&waveFormat[24]) : WaveSubtypeGuid(tag);
  // Offset 12 is the block alignment: 4 bytes for 16-bit stereo.
  t.sampleSize = fields.U16At(12);
  return t;
}

HRESULT WmType::From(const WM_MEDIA_TYPE* type, WmType* out) {
  if (!type || !out) return E_POINTER;
  if (type->cbFormat > 0 && !type->pbFormat) return E_INVALIDARG;
  // A WAVEFORMATEX whose extra bytes run past the block is damaged.
  if (type->formattype == WMFORMAT_WaveFormatEx &&
      (type->cbFormat < 18 || 18u + vs::kernel::ByteReader({type->pbFormat, type->cbFormat}).U16At(16) > type->cbFormat)) {
    // The length test comes first, so the extra size at offset 16 is read only from a block that
    // has it. With 40 bytes, an extra size of 22 passes (18 + 22 = 40) and 24 is refused.
    return E_INVALIDARG;
  }
  WmType t;
  t.major = type->majortype;
  t.subtype = type->subtype;
  t.fixedSize = type->bFixedSizeSamples;
  t.temporal = type->bTemporalCompression;
  t.sampleSize = type->lSampleSize;
  t.formatType = type->formattype;
  // The block is copied, so the caller may free the record afterwards.
  t.format.assign(type->pbFormat, type->pbFormat + type->cbFormat);
  *out = std::move(t);
  return S_OK;
}

// Meant to be called twice: a null type asks for the size, then the caller passes a buffer that
// large. A short buffer is left untouched and *size tells what is needed.
HRESULT WmType::CopyTo(WM_MEDIA_TYPE* type, DWORD* size) const {
  if (!size) return E_POINTER;
  const DWORD needed = static_cast<DWORD>(sizeof(WM_MEDIA_TYPE) + format.size());
  if (!type) {
    *size = needed;
    return S_OK;
  }
  if (*size < needed) {
    *size = needed;
    return E_INVALIDARG;
  }
  // Also clears the record's fields that WmType does not hold, such as pUnk.
  std::memset(type, 0, sizeof(*type));
  type->majortype = major;
  type->subtype = subtype;
  type->bFixedSizeSamples = fixedSize;
  type->bTemporalCompression = temporal;
  type->lSampleSize = sampleSize;
  type->formattype = formatType;
  type->cbFormat = static_cast<ULONG>(format.size());
  // The pointer leads into the caller's own buffer, right behind the record, so the format block
  // lives only as long as that buffer.
  type->pbFormat = reinterpret_cast<BYTE*>(type) + sizeof(WM_MEDIA_TYPE);
  if (!format.empty()) std::memcpy(type->pbFormat, format.data(), format.size());
  *size = needed;
  return S_OK;
}

// Format blocks are compared byte for byte, so the same PCM sound described in 18 and in 40 bytes
// counts as two types.
bool WmType::operator==(const WmType& other) const {
  return major == other.major && subtype == other.subtype && fixedSize == other.fixedSize &&
         temporal == other.temporal && sampleSize == other.sampleSize && formatType == other.formatType &&
         format == other.format;
}

void* WmOutputProps::Find(REFIID riid) {
  if (riid == IID_IUnknown || riid == IID_IWMMediaProps || riid == IID_IWMOutputMediaProps) {
    return static_cast<IWMOutputMediaProps*>(this);
  }
  return nullptr;
}

void* WmInputProps::Find(REFIID riid) {
  if (riid == IID_IUnknown || riid == IID_IWMMediaProps || riid == IID_IWMInputMediaProps) {
    return static_cast<IWMInputMediaProps*>(this);
  }
  return nullptr;
}

std::vector<BYTE> WideBytes(const std::string& text) { return Utf8ToUtf16Le(text, true); }

std::vector<WmAttribute> HeaderAttributes(const AsfHeader& header) {
  std::vector<WmAttribute> all;
  auto described = [&](const char* name, const std::string& text) {
    // The content description's values exist whenever the object does, empty or not.
    if (!header.hasContentDescription && text.empty()) return;
    all.push_back({name, WMT_TYPE_STRING, WideBytes(text)});
  };
  // Text() takes an extended value of the same name when the description's is empty.
  for (const char* name : {"Title", "Author", "Copyright", "Description"}) described(name, header.Text(name));
  for (const AsfAttribute& a : header.attributes) {
    WmAttribute w{a.name, RuntimeType(a.type), a.value};
    if (w.type == WMT_TYPE_STRING) w.value = WideBytes(a.text);
    // Booleans are four bytes to the run time, whatever width the file gave them.
    if (w.type == WMT_TYPE_BOOL) {
      // One non-zero byte is enough: a two-byte 01 00 becomes 01 00 00 00.
      const DWORD on = std::any_of(a.value.begin(), a.value.end(), [](BYTE b) { return b != 0; }) ? 1 : 0;
      w.value.assign(reinterpret_cast<const BYTE*>(&on), reinterpret_cast<const BYTE*>(&on) + 4);
    }
    all.push_back(std::move(w));
  }
  return all;
}

std::u16string WideString(const WCHAR* text) { return text ? std::u16string(text) : std::u16string(); }

// Converts without a terminator, so the two-letter text "AB" gives four bytes and two characters.
std::u16string WideOf(const std::string& text) {
  const std::vector<BYTE> bytes = Utf8ToUtf16Le(text, false);
  std::u16string wide(bytes.size() / 2, u'\0');
  // An empty text has no bytes at all, and memcpy must not be given their null address.
  if (!wide.empty()) std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
  return wide;
}

// The text must end in a zero character, because its length is found by searching for one; null
// gives an empty string.
std::string NarrowOf(const WCHAR* text) {
  if (!text) return {};
  size_t n = 0;
  while (text[n]) ++n;
  return Utf16LeToUtf8(reinterpret_cast<const BYTE*>(text), n * 2);
}

}  // namespace vs::media
