// Pieces the run time's objects share: the reference-counted base of an object with several
// interfaces, sample buffers, media types held by value, header attributes and wide texts.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "media/wmformat/asf_header.h"
#include "media/wmformat/wm_runtime.h"

namespace vs::media {

// The classes the run time brings with it (the multi-language object), registered once, by the
// first object the run time creates.
void RegisterRunTimeClasses();

// IUnknown for an object with several interfaces; Find answers an IID with the matching base.
template <typename... Interfaces>
class WmObject : public Interfaces... {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = Find(riid);
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG count = --refs_;
    if (count == 0) delete this;
    return count;
  }

 protected:
  WmObject() = default;
  virtual ~WmObject() = default;
  virtual void* Find(REFIID riid) = 0;

 private:
  std::atomic<ULONG> refs_{1};
};

class WmBuffer final : public WmObject<INSSBuffer> {
 public:
  explicit WmBuffer(DWORD size) : bytes_(size), length_(size) {}
  STDMETHODIMP GetLength(DWORD* length) override;
  STDMETHODIMP SetLength(DWORD length) override;
  STDMETHODIMP GetMaxLength(DWORD* length) override;
  STDMETHODIMP GetBuffer(BYTE** buffer) override;
  STDMETHODIMP GetBufferAndLength(BYTE** buffer, DWORD* length) override;

 private:
  void* Find(REFIID riid) override;
  std::vector<BYTE> bytes_;
  DWORD length_;
};

// A media type by value: the record's fields and its format block.
struct WmType {
  GUID major{};
  GUID subtype{};
  BOOL fixedSize = TRUE;
  BOOL temporal = FALSE;
  ULONG sampleSize = 0;
  GUID formatType{};
  std::vector<BYTE> format;

  // The audio type of a WAVEFORMATEX (18 bytes and its extra bytes): PCM, float or extensible,
  // or the codec's sub-type for a coded format.
  static WmType Audio(const std::vector<BYTE>& waveFormat);
  static HRESULT From(const WM_MEDIA_TYPE* type, WmType* out);
  // GetMediaType's contract: the record, then the format block, in the caller's buffer.
  HRESULT CopyTo(WM_MEDIA_TYPE* type, DWORD* size) const;
  bool operator==(const WmType& other) const;
};

// Media properties of a reader's output, a writer's input or a stream configuration.
template <typename Interface>
class WmPropsBase : public Interface {
 public:
  STDMETHODIMP GetType(GUID* type) override {
    if (!type) return E_POINTER;
    *type = type_.major;
    return S_OK;
  }
  STDMETHODIMP GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override { return type_.CopyTo(type, size); }
  STDMETHODIMP SetMediaType(WM_MEDIA_TYPE* type) override { return WmType::From(type, &type_); }
  const WmType& Type() const { return type_; }
  void SetType(const WmType& type) { type_ = type; }

 protected:
  WmType type_;
};

class WmOutputProps final : public WmObject<WmPropsBase<IWMOutputMediaProps>> {
 public:
  explicit WmOutputProps(const WmType& type) { type_ = type; }

 private:
  void* Find(REFIID riid) override;
};

class WmInputProps final : public WmObject<WmPropsBase<IWMInputMediaProps>> {
 public:
  explicit WmInputProps(const WmType& type) { type_ = type; }

 private:
  void* Find(REFIID riid) override;
};

// The run time's attributes of a header, at stream 0, in the header's order: the content
// description's texts, then the extended values (with their run-time types).
struct WmAttribute {
  std::string name;
  WMT_ATTR_DATATYPE type = WMT_TYPE_STRING;
  std::vector<BYTE> value;  // strings as UTF-16LE with their terminator
};
std::vector<WmAttribute> HeaderAttributes(const AsfHeader& header);
std::vector<BYTE> WideBytes(const std::string& text);

// Copies a wide text into a caller's buffer of *length characters (terminator included); a null
// buffer asks for the length. E_INVALIDARG when it does not fit.
template <typename Length>
HRESULT CopyWide(const std::u16string& text, WCHAR* out, Length* length) {
  if (!length) return E_POINTER;
  const size_t needed = text.size() + 1;
  if (needed > static_cast<size_t>(static_cast<Length>(-1) > 0 ? static_cast<Length>(-1) : 0x7FFFFFFF)) return E_FAIL;
  if (!out) {
    *length = static_cast<Length>(needed);
    return S_OK;
  }
  if (*length < needed) {
    *length = static_cast<Length>(needed);
    return E_INVALIDARG;
  }
  text.copy(out, text.size());
  out[text.size()] = 0;
  *length = static_cast<Length>(needed);
  return S_OK;
}

std::u16string WideString(const WCHAR* text);

}  // namespace vs::media
