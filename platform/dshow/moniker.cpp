/*
 * Implements in-memory monikers, each built around a target with a display name, a property map
 * and a bind callback. Binding to storage hands out a property bag filled from the map, while
 * binding to an object runs the callback. The display name serves as the identity for comparing
 * and hashing. Saving, composing and parsing are refused. Finished monikers are passed as a list,
 * references included, to the function that makes their enumerator.
 */
#include "dshow/moniker.h"

#include <cstring>
#include <new>

#include "com/ref_count.h"
#include "com/task_memory.h"
#include "dshow/list_enumerator.h"

namespace vs::dshow {
namespace {

// Works on its own copy of the properties, so what Write changes stays in this bag.
class PropertyBag final : public vs::com::SimpleObject<IPropertyBag> {
 public:
  explicit PropertyBag(PropertyMap properties) : properties_(std::move(properties)) {}

  STDMETHODIMP Read(LPCWSTR name, VARIANT* value, IErrorLog*) override {
    if (!name || !value) return E_POINTER;
    auto it = Find(name);
    if (it == properties_.end()) return E_INVALIDARG;
    // The caller's vt is an input: VT_EMPTY accepts the stored type, anything else must fit it. A
    // failed read leaves the variant untouched.
    const VARTYPE wanted = value->vt;
    const PropertyValue& p = it->second;
    if (p.isText) {
      if (wanted != VT_EMPTY && wanted != VT_BSTR) return E_FAIL;  // no conversions
      BSTR text = SysAllocStringLen(p.text.data(), static_cast<UINT>(p.text.size()));
      if (!text) return E_OUTOFMEMORY;
      VariantInit(value);
      value->vt = VT_BSTR;
      value->bstrVal = text;
      return S_OK;
    }
    if (wanted != VT_EMPTY && wanted != VT_I4 && wanted != VT_UI4) return E_FAIL;
    VariantInit(value);
    // VT_EMPTY yields VT_I4. Both types use the same 32 bits, so a stored -1 read as VT_UI4 is
    // 4294967295.
    value->vt = wanted == VT_UI4 ? VT_UI4 : VT_I4;
    value->lVal = p.number;
    return S_OK;
  }

  STDMETHODIMP Write(LPCWSTR name, VARIANT* value) override {
    if (!name || !value) return E_POINTER;
    PropertyValue p;
    if (value->vt == VT_BSTR) {
      // SysStringLen gives 0 for a null BSTR, which is stored as empty text. isText keeps its
      // default here, so PropertyValue must start out as text.
      p.text.assign(value->bstrVal ? value->bstrVal : u"", SysStringLen(value->bstrVal));
    } else if (value->vt == VT_I4 || value->vt == VT_UI4) {
      p.isText = false;
      p.number = value->lVal;
    } else {
      return E_INVALIDARG;
    }
    auto it = Find(name);
    if (it != properties_.end()) {
      // Only the value is replaced: the key keeps its first spelling, and text may give way to a
      // number.
      it->second = std::move(p);
    } else {
      properties_.emplace(name, std::move(p));
    }
    return S_OK;
  }

 private:
  bool Answers(REFIID riid) const override { return riid == IID_IPropertyBag; }
  // Property names compare without regard to ASCII case.
  PropertyMap::iterator Find(LPCWSTR name) {
    // Only A to Z fold: 'A' (65) becomes 'a' (97), while accented letters must match exactly.
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    const std::u16string wanted(name);
    for (auto it = properties_.begin(); it != properties_.end(); ++it) {
      const std::u16string& key = it->first;
      if (key.size() != wanted.size()) continue;
      bool same = true;
      for (size_t i = 0; i < key.size() && same; ++i) same = lower(key[i]) == lower(wanted[i]);
      if (same) return it;
    }
    return properties_.end();
  }

  PropertyMap properties_;
};

class Moniker final : public vs::com::SimpleObject<IMoniker> {
 public:
  explicit Moniker(MonikerTarget target) : target_(std::move(target)) {}

  STDMETHODIMP GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_NULL;
    return E_NOTIMPL;
  }
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
  STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

