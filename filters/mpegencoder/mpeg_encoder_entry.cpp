// The MPEG encoder library's class table and COM entries: the filter and its page. The filter is
// registered as a filter and again in the video compressor category.
#include "com/activation.h"
#include "com/com_ptr.h"
#include "dshow/dll_entry.h"
#include "dshow/filter_mapper.h"
#include "filters/mpegencoder/mpeg_encoder_filter.h"
#include "filters/mpegencoder/mpeg_encoder_page.h"

namespace {

// The first character goes into the lowest byte: 'Y', 'U', 'Y', '2' gives 0x32595559. The cast
// through uint8_t keeps a negative char from spreading its sign into the higher bytes.
constexpr GUID FourCc(char a, char b, char c, char d) {
  return VS_FOURCC_GUID(static_cast<DWORD>(static_cast<uint8_t>(a)) | static_cast<DWORD>(static_cast<uint8_t>(b)) << 8 |
                        static_cast<DWORD>(static_cast<uint8_t>(c)) << 16 |
                        static_cast<DWORD>(static_cast<uint8_t>(d)) << 24);
}

const GUID kIyuv = FourCc('I', 'Y', 'U', 'V');
const GUID kI420 = FourCc('I', '4', '2', '0');
const GUID kYv12 = FourCc('Y', 'V', '1', '2');
const GUID kYuy2 = FourCc('Y', 'U', 'Y', '2');
const GUID kY411 = FourCc('Y', '4', '1', '1');
const GUID kYvyu = FourCc('Y', 'V', 'Y', 'U');
const GUID kUyvy = FourCc('U', 'Y', 'V', 'Y');
const GUID kYvu9 = FourCc('Y', 'V', 'U', '9');
const GUID kVyuy = FourCc('V', 'Y', 'U', 'Y');
const GUID kCyuv = FourCc('c', 'y', 'u', 'v');

// The pin table below gives this array's length as a plain 12, so an entry added or removed here
// must change that number too.
const AMOVIESETUP_MEDIATYPE kVideoTypes[] = {
    {&MEDIATYPE_Video, &kIyuv}, {&MEDIATYPE_Video, &kIyuv}, {&MEDIATYPE_Video, &kI420}, {&MEDIATYPE_Video, &kYv12},
    {&MEDIATYPE_Video, &kYuy2}, {&MEDIATYPE_Video, &kY411}, {&MEDIATYPE_Video, &kYvyu}, {&MEDIATYPE_Video, &kUyvy},
    {&MEDIATYPE_Video, &kYvu9}, {&MEDIATYPE_Video, &kVyuy}, {&MEDIATYPE_Video, &kCyuv},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24},
};
const AMOVIESETUP_MEDIATYPE kAudioType = {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM};
const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {
    {&MEDIATYPE_MPEG2_PES, &MEDIASUBTYPE_MPEG2_VIDEO},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_PROGRAM},
};
// In the four flags the second marks an output pin. The type counts 12, 1 and 2 are written by
// hand and have to match the arrays above.
const AMOVIESETUP_PIN kPins[] = {
    {u"Video In", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 12, kVideoTypes},
    {u"PCM Audio In", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAudioType},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 2, kOutputTypes},
};
constexpr DWORD kMerit = 0x200000;
const AMOVIESETUP_FILTER kFilter = {&CLSID_MpegEncoder, u"Velnor MPEG Encoder", kMerit, 3, kPins};
constexpr const char16_t* kCategoryName = u"Velnor MPEG Encode For VelnorSound";

// COM must already be initialised on the calling thread for the creation to succeed.
HRESULT Mapper(vs::com::ComPtr<IFilterMapper2>& mapper) {
  return CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                          mapper.ReleaseAndGetVoidAddressOf());
}

}  // namespace

// The DirectShow base classes find the class table by this name and the next. Only the first entry
// carries filter data, so the page is registered as a plain COM class.
CFactoryTemplate g_Templates[] = {
    {u"Velnor Encoder", &CLSID_MpegEncoder, &MpegEncoderFilter::CreateInstance, nullptr, &kFilter},
    {u"Property Page", &CLSID_MpegEncoderPage, &MpegEncoderPage::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

// The base registers what the class table holds; the second step adds the entry in the compressor
// category. That entry uses version 1 data without pins, so it describes no media types.
VS_EXPORT HRESULT DllRegisterServer() {
  HRESULT hr = AMovieDllRegisterServer2(TRUE);
  if (FAILED(hr)) return hr;
  vs::com::ComPtr<IFilterMapper2> mapper;
  hr = Mapper(mapper);
  if (FAILED(hr)) return hr;
  REGFILTER2 data{};
  data.dwVersion = 1;
  data.dwMerit = kMerit;
  data.cPins = 0;
  data.rgPins = nullptr;
  // The same text serves as display name and instance name. DllUnregisterServer must pass the same
  // instance name to find the entry again.
  return mapper->RegisterFilter(CLSID_MpegEncoder, kCategoryName, nullptr, &kVideoCompressorCategory, kCategoryName, &data);
}

VS_EXPORT HRESULT DllUnregisterServer() {
  HRESULT hr = AMovieDllRegisterServer2(FALSE);
  if (FAILED(hr)) return hr;
  vs::com::ComPtr<IFilterMapper2> mapper;
  hr = Mapper(mapper);
  if (FAILED(hr)) return hr;
  hr = mapper->UnregisterFilter(&kVideoCompressorCategory, kCategoryName, CLSID_MpegEncoder);
  // An entry that is already gone counts as removed, so unregistering twice succeeds.
  return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : hr;
}
