// The filter mapper (CLSID_FilterMapper2): registered filters in the registry, by category, and
// their enumeration by merit and pin media types.
//
// A category is HKEY_CLASSES_ROOT\CLSID\{category} ("FriendlyName", "CLSID", "Merit"), listed under
// the category of categories; a filter of it is ...\Instance\<instance name> with "FriendlyName",
// "CLSID" and "FilterData", the merit and pins in a little-endian binary record of our own.
#pragma once

#include <string>
#include <vector>

#include "com/aggregation.h"
#include "dshow/moniker.h"
#include "dshow/setup.h"

inline constexpr IID IID_IFilterMapper2 = {0xB79BB0B0, 0x33C1, 0x11D1, {0xAB, 0xE1, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};
inline constexpr CLSID CLSID_FilterMapper2 = {0xCDA42200, 0xBD88, 0x11D0, {0xBD, 0x4E, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// The category of categories.
inline constexpr CLSID CLSID_ActiveMovieCategories = {0xDA4E3DA0, 0xD07D, 0x11D0, {0xBD, 0x50, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// Where filters go that register without a category.
inline constexpr CLSID CLSID_LegacyAmFilterCategory = {0x083863F1, 0x70DE, 0x11D0, {0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr CLSID CLSID_AudioRendererCategory = {0xE0F158E1, 0xCB04, 0x11D0, {0xBD, 0x4E, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

// EnumMatchingFilters flags.
#define MERIT_NO_FLAGS 0

struct IFilterMapper2 : IUnknown {
  STDMETHOD(CreateCategory)(REFCLSID category, DWORD merit, LPCWSTR description) = 0;
  // A null category is the legacy filter category; a null instance is the filter's CLSID text.
  STDMETHOD(UnregisterFilter)(const CLSID* category, LPCWSTR instance, REFCLSID filter) = 0;
  STDMETHOD(RegisterFilter)(REFCLSID filter, LPCWSTR name, IMoniker** moniker, const CLSID* category, LPCWSTR instance,
                            const REGFILTER2* data) = 0;
  // The filters of every category with at least `merit`, highest merit first. Types are pairs of
  // major type and subtype; GUID_NULL matches any (and, without exact match, a registered GUID_NULL
  // matches any asked type).
  STDMETHOD(EnumMatchingFilters)(IEnumMoniker** monikers, DWORD flags, BOOL exactMatch, DWORD merit, BOOL inputNeeded,
                                 DWORD inputTypeCount, const GUID* inputTypes, const REGPINMEDIUM* inputMedium,
                                 const CLSID* inputPinCategory, BOOL render, BOOL outputNeeded, DWORD outputTypeCount,
                                 const GUID* outputTypes, const REGPINMEDIUM* outputMedium,
                                 const CLSID* outputPinCategory) = 0;
};
VS_INTERFACE_IID(IFilterMapper2, IID_IFilterMapper2);

namespace vs::dshow {

struct RegisteredPin {
  DWORD flags = 0;  // REG_PINFLAG_B_*
  DWORD instances = 0;
  std::vector<std::pair<GUID, GUID>> types;
  std::vector<REGPINMEDIUM> mediums;
  GUID category = GUID_NULL;
};

struct RegisteredFilter {
  CLSID clsid = GUID_NULL;
  CLSID category = GUID_NULL;
  std::u16string instance;
  std::u16string name;
  DWORD merit = MERIT_DO_NOT_USE;
  std::vector<RegisteredPin> pins;
};

// The registration record of FilterData, and back; false for a damaged record.
std::vector<BYTE> EncodeFilterData(const REGFILTER2& data);
bool DecodeFilterData(const BYTE* data, size_t size, DWORD* merit, std::vector<RegisteredPin>* pins);

// The registered categories, and the filters of one, in registry order.
std::vector<CLSID> RegisteredCategories();
std::vector<RegisteredFilter> FiltersOfCategory(REFCLSID category);
// A moniker (one reference) that binds to the registered filter.
IMoniker* MonikerOfFilter(const RegisteredFilter& filter);

// Adds a filter of the layer's own to the built-in registry (never written to a hive).
HRESULT RegisterBuiltinFilter(REFCLSID category, const CLSID& clsid, LPCWSTR name, const REGFILTER2& data);
// Adds a category to the built-in registry.
HRESULT RegisterBuiltinCategory(REFCLSID category, DWORD merit, LPCWSTR description);

class FilterMapper final : public CUnknown, public IFilterMapper2 {
 public:
  explicit FilterMapper(IUnknown* outer);
  static HRESULT Create(IUnknown* outer, REFIID riid, void** object);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) override;
  STDMETHODIMP UnregisterFilter(const CLSID* category, LPCWSTR instance, REFCLSID filter) override;
  STDMETHODIMP RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker, const CLSID* category, LPCWSTR instance,
                              const REGFILTER2* data) override;
  STDMETHODIMP EnumMatchingFilters(IEnumMoniker** monikers, DWORD flags, BOOL exactMatch, DWORD merit, BOOL inputNeeded,
                                   DWORD inputTypeCount, const GUID* inputTypes, const REGPINMEDIUM* inputMedium,
                                   const CLSID* inputPinCategory, BOOL render, BOOL outputNeeded,
                                   DWORD outputTypeCount, const GUID* outputTypes, const REGPINMEDIUM* outputMedium,
                                   const CLSID* outputPinCategory) override;
};

}  // namespace vs::dshow
