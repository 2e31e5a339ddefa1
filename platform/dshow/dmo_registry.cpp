// DMO registration and enumeration over the registry, and the DMO media-type helpers.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "com/guid.h"
#include "com/ref_count.h"
#include "com/task_memory.h"
#include "dshow/dmo.h"
#include "dshow/list_enumerator.h"
#include "kernel/registry.h"
#include "kernel/text.h"

using vs::com::GuidFromBytes;
using vs::com::GuidToBytes;
using vs::com::GuidToString;
using vs::com::ParseGuid;

namespace {

using vs::kernel::Utf16ToUtf8;
using vs::kernel::Utf8ToUtf16;

constexpr char kRoot[] = "DirectShow\\MediaObjects";
constexpr char kCategories[] = "DirectShow\\MediaObjects\\Categories";
constexpr size_t kMaxEntries = 4096;
// Applies both ways: DMORegister refuses longer lists and ReadTypes stops after this many. At 32
// bytes a type, the largest value written is 32768 bytes.
constexpr size_t kMaxTypes = 1024;

HRESULT Result(LSTATUS status) { return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status); }

std::string ObjectKey(REFCLSID clsid) { return std::string(kRoot) + "\\" + GuidToString(clsid); }
std::string CategoryKey(REFGUID category) { return std::string(kCategories) + "\\" + GuidToString(category); }

// Packs each type as 32 bytes, the type GUID first and the subtype 16 bytes after it, the layout
// ReadTypes expects. Two types give 64 bytes, with the second subtype at offset 48. A zero count
// gives an empty vector and leaves `types` unread, so it may then be null.
std::vector<BYTE> EncodeTypes(DWORD count, const DMO_PARTIAL_MEDIATYPE* types) {
  std::vector<BYTE> bytes(static_cast<size_t>(count) * 32);
  for (DWORD i = 0; i < count; ++i) {
    GuidToBytes(types[i].type, &bytes[i * 32]);
    GuidToBytes(types[i].subtype, &bytes[i * 32 + 16]);
  }
  return bytes;
}

