// The system device enumerator (CLSID_SystemDeviceEnum): monikers of the devices of a category. The
// audio renderer category lists the default DirectSound device, each DirectSound device, the default
// WaveOut device and each WaveOut device, then the filters registered in the category; any other
// category lists its registered filters. Each moniker's property bag holds "FriendlyName" and
// "CLSID", and "DSGuid" or "WaveOutId" for a device.
#pragma once

#include "com/aggregation.h"
#include "dshow/moniker.h"

inline constexpr IID IID_ICreateDevEnum = {0x29840822, 0x5B84, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr CLSID CLSID_SystemDeviceEnum = {0x62BE5D10, 0x60EB, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

struct ICreateDevEnum : IUnknown {
  // S_FALSE and no enumerator when the category has no devices.
  STDMETHOD(CreateClassEnumerator)(REFCLSID category, IEnumMoniker** monikers, DWORD flags) = 0;
};
VS_INTERFACE_IID(ICreateDevEnum, IID_ICreateDevEnum);

namespace vs::dshow {

class SystemDeviceEnum final : public CUnknown, public ICreateDevEnum {
 public:
  explicit SystemDeviceEnum(IUnknown* outer);
  static HRESULT Create(IUnknown* outer, REFIID riid, void** object);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP CreateClassEnumerator(REFCLSID category, IEnumMoniker** monikers, DWORD flags) override;
};

}  // namespace vs::dshow
