/*
 * Records in the registry which filters exist and finds those whose pins fit a request.
 * Registration packs merit and pins into one binary FilterData value under
 * CLSID\{category}\Instance\{name}. A query walks the categories listed under
 * CLSID_ActiveMovieCategories, decodes each filter's record, tests its pins, sorts the matches by
 * merit and returns monikers that create the filter when bound. Built-in filters share this key
 * layout and record but enter through the kernel's built-in values. The encoder and decoder must
 * change together, and a category has to be listed before a query can reach its filters.
 */
#include "dshow/filter_mapper.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "com/activation.h"
#include "com/guid.h"
#include "dshow/factory.h"
#include "kernel/registry.h"
#include "kernel/text.h"

using vs::com::GuidFromBytes;
using vs::com::GuidToBytes;
using vs::com::GuidToString;
using vs::com::ParseGuid;

namespace vs::dshow {
namespace {

using vs::kernel::Utf16ToUtf8;
using vs::kernel::Utf8ToUtf16;

// Version of the stored record, not of REGFILTER2: a version 1 structure is also stored as 2.
// Raise it when the layout changes, or old records would be read with the wrong layout instead of
// being rejected.
constexpr DWORD kFilterDataVersion = 2;
// Limit on reading: a record that claims 257 pins is rejected before the pin loop starts.
constexpr size_t kMaxPins = 256;
constexpr size_t kMaxEntries = 4096;

// Closes a registry key on every way out.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  // A copy would hold the same handle and close it a second time.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  // Call Open or Create once per object, because a second call would overwrite key_ without
  // closing the first handle. Open asks for read access only, so writing needs Create.
  LSTATUS Open(const std::string& path) { return RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key_); }
  LSTATUS Create(const std::string& path) {
    return RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
  }
  HKEY Get() const { return key_; }

