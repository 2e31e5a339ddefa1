// Monikers of devices and registered filters: each names one object, binds to it, and gives its
// property bag; moniker enumerators walk a category.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "com/persist.h"
#include "dshow/property_bag.h"

struct IBindCtx;

inline constexpr IID IID_IMoniker = {0x0000000F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IEnumMoniker = {0x00000102, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IEnumMoniker;

struct IMoniker : IPersistStream {
  // Creates the object the moniker names and asks it for riid.
  STDMETHOD(BindToObject)(IBindCtx* context, IMoniker* left, REFIID riid, void** object) = 0;
  // IID_IPropertyBag gives the named object's properties.
  STDMETHOD(BindToStorage)(IBindCtx* context, IMoniker* left, REFIID riid, void** object) = 0;
  STDMETHOD(Reduce)(IBindCtx* context, DWORD howFar, IMoniker** toLeft, IMoniker** reduced) = 0;
  STDMETHOD(ComposeWith)(IMoniker* right, BOOL onlyIfNotGeneric, IMoniker** composite) = 0;
  STDMETHOD(Enum)(BOOL forward, IEnumMoniker** monikers) = 0;
  STDMETHOD(IsEqual)(IMoniker* other) = 0;
  STDMETHOD(Hash)(DWORD* hash) = 0;
  STDMETHOD(IsRunning)(IBindCtx* context, IMoniker* left, IMoniker* newlyRunning) = 0;
  STDMETHOD(GetTimeOfLastChange)(IBindCtx* context, IMoniker* left, FILETIME* time) = 0;
  STDMETHOD(Inverse)(IMoniker** inverse) = 0;
  STDMETHOD(CommonPrefixWith)(IMoniker* other, IMoniker** prefix) = 0;
  STDMETHOD(RelativePathTo)(IMoniker* other, IMoniker** path) = 0;
  // The name in task memory.
  STDMETHOD(GetDisplayName)(IBindCtx* context, IMoniker* left, LPWSTR* name) = 0;
  STDMETHOD(ParseDisplayName)(IBindCtx* context, IMoniker* left, LPWSTR name, ULONG* eaten, IMoniker** out) = 0;
  STDMETHOD(IsSystemMoniker)(DWORD* kind) = 0;
};
VS_INTERFACE_IID(IMoniker, IID_IMoniker);

struct IEnumMoniker : IUnknown {
  STDMETHOD(Next)(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
  STDMETHOD(Skip)(ULONG count) = 0;
  STDMETHOD(Reset)() = 0;
  STDMETHOD(Clone)(IEnumMoniker** clone) = 0;
};
VS_INTERFACE_IID(IEnumMoniker, IID_IEnumMoniker);

namespace vs::dshow {

// A property value: text or a 32-bit number.
struct PropertyValue {
  bool isText = true;
  std::u16string text;
  LONG number = 0;
};
using PropertyMap = std::map<std::u16string, PropertyValue>;

// What a moniker names: its display name, its properties and how it makes the object.
struct MonikerTarget {
  std::u16string displayName;
  PropertyMap properties;
  std::function<HRESULT(REFIID riid, void** object)> bind;
};

// A new moniker (one reference) over `target`, or null.
IMoniker* CreateMoniker(MonikerTarget target);
// An enumerator (one reference) over `monikers`, which it takes over.
IEnumMoniker* CreateMonikerEnumerator(std::vector<IMoniker*> monikers);

}  // namespace vs::dshow