  STDMETHODIMP BindToObject(IBindCtx*, IMoniker* left, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (left) return E_INVALIDARG;
    if (!target_.bind) return E_UNEXPECTED;
    return target_.bind(riid, object);
  }
  STDMETHODIMP BindToStorage(IBindCtx*, IMoniker* left, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (left) return E_INVALIDARG;
    if (riid != IID_IPropertyBag && riid != IID_IUnknown) return E_NOINTERFACE;
    // A new bag for each call, so two bindings do not see each other's writes.
    auto* bag = new (std::nothrow) PropertyBag(target_.properties);
    if (!bag) return E_OUTOFMEMORY;
    *object = static_cast<IPropertyBag*>(bag);
    return S_OK;
  }
  STDMETHODIMP Reduce(IBindCtx*, DWORD, IMoniker** toLeft, IMoniker** reduced) override {
    if (toLeft) *toLeft = nullptr;
    if (!reduced) return E_POINTER;
    *reduced = this;
    // The result is this same object, so the caller needs a reference of its own to release.
    AddRef();
    return MK_S_REDUCED_TO_SELF;
  }
  STDMETHODIMP ComposeWith(IMoniker*, BOOL, IMoniker** composite) override {
    if (composite) *composite = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP Enum(BOOL, IEnumMoniker** monikers) override {
    if (!monikers) return E_POINTER;
    *monikers = nullptr;
    // Success with a null enumerator tells the caller that there are no parts to list.
    return S_OK;
  }
  STDMETHODIMP IsEqual(IMoniker* other) override {
    if (!other) return E_INVALIDARG;
    LPWSTR name = nullptr;
    // Any IMoniker can be compared, since only its display name is asked for; one that gives none
    // counts as not equal.
    if (FAILED(other->GetDisplayName(nullptr, nullptr, &name)) || !name) return S_FALSE;
    const bool same = target_.displayName == name;
    CoTaskMemFree(name);
    return same ? S_OK : S_FALSE;
  }
  STDMETHODIMP Hash(DWORD* hash) override {
    if (!hash) return E_POINTER;
    DWORD h = 2166136261u;
    // Folds in one UTF-16 unit at a time, wrapping at 32 bits. IsEqual compares the same name, so
    // equal monikers of this class hash alike.
    for (char16_t c : target_.displayName) h = (h ^ c) * 16777619u;
    *hash = h;
    return S_OK;
  }
  STDMETHODIMP IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return S_FALSE; }
  STDMETHODIMP GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
  STDMETHODIMP Inverse(IMoniker** inverse) override {
    if (inverse) *inverse = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP CommonPrefixWith(IMoniker*, IMoniker** prefix) override {
    if (prefix) *prefix = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP RelativePathTo(IMoniker*, IMoniker** path) override {
    if (path) *path = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetDisplayName(IBindCtx*, IMoniker*, LPWSTR* name) override {
    if (!name) return E_POINTER;
    // The extra unit is the terminator: a three-character name takes 8 bytes. The caller frees
    // them with CoTaskMemFree, as IsEqual does.
    const size_t bytes = (target_.displayName.size() + 1) * sizeof(WCHAR);
    *name = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*name) return E_OUTOFMEMORY;
    std::memcpy(*name, target_.displayName.c_str(), bytes);
    return S_OK;
  }
  STDMETHODIMP ParseDisplayName(IBindCtx*, IMoniker*, LPWSTR, ULONG* eaten, IMoniker** out) override {
    if (eaten) *eaten = 0;
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP IsSystemMoniker(DWORD* kind) override {
    if (!kind) return E_POINTER;
    *kind = 0;  // not one of the system's own moniker kinds
    return S_FALSE;
  }

 private:
  bool Answers(REFIID riid) const override {
    // IMoniker derives from IPersistStream and that from IPersist, so one pointer serves all
    // three.
    return riid == IID_IMoniker || riid == IID_IPersist || riid == IID_IPersistStream;
  }
  static constexpr HRESULT MK_S_REDUCED_TO_SELF = 0x000401E2;
  MonikerTarget target_;
};

}  // namespace

IMoniker* CreateMoniker(MonikerTarget target) { return new (std::nothrow) Moniker(std::move(target)); }

// Takes over the caller's references, even when it returns null for lack of memory. No entry may
// be null.
IEnumMoniker* CreateMonikerEnumerator(std::vector<IMoniker*> monikers) {
  // The list is copied, not moved, because the loop below still needs it. The enumerator adds its
  // references first, so no moniker drops to zero in between.
  auto* e = new (std::nothrow) ListEnumerator<IEnumMoniker, IMoniker>(monikers, 0);
  // Whatever happens, the list's own references go: the enumerator holds its own.
  for (IMoniker* m : monikers) m->Release();
  return e;
}

}  // namespace vs::dshow
