// The header-information calls the reader and the metadata editor share: attributes at stream 0
// by name and the codec list, over a header the layer parsed itself.
#pragma once

#include <algorithm>
#include <cstring>
#include <mutex>

#include "media/wmformat/wm_objects.h"

namespace vs::media {

// The derived class fills the state through LoadHeader and empties it through UnloadHeader; in
// between, the calls here answer from memory under headerLock_, without touching the file.
template <typename Interface>
class WmHeaderInfoBase : public Interface {
 public:
  // Counts stored attributes only, not the computed ones, and stops at 65535, the most a WORD
  // holds. Other streams report 0.
  STDMETHODIMP GetAttributeCount(WORD stream, WORD* count) override {
    if (!count) return E_POINTER;
    std::lock_guard<std::mutex> hold(headerLock_);
    if (!loaded_) return NS_E_INVALID_REQUEST;
    *count = stream == 0 ? static_cast<WORD>(std::min<size_t>(attributes_.size(), 0xFFFF)) : 0;
    return S_OK;
  }
  // With a null value only the type and the needed length are returned. A buffer that is too small
  // gets the same two and E_INVALIDARG, so the caller can enlarge it and repeat.
  STDMETHODIMP GetAttributeByName(WORD* stream, const WCHAR* name, WMT_ATTR_DATATYPE* type, BYTE* value,
                                  WORD* length) override {
    if (!stream || !name || !type || !length) return E_POINTER;
    std::lock_guard<std::mutex> hold(headerLock_);
    if (!loaded_) return NS_E_INVALID_REQUEST;
    if (*stream != 0) return ASF_E_NOTFOUND;
    const WmAttribute* found = nullptr;
    const std::string wanted = NarrowOf(name);
    // A computed value wins over a stored one of the same name; among stored ones the first wins.
    if (const WmAttribute* own = Computed(wanted)) found = own;
    for (const WmAttribute& a : attributes_) {
      if (!found && a.name == wanted) found = &a;
    }
    if (!found) return ASF_E_NOTFOUND;
    // A longer value could not state its size in the WORD length.
    if (found->value.size() > 0xFFFF) return E_FAIL;
    *type = found->type;
    const WORD needed = static_cast<WORD>(found->value.size());
    if (value) {
      if (*length < needed) {
        *length = needed;
        return E_INVALIDARG;
      }
      if (needed) std::memcpy(value, found->value.data(), needed);
    }
    *length = needed;
    return S_OK;
  }
  STDMETHODIMP GetCodecInfoCount(DWORD* count) override {
    if (!count) return E_POINTER;
    std::lock_guard<std::mutex> hold(headerLock_);
    if (!loaded_) return NS_E_INVALID_REQUEST;
    *count = static_cast<DWORD>(header_.codecs.size());
    return S_OK;
  }
  STDMETHODIMP GetCodecInfo(DWORD index, WORD* nameLength, WCHAR* name, WORD* descriptionLength, WCHAR* description,
                            WMT_CODEC_INFO_TYPE* type, WORD* infoLength, BYTE*) override {
    if (!nameLength || !descriptionLength || !type || !infoLength) return E_POINTER;
    std::lock_guard<std::mutex> hold(headerLock_);
    if (!loaded_) return NS_E_INVALID_REQUEST;
    if (index >= header_.codecs.size()) return E_INVALIDARG;
    const AsfCodecEntry& codec = header_.codecs[index];
    // If the name can't be copied, the description's buffer and length are left untouched.
    HRESULT result = CopyWide(WideOf(codec.name), name, nameLength);
    if (SUCCEEDED(result)) result = CopyWide(WideOf(codec.description), description, descriptionLength);
    *type = codec.type == 0 ? WMT_CODECINFO_AUDIO : codec.type == 1 ? WMT_CODECINFO_VIDEO : WMT_CODECINFO_UNKNOWN;
    *infoLength = 0;
    return result;
  }

 protected:
  // Takes the parsed header; called before any caller can see the object's header calls.
  void LoadHeader(AsfHeader header) {
    std::lock_guard<std::mutex> hold(headerLock_);
    // Read from the parameter before the move empties it; the computed values then come from
    // header_.
    attributes_ = HeaderAttributes(header);
    header_ = std::move(header);
    computed_ = ComputedAttributes(header_);
    loaded_ = true;
  }
  void UnloadHeader() {
    std::lock_guard<std::mutex> hold(headerLock_);
    // header_ keeps its old content, but the calls check loaded_ first and LoadHeader replaces it.
    loaded_ = false;
    attributes_.clear();
    computed_.clear();
  }

  // Not recursive: a derived class holding it must not call the header calls above, which lock it
  // themselves.
  std::mutex headerLock_;
  bool loaded_ = false;
  AsfHeader header_;
  // The position in this list is the index that attribute calls use.
  std::vector<WmAttribute> attributes_;

 private:
  // "Duration", "Seekable", "Is_Protected" and "Bitrate" come from the file properties and the
  // encryption objects, not from the stored values.
  static std::vector<WmAttribute> ComputedAttributes(const AsfHeader& h) {
    // The value's bytes in the machine's own order: on a little-endian machine a bit rate of
    // 128000 becomes 00 F4 01 00.
    auto bytes = [](const auto& v) {
      const auto* p = reinterpret_cast<const BYTE*>(&v);
      return std::vector<BYTE>(p, p + sizeof(v));
    };
    // The typed locals fix the sizes callers get: 8 bytes for the duration, 4 for each of the
    // others.
    const QWORD duration = h.durationHns;
    const BOOL seekable = h.seekable ? TRUE : FALSE;
    const BOOL protectedContent = h.isProtected ? TRUE : FALSE;
    const DWORD bitrate = h.bitrate;
    return {{"Duration", WMT_TYPE_QWORD, bytes(duration)},
            {"Seekable", WMT_TYPE_BOOL, bytes(seekable)},
            {"Is_Protected", WMT_TYPE_BOOL, bytes(protectedContent)},
            {"Bitrate", WMT_TYPE_DWORD, bytes(bitrate)}};
  }
  // The pointer leads into computed_, so the caller must hold headerLock_ while using it.
  const WmAttribute* Computed(const std::string& name) const {
    for (const WmAttribute& a : computed_) {
      if (a.name == name) return &a;
    }
    return nullptr;
  }

  std::vector<WmAttribute> computed_;
};

}  // namespace vs::media
