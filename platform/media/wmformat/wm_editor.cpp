// The metadata editor: the header's attributes at stream 0, changed in memory and written into the
// file by Flush, through TagLib in a copy that replaces the file only when the write succeeded.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include "media/wmformat/wm_header_info.h"
#include "media/wmformat/wm_metadata_editor.h"

namespace vs::media {
namespace {

// Edits go into attributes_, which the inherited header calls read, so a caller sees its changes
// before they are in the file. changed_ and deleted_ remember the names Flush has to write. Only
// the path is kept between calls, not an open file.
class MetadataEditor final : public WmObject<IWMMetadataEditor, WmHeaderInfoBase<IWMHeaderInfo3>> {
 public:
  STDMETHODIMP Open(const WCHAR* path) override {
    if (!path || !*path) return E_INVALIDARG;
    // One file at a time: Close has to come before another Open.
    if (loaded_) return NS_E_INVALID_REQUEST;
    const std::string file = NarrowOf(path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return NS_E_FILE_NOT_FOUND;
    std::optional<AsfHeader> header = ReadAsfHeader(file);
    if (!header) return NS_E_INVALID_DATA;
    path_ = file;
    // Close leaves both sets as they are, so names from the last file are dropped here.
    changed_.clear();
    deleted_.clear();
    LoadHeader(std::move(*header));
    return S_OK;
  }
  // Changes that were not flushed are lost.
  STDMETHODIMP Close() override {
    if (!loaded_) return NS_E_INVALID_REQUEST;
    UnloadHeader();
    path_.clear();
    return S_OK;
  }
  STDMETHODIMP Flush() override {
    if (!loaded_) return NS_E_INVALID_REQUEST;
    if (changed_.empty() && deleted_.empty()) return S_OK;
    WmMetadataEdit edit;
    std::lock_guard<std::mutex> hold(headerLock_);
    // Removal in WriteWmMetadata works by name, so a name is passed on only when no value of it
    // remains. One that was deleted and then set again is therefore written, not removed.
    for (const std::string& name : deleted_) {
      const bool remains = std::any_of(attributes_.begin(), attributes_.end(), [&](const WmAttribute& a) { return a.name == name; });
      if (!remains) edit.deleted.push_back(name);
    }
    // The first value of a name is the one set; later copies of it go with the write.
    std::set<std::string> done;
    // SetAttribute replaces the first value of a name, so the first match is the new one, and done
    // skips the others.
    for (const WmAttribute& a : attributes_) {
      if (!changed_.count(a.name) || !done.insert(a.name).second) continue;
      if (a.type == WMT_TYPE_DWORD) {
        DWORD v = 0;
        std::memcpy(&v, a.value.data(), std::min<size_t>(a.value.size(), 4));
        edit.dwords.emplace_back(a.name, v);
      } else {
        // SetAttribute takes only DWORDs and strings, so a changed value that is no DWORD is
        // UTF-16 text.
        edit.strings.emplace_back(a.name, Utf16LeToUtf8(a.value.data(), a.value.size()));
      }
    }
    // headerLock_ is held during the write, so header calls that take it wait until the file is
    // done. After a failure both sets are kept and Flush can be called again.
    const HRESULT written = WriteWmMetadata(path_, edit);
    if (SUCCEEDED(written)) {
      changed_.clear();
      deleted_.clear();
    }
    return written;
  }

  STDMETHODIMP SetAttribute(WORD stream, const WCHAR* name, WMT_ATTR_DATATYPE type, const BYTE* value,
                            WORD length) override {
    if (!name || (!value && length)) return E_POINTER;
    if (!loaded_) return NS_E_INVALID_REQUEST;
    if (stream != 0) return NS_E_INVALID_STREAM;
    // Strings and DWORDs are what the file's tags hold; the computed values can't be set.
    if ((type != WMT_TYPE_STRING && type != WMT_TYPE_DWORD) || (type == WMT_TYPE_DWORD && length != 4) ||
        (type == WMT_TYPE_STRING && length % 2 != 0)) {
      return E_INVALIDARG;
    }
    const std::string key = NarrowOf(name);
    // GetAttributeByName looks at the computed values first, so a stored value under one of these
    // names would never be returned by it.
    if (key.empty() || key == "Duration" || key == "Seekable" || key == "Is_Protected" || key == "Bitrate") {
      return E_INVALIDARG;
    }
    WmAttribute attribute{key, type, std::vector<BYTE>(value, value + length)};
    if (type == WMT_TYPE_STRING) {
      // Stored with one terminator, whether the caller counted it or not.
      attribute.value = WideBytes(Utf16LeToUtf8(attribute.value.data(), attribute.value.size()));
    }
    std::lock_guard<std::mutex> hold(headerLock_);
    // Replacing in place keeps the indices of the other attributes; a new name goes to the end.
    auto found = std::find_if(attributes_.begin(), attributes_.end(), [&](const WmAttribute& a) { return a.name == key; });
    if (found != attributes_.end()) {
      *found = std::move(attribute);
    } else {
      attributes_.push_back(std::move(attribute));
    }
    changed_.insert(key);
    return S_OK;
  }
  // Called with null indices it only reports the count, so a caller can size its array and call
  // again. A stream other than 0 has no matches, which is not an error.
  STDMETHODIMP GetAttributeIndices(WORD stream, const WCHAR* name, WORD*, WORD* indices, WORD* count) override {
    if (!name || !count) return E_POINTER;
    if (!loaded_) return NS_E_INVALID_REQUEST;
    std::vector<WORD> found;
    if (stream == 0) {
      const std::string key = NarrowOf(name);
      std::lock_guard<std::mutex> hold(headerLock_);
      for (size_t i = 0; i < attributes_.size() && i < 0xFFFF; ++i) {
        if (attributes_[i].name == key) found.push_back(static_cast<WORD>(i));
      }
    }
    if (indices) {
      // With matches at 2 and 5 and room for one, *count becomes 2 and nothing is copied.
      if (*count < found.size()) {
        *count = static_cast<WORD>(found.size());
        return E_INVALIDARG;
      }
      std::copy(found.begin(), found.end(), indices);
    }
    *count = static_cast<WORD>(found.size());
    return S_OK;
  }
  STDMETHODIMP DeleteAttribute(WORD stream, WORD index) override {
    if (!loaded_) return NS_E_INVALID_REQUEST;
    if (stream != 0) return NS_E_INVALID_STREAM;
    std::lock_guard<std::mutex> hold(headerLock_);
    if (index >= attributes_.size()) return E_INVALIDARG;
    // Copied because the erase destroys the original. The attributes behind it move down by one,
    // so a caller deleting several should start at the highest index.
    const std::string name = attributes_[index].name;
    attributes_.erase(attributes_.begin() + index);
    // A value set and then deleted before Flush must not stay listed as a pending write.
    changed_.erase(name);
    deleted_.insert(name);
    return S_OK;
  }

 private:
  // The result is a void pointer, so each cast has to pick the base that belongs to the interface.
  // IUnknown is answered through one fixed base, as COM identity requires.
  void* Find(REFIID riid) override {
    if (riid == IID_IUnknown || riid == IID_IWMMetadataEditor) return static_cast<IWMMetadataEditor*>(this);
    if (riid == IID_IWMHeaderInfo || riid == IID_IWMHeaderInfo2 || riid == IID_IWMHeaderInfo3) {
      return static_cast<IWMHeaderInfo3*>(this);
    }
    return nullptr;
  }

  std::string path_;
  std::set<std::string> changed_;
  std::set<std::string> deleted_;
};

}  // namespace
}  // namespace vs::media

// The new editor has no file loaded; until Open succeeds, the header calls return
// NS_E_INVALID_REQUEST for valid arguments.
HRESULT WMCreateEditor(IWMMetadataEditor** editor) {
  if (!editor) return E_POINTER;
  vs::media::RegisterRunTimeClasses();
  *editor = new vs::media::MetadataEditor();
  return S_OK;
}