// Asks for the size first, then for the data. A missing value, one that isn't REG_BINARY or a
// failed read gives an empty list, which AnyMatches accepts only when the caller asked for no
// type.
std::vector<DMO_PARTIAL_MEDIATYPE> ReadTypes(HKEY key, const char* name) {
  std::vector<DMO_PARTIAL_MEDIATYPE> types;
  DWORD type = 0, size = 0;
  if (RegQueryValueEx(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_BINARY) return types;
  std::vector<BYTE> bytes(size);
  if (RegQueryValueEx(key, name, nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS) return types;
  // Takes whole 32-byte pairs and drops a shorter rest: 70 bytes give two types and leave 6
  // unread.
  for (size_t i = 0; i + 32 <= bytes.size() && types.size() < kMaxTypes; i += 32) {
    types.push_back({GuidFromBytes(&bytes[i]), GuidFromBytes(&bytes[i + 16])});
  }
  return types;
}

// Returns a snapshot of the names under an HKEY_CLASSES_ROOT path, empty if it can't be opened.
// The key is closed before the caller sees the names, so DMOUnregister can delete subkeys while it
// loops without shifting the enumeration index.
std::vector<std::string> Subkeys(const std::string& path) {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  for (DWORD i = 0; names.size() < kMaxEntries; ++i) {
    char name[512];
    DWORD size = sizeof name;
    if (RegEnumKeyEx(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, size);
  }
  RegCloseKey(key);
  return names;
}

// A registered type matches an asked one where either member is GUID_NULL or they are equal.
bool AnyMatches(const std::vector<DMO_PARTIAL_MEDIATYPE>& registered, DWORD count, const DMO_PARTIAL_MEDIATYPE* asked) {
  // No asked types means no restriction, so even a DMO with no registered types passes.
  if (count == 0 || !asked) return true;
  auto one = [](const GUID& a, const GUID& b) { return a == GUID_NULL || b == GUID_NULL || a == b; };
  for (DWORD i = 0; i < count; ++i) {
    for (const DMO_PARTIAL_MEDIATYPE& r : registered) {
      // Both members must match within one pair; a type from one registered pair and a subtype
      // from another don't count.
      if (one(r.type, asked[i].type) && one(r.subtype, asked[i].subtype)) return true;
    }
  }
  return false;
}

struct DmoEntry {
  CLSID clsid;
  std::u16string name;
};

class DmoEnumerator final : public vs::com::SimpleObject<IEnumDMO> {
 public:
  DmoEnumerator(std::vector<DmoEntry> entries, size_t position) : entries_(std::move(entries)), position_(position) {}

  STDMETHODIMP Next(DWORD count, CLSID* clsids, WCHAR** names, DWORD* fetched) override {
    if (!clsids) return E_POINTER;
    // `fetched` may be left out only for a count of at most one, where the return code alone tells
    // whether an item came.
    if (count > 1 && !fetched) return E_INVALIDARG;
    DWORD got = 0;
    while (got < count && position_ < entries_.size()) {
      const DmoEntry& e = entries_[position_];
      if (names) {
        const size_t bytes = (e.name.size() + 1) * sizeof(WCHAR);
        names[got] = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
        // The entry isn't counted and the position stays on it, so a later Next offers it again;
        // the names already handed out remain the caller's to free.
        if (!names[got]) break;
        std::memcpy(names[got], e.name.c_str(), bytes);
      }
      clsids[got++] = e.clsid;
      ++position_;
    }
    if (fetched) *fetched = got;
    // With three entries and the position at 2, a count of 2 yields one item, `fetched` 1 and
    // S_FALSE.
    return got == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(DWORD count) override { return vs::dshow::SkipEntries(entries_.size(), position_, count); }
  STDMETHODIMP Reset() override {
    position_ = 0;
    return S_OK;
  }
  // The clone gets its own copy of the list and the present position, so the two then advance
  // independently.
  STDMETHODIMP Clone(IEnumDMO** clone) override {
    if (!clone) return E_POINTER;
    *clone = new (std::nothrow) DmoEnumerator(entries_, position_);
    return *clone ? S_OK : E_OUTOFMEMORY;
  }

 private:
  bool Answers(REFIID riid) const override { return riid == IID_IEnumDMO; }
  std::vector<DmoEntry> entries_;
  size_t position_;
};

}  // namespace

// Writes the object's entry first and the category listing last, so a failure while writing the
// values returns before a new listing is made. Nothing is rolled back: values already written
// stay.
HRESULT DMORegister(LPCWSTR name, REFCLSID clsid, REFGUID category, DWORD flags, DWORD inputTypeCount,
                    const DMO_PARTIAL_MEDIATYPE* inputTypes, DWORD outputTypeCount,
                    const DMO_PARTIAL_MEDIATYPE* outputTypes) {
  if (!name || (inputTypeCount && !inputTypes) || (outputTypeCount && !outputTypes)) return E_POINTER;
  if (inputTypeCount > kMaxTypes || outputTypeCount > kMaxTypes) return E_INVALIDARG;
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyEx(HKEY_CLASSES_ROOT, ObjectKey(clsid).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr);
  if (status != ERROR_SUCCESS) return Result(status);
  const std::string text = Utf16ToUtf8(name);
  status = RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
  const std::vector<BYTE> in = EncodeTypes(inputTypeCount, inputTypes);
  const std::vector<BYTE> out = EncodeTypes(outputTypeCount, outputTypes);
  if (status == ERROR_SUCCESS) status = RegSetValueEx(key, "InputTypes", 0, REG_BINARY, in.data(), static_cast<DWORD>(in.size()));
  if (status == ERROR_SUCCESS) {
    status = RegSetValueEx(key, "OutputTypes", 0, REG_BINARY, out.data(), static_cast<DWORD>(out.size()));
  }
  if (status == ERROR_SUCCESS) {
    if (flags & DMO_REGISTERF_IS_KEYED) {
      const DWORD one = 1;
      status = RegSetValueEx(key, "Keyed", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    } else {
      // Registering again without the flag has to remove an earlier mark, because DMOEnum goes by
      // the value's presence and not its number. The result is ignored, as the value may well be
      // absent.
      RegDeleteValue(key, "Keyed");
    }
  }
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return Result(status);
  HKEY listed = nullptr;
  status = RegCreateKeyEx(HKEY_CLASSES_ROOT, (CategoryKey(category) + "\\" + GuidToString(clsid)).c_str(), 0, nullptr, 0,
                          KEY_ALL_ACCESS, nullptr, &listed, nullptr);
  if (status == ERROR_SUCCESS) RegCloseKey(listed);
  return Result(status);
}

// With a DMO listed under two categories, removing it from the first leaves its own entry in
// place; removing it from the second then deletes that too. S_FALSE means no listing was deleted,
// even if the object's entry was.
HRESULT DMOUnregister(REFCLSID clsid, REFGUID category) {
  bool found = false;
  const std::vector<std::string> categories =
      category == GUID_NULL ? Subkeys(kCategories) : std::vector<std::string>{GuidToString(category)};
  for (const std::string& c : categories) {
    const std::string path = std::string(kCategories) + "\\" + c + "\\" + GuidToString(clsid);
    if (RegDeleteTree(HKEY_CLASSES_ROOT, path.c_str()) == ERROR_SUCCESS) found = true;
  }
  // The object's own entry goes once no category lists it.
  bool listed = false;
  // Reads the categories afresh instead of relying on the deletions above, so a listing that
  // couldn't be deleted still keeps the object's entry.
  for (const std::string& c : Subkeys(kCategories)) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, (std::string(kCategories) + "\\" + c + "\\" + GuidToString(clsid)).c_str(), 0,
                     KEY_READ, &key) == ERROR_SUCCESS) {
      RegCloseKey(key);
      listed = true;
    }
  }
  if (!listed) RegDeleteTree(HKEY_CLASSES_ROOT, ObjectKey(clsid).c_str());
  return found ? S_OK : S_FALSE;
}

HRESULT DMOEnum(REFGUID category, DWORD flags, DWORD inputTypeCount, const DMO_PARTIAL_MEDIATYPE* inputTypes,
                DWORD outputTypeCount, const DMO_PARTIAL_MEDIATYPE* outputTypes, IEnumDMO** monikers) {
  if (!monikers) return E_POINTER;
  *monikers = nullptr;
  if ((inputTypeCount && !inputTypes) || (outputTypeCount && !outputTypes)) return E_POINTER;
  std::vector<std::string> candidates;
  if (category == GUID_NULL) {
    candidates = Subkeys(kRoot);
  } else {
    candidates = Subkeys(CategoryKey(category));
  }
  std::vector<DmoEntry> entries;
  for (const std::string& name : candidates) {
    CLSID clsid;
    if (!ParseGuid(name, &clsid)) continue;  // the "Categories" key itself, or damage
    if (std::any_of(entries.begin(), entries.end(), [&clsid](const DmoEntry& e) { return e.clsid == clsid; })) continue;
    HKEY key = nullptr;
    // A category may list a clsid whose own entry is gone; without that entry there is nothing to
    // match, so it is passed over.
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, ObjectKey(clsid).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    DWORD type = 0, keyed = 0, size = sizeof keyed;
    const bool isKeyed = RegQueryValueEx(key, "Keyed", nullptr, &type, reinterpret_cast<BYTE*>(&keyed), &size) == ERROR_SUCCESS;
    char text[1024] = "";
    // One byte is held back from the zeroed buffer, so the text ends in a null even if the stored
    // string has none. A name that can't be read or doesn't fit becomes empty, and the DMO can
    // still be listed.
    size = sizeof text - 1;
    if (RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS) text[0] = 0;
    const bool match = AnyMatches(ReadTypes(key, "InputTypes"), inputTypeCount, inputTypes) &&
                       AnyMatches(ReadTypes(key, "OutputTypes"), outputTypeCount, outputTypes);
    RegCloseKey(key);
    if (!match || (isKeyed && !(flags & DMO_ENUMF_INCLUDE_KEYED))) continue;
    entries.push_back({clsid, Utf8ToUtf16(text)});
  }
  *monikers = new (std::nothrow) DmoEnumerator(std::move(entries), 0);
  return *monikers ? S_OK : E_OUTOFMEMORY;
}

// Gives S_FALSE and an empty name for a DMO that isn't registered, so SUCCEEDED alone doesn't tell
// that a name was found.
HRESULT DMOGetName(REFCLSID clsid, WCHAR name[80]) {
  if (!name) return E_POINTER;
  name[0] = 0;
  char text[1024] = "";
  LONG size = sizeof text - 1;
  const LSTATUS status = RegQueryValue(HKEY_CLASSES_ROOT, ObjectKey(clsid).c_str(), text, &size);
  if (status != ERROR_SUCCESS) return status == ERROR_FILE_NOT_FOUND ? S_FALSE : Result(status);
  std::u16string wide = Utf8ToUtf16(text);
  // The 80 units include the terminator: a name of 100 is cut to 79, and the copy below adds the
  // null.
  if (wide.size() > 79) wide.resize(79);
  std::memcpy(name, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  return S_OK;
}

// Overwrites `mt` without freeing what it held, so it is for fresh structures or ones already
// passed to MoFreeMediaType. The format block's bytes are left unset for the caller to fill.
HRESULT MoInitMediaType(DMO_MEDIA_TYPE* mt, DWORD formatBytes) {
  if (!mt) return E_POINTER;
  std::memset(mt, 0, sizeof *mt);
  if (formatBytes) {
    mt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(formatBytes));
    if (!mt->pbFormat) return E_OUTOFMEMORY;
    // Set only once the block exists, so a failed allocation leaves a null format with length 0.
    mt->cbFormat = formatBytes;
  }
  return S_OK;
}

// Releases what the type owns but not the structure itself, which may be on the stack;
// MoDeleteMediaType is for those made by MoCreateMediaType or MoDuplicateMediaType.
HRESULT MoFreeMediaType(DMO_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  FreeMediaType(*mt);
  return S_OK;
}

HRESULT MoCopyMediaType(DMO_MEDIA_TYPE* target, const DMO_MEDIA_TYPE* source) {
  if (!target || !source) return E_POINTER;
  return CopyMediaType(target, source);
}

HRESULT MoCreateMediaType(DMO_MEDIA_TYPE** mt, DWORD formatBytes) {
  if (!mt) return E_POINTER;
  *mt = static_cast<DMO_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(DMO_MEDIA_TYPE)));
  if (!*mt) return E_OUTOFMEMORY;
  const HRESULT hr = MoInitMediaType(*mt, formatBytes);
  if (FAILED(hr)) {
    CoTaskMemFree(*mt);
    *mt = nullptr;
  }
  return hr;
}

HRESULT MoDeleteMediaType(DMO_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  DeleteMediaType(mt);
  return S_OK;
}

HRESULT MoDuplicateMediaType(DMO_MEDIA_TYPE** target, const DMO_MEDIA_TYPE* source) {
  if (!target || !source) return E_POINTER;
  *target = CreateMediaType(source);
  return *target ? S_OK : E_OUTOFMEMORY;
}