  bool ReadText(const char* name, std::string* out) const {
    DWORD type = 0, size = 0;
    // The first query passes no buffer and just learns type and size; other types, REG_EXPAND_SZ
    // included, count as missing.
    if (RegQueryValueEx(key_, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) return false;
    std::string text(size, '\0');
    if (RegQueryValueEx(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS) {
      return false;
    }
    // Registry text may be stored with or without its terminator, so the string is cut at the
    // first NUL: "abc" stored as 4 bytes comes out with length 3.
    text.resize(strnlen(text.c_str(), size));
    *out = std::move(text);
    return true;
  }
  bool ReadBinary(const char* name, std::vector<BYTE>* out) const {
    DWORD type = 0, size = 0;
    if (RegQueryValueEx(key_, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_BINARY) return false;
    out->resize(size);
    // If the value grew since its size was read, this call fails and the value is treated as
    // unreadable.
    return RegQueryValueEx(key_, name, nullptr, &type, out->data(), &size) == ERROR_SUCCESS;
  }
  bool ReadDword(const char* name, DWORD* out) const {
    DWORD type = 0, size = sizeof *out;
    return RegQueryValueEx(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &size) == ERROR_SUCCESS &&
           type == REG_DWORD;
  }
  LSTATUS WriteText(const char* name, const std::string& text) const {
    // The size includes the terminating NUL, which REG_SZ data is expected to carry.
    return RegSetValueEx(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
  }
  std::vector<std::string> Subkeys() const {
    std::vector<std::string> names;
    for (DWORD i = 0; names.size() < kMaxEntries; ++i) {
      char name[512];
      // The call takes the buffer size and returns the name's length without the NUL, so this must
      // be set again for each key. Left over from a short name, it would make the next longer one
      // fail and end the list early.
      DWORD size = sizeof name;
      if (RegEnumKeyEx(key_, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.emplace_back(name, size);
    }
    return names;
  }

 private:
  HKEY key_ = nullptr;
};

std::string CategoryKey(REFCLSID category) { return "CLSID\\" + GuidToString(category); }
std::string InstanceKey(REFCLSID category, const std::string& instance) {
  return CategoryKey(category) + "\\Instance\\" + instance;
}

class Writer {
 public:
  void Dword(DWORD v) {
    // Low byte first whatever the host's byte order: 0x00600000 is stored as 00 00 60 00.
    // Reader::Dword reverses this.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
  }
  void Guid(const GUID& g) {
    BYTE raw[16];
    GuidToBytes(g, raw);
    bytes.insert(bytes.end(), raw, raw + 16);
  }
  std::vector<BYTE> bytes;
};

// Reads what Writer wrote, without copying, so the buffer must outlive the reader. A read that
// does not fit returns false and changes neither the position nor the output. This keeps pos_ at
// or below size_, so the unsigned subtraction size_ - pos_ cannot wrap.
class Reader {
 public:
  Reader(const BYTE* data, size_t size) : data_(data), size_(size) {}
  bool Dword(DWORD* v) {
    if (size_ - pos_ < 4) return false;
    *v = 0;
    // The cast comes before the shift because a BYTE would be promoted to signed int, and a high
    // byte of 0x80 or more shifted by 24 would not fit there.
    for (int i = 0; i < 4; ++i) *v |= static_cast<DWORD>(data_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return true;
  }
  bool Guid(GUID* g) {
    if (size_ - pos_ < 16) return false;
    *g = GuidFromBytes(data_ + pos_);
    pos_ += 16;
    return true;
  }
  size_t Left() const { return size_ - pos_; }

 private:
  const BYTE* data_;
  size_t size_;
  size_t pos_ = 0;
};

// An absent GUID is stored as GUID_NULL, which TypeMatches takes as a wildcard unless the match is
// exact.
GUID Or(const CLSID* g) { return g ? *g : GUID_NULL; }

// Brings both pin layouts of REGFILTER2 into one form, so the encoder needs to know just that one.
// A version other than 1 is read as version 2, so the caller must pass one of the two;
// RegisterFilter checks this. A null array yields no entries even if its count is not zero.
std::vector<RegisteredPin> PinsOf(const REGFILTER2& data) {
  std::vector<RegisteredPin> pins;
  if (data.dwVersion == 1) {
    for (ULONG i = 0; i < data.cPins && data.rgPins; ++i) {
      const REGFILTERPINS& p = data.rgPins[i];
      RegisteredPin pin;
      // Version 1 has separate BOOLs, which become the flag bits of version 2: bMany and bOutput
      // give B_MANY | B_OUTPUT. It has no instance count, mediums or pin category, so those keep
      // RegisteredPin's defaults.
      pin.flags = (p.bZero ? REG_PINFLAG_B_ZERO : 0) | (p.bRendered ? REG_PINFLAG_B_RENDERER : 0) |
                  (p.bMany ? REG_PINFLAG_B_MANY : 0) | (p.bOutput ? REG_PINFLAG_B_OUTPUT : 0);
      for (UINT t = 0; t < p.nMediaTypes && p.lpMediaType; ++t) {
        pin.types.emplace_back(Or(p.lpMediaType[t].clsMajorType), Or(p.lpMediaType[t].clsMinorType));
      }
      pins.push_back(std::move(pin));
    }
  } else {
    for (ULONG i = 0; i < data.cPins2 && data.rgPins2; ++i) {
      const REGFILTERPINS2& p = data.rgPins2[i];
      RegisteredPin pin;
      pin.flags = p.dwFlags;
      pin.instances = p.cInstances;
      for (UINT t = 0; t < p.nMediaTypes && p.lpMediaType; ++t) {
        pin.types.emplace_back(Or(p.lpMediaType[t].clsMajorType), Or(p.lpMediaType[t].clsMinorType));
      }
      for (UINT m = 0; m < p.nMediums && p.lpMedium; ++m) pin.mediums.push_back(p.lpMedium[m]);
      pin.category = Or(p.clsPinCategory);
      pins.push_back(std::move(pin));
    }
  }
  return pins;
}

// A registered type matches an asked pair where the asked member is GUID_NULL, or (without exact
// match) where the registered member is.
bool TypeMatches(const std::pair<GUID, GUID>& registered, const GUID& major, const GUID& minor, bool exact) {
  // With video/GUID_NULL registered and video/RGB24 asked, the minor type matches when exact is
  // false and fails when it is true. Asking for GUID_NULL matches in both modes.
  auto one = [exact](const GUID& have, const GUID& want) {
    return want == GUID_NULL || have == want || (!exact && have == GUID_NULL);
  };
  return one(registered.first, major) && one(registered.second, minor);
}

// The conditions must hold together, and a null or false one is skipped. Among the asked types,
// one match with one registered type is enough.
bool PinMatches(const RegisteredPin& pin, bool exact, DWORD typeCount, const GUID* types, const REGPINMEDIUM* medium,
                const CLSID* category, bool mustRender) {
  if (mustRender && !(pin.flags & REG_PINFLAG_B_RENDERER)) return false;
  // There is no wildcard here: a pin registered without a category holds GUID_NULL and fails when
  // a real one is asked for.
  if (category && pin.category != *category) return false;
  if (medium) {
    const bool found = std::any_of(pin.mediums.begin(), pin.mediums.end(), [medium](const REGPINMEDIUM& m) {
      return m.clsMedium == medium->clsMedium && m.dw1 == medium->dw1 && m.dw2 == medium->dw2;
    });
    if (!found) return false;
  }
  if (typeCount == 0 || !types) return true;
  for (DWORD t = 0; t < typeCount; ++t) {
    for (const auto& registered : pin.types) {
      // The types lie flat as major, minor, major, minor: for typeCount 2, the second pair is
      // types[2] and types[3]. The array therefore needs twice typeCount GUIDs.
      if (TypeMatches(registered, types[2 * t], types[2 * t + 1], exact)) return true;
    }
  }
  return false;
}

// Registry functions return their error instead of setting the last error; ERROR_FILE_NOT_FOUND
// (2) becomes 0x80070002.
HRESULT FromStatus(LSTATUS status) { return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status); }

// Without a name the filter's CLSID serves as one, so registering it again reaches the same key
// and UnregisterFilter can work out that key from the same arguments.
std::string InstanceName(LPCWSTR instance, REFCLSID filter) {
  return instance && *instance ? Utf16ToUtf8(instance) : GuidToString(filter);
}

}  // namespace

// Lays out a 12-byte header, then for each pin 32 fixed bytes, 32 per type and 24 per medium. A
// filter with one pin and two types takes 12 + 32 + 64 = 108 bytes. The counts precede the lists
// because the decoder needs them to find where a pin ends.
std::vector<BYTE> EncodeFilterData(const REGFILTER2& data) {
  Writer w;
  const std::vector<RegisteredPin> pins = PinsOf(data);
  w.Dword(kFilterDataVersion);
  w.Dword(data.dwMerit);
  w.Dword(static_cast<DWORD>(pins.size()));
  for (const RegisteredPin& pin : pins) {
    w.Dword(pin.flags);
    w.Dword(pin.instances);
    w.Dword(static_cast<DWORD>(pin.types.size()));
    w.Dword(static_cast<DWORD>(pin.mediums.size()));
    w.Guid(pin.category);
    for (const auto& [major, minor] : pin.types) {
      w.Guid(major);
      w.Guid(minor);
    }
    for (const REGPINMEDIUM& m : pin.mediums) {
      w.Guid(m.clsMedium);
      w.Dword(m.dw1);
      w.Dword(m.dw2);
    }
  }
  return w.bytes;
}

// On failure merit and pins may already be partly filled, so the caller must reset them. Bytes
// after the last pin are ignored.
bool DecodeFilterData(const BYTE* data, size_t size, DWORD* merit, std::vector<RegisteredPin>* pins) {
  Reader r(data, size);
  DWORD version = 0, count = 0;
  if (!r.Dword(&version) || version != kFilterDataVersion || !r.Dword(merit) || !r.Dword(&count)) return false;
  if (count > kMaxPins) return false;
  pins->clear();
  for (DWORD i = 0; i < count; ++i) {
    RegisteredPin pin;
    DWORD types = 0, mediums = 0;
    if (!r.Dword(&pin.flags) || !r.Dword(&pin.instances) || !r.Dword(&types) || !r.Dword(&mediums) ||
        !r.Guid(&pin.category)) {
      return false;
    }
    // Each type takes 32 bytes and each medium 24: a count the record cannot hold is damage.
    if (types > r.Left() / 32 || mediums > r.Left() / 24) return false;
    for (DWORD t = 0; t < types; ++t) {
      GUID major, minor;
      // Reads are still checked, since the two counts were tested separately: with 64 bytes left,
      // 2 types and 2 mediums both pass but together need 112.
      if (!r.Guid(&major) || !r.Guid(&minor)) return false;
      pin.types.emplace_back(major, minor);
    }
    for (DWORD m = 0; m < mediums; ++m) {
      REGPINMEDIUM medium;
      if (!r.Guid(&medium.clsMedium) || !r.Dword(&medium.dw1) || !r.Dword(&medium.dw2)) return false;
      pin.mediums.push_back(medium);
    }
    pins->push_back(std::move(pin));
  }
  return true;
}

std::vector<CLSID> RegisteredCategories() {
  std::vector<CLSID> out;
  Key key;
  if (key.Open(CategoryKey(CLSID_ActiveMovieCategories) + "\\Instance") != ERROR_SUCCESS) return out;
  for (const std::string& name : key.Subkeys()) {
    GUID g;
    // The key name alone identifies the category; subkeys that are not GUIDs are skipped.
    if (ParseGuid(name, &g)) out.push_back(g);
  }
  return out;
}

std::vector<RegisteredFilter> FiltersOfCategory(REFCLSID category) {
  std::vector<RegisteredFilter> out;
  Key instances;
  if (instances.Open(CategoryKey(category) + "\\Instance") != ERROR_SUCCESS) return out;
  for (const std::string& name : instances.Subkeys()) {
    Key key;
    if (key.Open(InstanceKey(category, name)) != ERROR_SUCCESS) continue;
    RegisteredFilter filter;
    std::string text;
    // Without a readable CLSID there is nothing a moniker could create, so the entry is dropped. A
    // missing friendly name does not drop it.
    if (!key.ReadText("CLSID", &text) || !ParseGuid(text, &filter.clsid)) continue;
    filter.category = category;
    filter.instance = Utf8ToUtf16(name);
    if (key.ReadText("FriendlyName", &text)) filter.name = Utf8ToUtf16(text);
    std::vector<BYTE> data;
    // A filter without a usable record is still listed: it just matches no pin query.
    if (!key.ReadBinary("FilterData", &data) || !DecodeFilterData(data.data(), data.size(), &filter.merit, &filter.pins)) {
      // Clears what a failed decode may have left behind. The filter can still turn up in a query
      // that sets no pin conditions and accepts this low merit.
      filter.merit = MERIT_DO_NOT_USE;
      filter.pins.clear();
    }
    out.push_back(std::move(filter));
  }
  return out;
}

// The filter itself is not created until the moniker is bound. The result may be null, which both
// callers check.
IMoniker* MonikerOfFilter(const RegisteredFilter& filter) {
  MonikerTarget target;
  target.displayName = u"@device:sw:" + Utf8ToUtf16(GuidToString(filter.category)) + u"\\" + filter.instance;
  target.properties[u"FriendlyName"].text = filter.name;
  target.properties[u"CLSID"].text = Utf8ToUtf16(GuidToString(filter.clsid));
  // Copied so that the lambda does not refer to the argument, which may be gone by the time of
  // binding.
  const CLSID clsid = filter.clsid;
  target.bind = [clsid](REFIID riid, void** object) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riid, object);
  };
  return CreateMoniker(std::move(target));
}

namespace {

HRESULT AddBuiltin(const std::string& key, const char* name, DWORD type, const void* data, DWORD size) {
  // This call reports failure by bool and last error, unlike the registry functions that
  // FromStatus handles.
  return vs::kernel::AddBuiltinRegistryValue(HKEY_CLASSES_ROOT, key.c_str(), name, type, data, size)
             ? S_OK
             : HRESULT_FROM_WIN32(GetLastError());
}

HRESULT AddBuiltinText(const std::string& key, const char* name, const std::string& text) {
  return AddBuiltin(key, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

}  // namespace

// Writes two keys: the entry under CLSID_ActiveMovieCategories lets RegisteredCategories find the
// category, and its own key is what RegisterFilter opens to see whether it exists. The first
// failure ends the work, and values already added stay.
HRESULT RegisterBuiltinCategory(REFCLSID category, DWORD merit, LPCWSTR description) {
  const std::string name = description ? Utf16ToUtf8(description) : std::string();
  const std::string listed = InstanceKey(CLSID_ActiveMovieCategories, GuidToString(category));
  HRESULT hr = AddBuiltinText(listed, "FriendlyName", name);
  if (SUCCEEDED(hr)) hr = AddBuiltinText(listed, "CLSID", GuidToString(category));
  if (SUCCEEDED(hr)) hr = AddBuiltin(listed, "Merit", REG_DWORD, &merit, sizeof merit);
  if (SUCCEEDED(hr)) hr = AddBuiltinText(CategoryKey(category), "FriendlyName", name);
  if (SUCCEEDED(hr)) hr = AddBuiltinText(CategoryKey(category), "CLSID", GuidToString(category));
  if (SUCCEEDED(hr)) hr = AddBuiltin(CategoryKey(category), "Merit", REG_DWORD, &merit, sizeof merit);
  return hr;
}

// Uses the CLSID as instance name, so a filter has one built-in entry per category. The category
// is not created here; it needs RegisterBuiltinCategory for queries to find the filter.
HRESULT RegisterBuiltinFilter(REFCLSID category, const CLSID& clsid, LPCWSTR name, const REGFILTER2& data) {
  const std::string key = InstanceKey(category, GuidToString(clsid));
  const std::vector<BYTE> record = EncodeFilterData(data);
  HRESULT hr = AddBuiltinText(key, "FriendlyName", name ? Utf16ToUtf8(name) : std::string());
  if (SUCCEEDED(hr)) hr = AddBuiltinText(key, "CLSID", GuidToString(clsid));
  if (SUCCEEDED(hr)) hr = AddBuiltin(key, "FilterData", REG_BINARY, record.data(), static_cast<DWORD>(record.size()));
  return hr;
}

FilterMapper::FilterMapper(IUnknown* outer) : CUnknown("filter mapper", outer) {}

HRESULT FilterMapper::Create(IUnknown* outer, REFIID riid, void** object) {
  // The nothrow form gives null when memory runs out, so that no exception from the allocation
  // crosses the COM boundary.
  auto make = [](IUnknown* o, HRESULT*) -> CUnknown* { return new (std::nothrow) FilterMapper(o); };
  return CreateAggregatable(make, outer, riid, object);
}

HRESULT FilterMapper::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_IFilterMapper2) return GetInterface(static_cast<IFilterMapper2*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

// The writable counterpart of RegisterBuiltinCategory, with the same two keys. For an existing
// category the keys are opened and their name and merit overwritten. Each step runs only if those
// before it succeeded, so the first error is the one returned.
HRESULT FilterMapper::CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) {
  const std::string name = description ? Utf16ToUtf8(description) : std::string();
  Key listed;
  LSTATUS status = listed.Create(InstanceKey(CLSID_ActiveMovieCategories, GuidToString(category)));
  if (status == ERROR_SUCCESS) status = listed.WriteText("FriendlyName", name);
  if (status == ERROR_SUCCESS) status = listed.WriteText("CLSID", GuidToString(category));
  if (status == ERROR_SUCCESS) {
    status = RegSetValueEx(listed.Get(), "Merit", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&merit), sizeof merit);
  }
  Key own;
  if (status == ERROR_SUCCESS) status = own.Create(CategoryKey(category));
  if (status == ERROR_SUCCESS) status = own.WriteText("FriendlyName", name);
  if (status == ERROR_SUCCESS) status = own.WriteText("CLSID", GuidToString(category));
  if (status == ERROR_SUCCESS) {
    status = RegSetValueEx(own.Get(), "Merit", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&merit), sizeof merit);
  }
  return FromStatus(status);
}

HRESULT FilterMapper::RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker, const CLSID* category,
                                     LPCWSTR instance, const REGFILTER2* data) {
  // Cleared before the argument checks, so the caller holds null on the failures that follow.
  if (moniker) *moniker = nullptr;
  if (!data) return E_POINTER;
  if (data->dwVersion != 1 && data->dwVersion != 2) return E_INVALIDARG;
  const CLSID cat = category ? *category : CLSID_LegacyAmFilterCategory;
  const std::string instanceName = InstanceName(instance, filter);
  if (instanceName.find('\\') != std::string::npos) return E_INVALIDARG;  // one key, not a path
  const std::vector<BYTE> record = EncodeFilterData(*data);
  // The category must exist for enumeration to find it; the legacy one is built in.
  Key catKey;
  if (catKey.Open(CategoryKey(cat)) != ERROR_SUCCESS) {
    const HRESULT hr = CreateCategory(cat, MERIT_NORMAL, nullptr);
    if (FAILED(hr)) return hr;
  }
  Key key;
  LSTATUS status = key.Create(InstanceKey(cat, instanceName));
  if (status == ERROR_SUCCESS) status = key.WriteText("FriendlyName", name ? Utf16ToUtf8(name) : std::string());
  if (status == ERROR_SUCCESS) status = key.WriteText("CLSID", GuidToString(filter));
  if (status == ERROR_SUCCESS) {
    status = RegSetValueEx(key.Get(), "FilterData", 0, REG_BINARY, record.data(), static_cast<DWORD>(record.size()));
  }
  if (status != ERROR_SUCCESS) return FromStatus(status);
  if (moniker) {
    // The pins are left out because MonikerOfFilter uses only the category, instance, name and
    // CLSID.
    RegisteredFilter registered;
    registered.clsid = filter;
    registered.category = cat;
    registered.instance = Utf8ToUtf16(instanceName);
    registered.name = name ? name : u"";
    registered.merit = data->dwMerit;
    *moniker = MonikerOfFilter(registered);
    if (!*moniker) return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Category and instance must be given as they were at registration, since their defaults lead to
// the same key. The filter's whole key goes and the category stays.
HRESULT FilterMapper::UnregisterFilter(const CLSID* category, LPCWSTR instance, REFCLSID filter) {
  const CLSID cat = category ? *category : CLSID_LegacyAmFilterCategory;
  const LSTATUS status = RegDeleteTree(HKEY_CLASSES_ROOT, InstanceKey(cat, InstanceName(instance, filter)).c_str());
  return FromStatus(status);
}

// Combines the merit limit with conditions on an input and an output pin; the unnamed second
// argument has no effect. A filter registered in two categories can appear twice.
HRESULT FilterMapper::EnumMatchingFilters(IEnumMoniker** monikers, DWORD, BOOL exactMatch, DWORD merit, BOOL inputNeeded,
                                          DWORD inputTypeCount, const GUID* inputTypes, const REGPINMEDIUM* inputMedium,
                                          const CLSID* inputPinCategory, BOOL render, BOOL outputNeeded,
                                          DWORD outputTypeCount, const GUID* outputTypes,
                                          const REGPINMEDIUM* outputMedium, const CLSID* outputPinCategory) {
  if (!monikers) return E_POINTER;
  *monikers = nullptr;
  if ((inputTypeCount && !inputTypes) || (outputTypeCount && !outputTypes)) return E_POINTER;
  std::vector<RegisteredFilter> matching;
  for (const CLSID& category : RegisteredCategories()) {
    for (RegisteredFilter& filter : FiltersOfCategory(category)) {
      // The limit is inclusive: asking for MERIT_NORMAL keeps filters of exactly that merit.
      if (filter.merit < merit) continue;
      auto side = [&](bool output, bool needed, DWORD count, const GUID* types, const REGPINMEDIUM* medium,
                      const CLSID* pinCategory, bool mustRender) {
        // A side with no conditions passes even if the filter has no such pin. With needed set and
        // nothing else, one pin of that direction is enough. Otherwise a single pin must meet the
        // conditions together; they cannot be shared between two pins.
        if (!needed && count == 0 && !medium && !pinCategory && !mustRender) return true;
        return std::any_of(filter.pins.begin(), filter.pins.end(), [&](const RegisteredPin& pin) {
          return ((pin.flags & REG_PINFLAG_B_OUTPUT) != 0) == output &&
                 PinMatches(pin, exactMatch, count, types, medium, pinCategory, mustRender);
        });
      };
      // The render condition applies to inputs only, so the output side passes false.
      if (!side(false, inputNeeded, inputTypeCount, inputTypes, inputMedium, inputPinCategory, render)) continue;
      if (!side(true, outputNeeded, outputTypeCount, outputTypes, outputMedium, outputPinCategory, false)) continue;
      matching.push_back(std::move(filter));
    }
  }
  // Highest merit first, so a caller that tries filters in turn starts with the preferred ones.
  // The stable sort keeps equal merits in the order they were enumerated.
  std::stable_sort(matching.begin(), matching.end(),
                   [](const RegisteredFilter& a, const RegisteredFilter& b) { return a.merit > b.merit; });
  std::vector<IMoniker*> list;
  for (const RegisteredFilter& filter : matching) {
    // A filter whose moniker cannot be made is left out and does not fail the query.
    if (IMoniker* m = MonikerOfFilter(filter)) list.push_back(m);
  }
  *monikers = CreateMonikerEnumerator(std::move(list));
  // Finding no filter is not an error in itself: the empty list still goes to the enumerator, and
  // only a null result from that fails.
  return *monikers ? S_OK : E_OUTOFMEMORY;
}

}  // namespace vs::dshow
