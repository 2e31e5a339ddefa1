// Effect settings in the registry: the stream form over a real effect and over a test object with
// chosen sizes, the parameter form over a test object with media parameters, the listing, and the
// class texts that could reach outside the presets key.
#include <gtest/gtest.h>

#include <cstring>

#include "com/apartment.h"
#include "com/memory_stream.h"
#include "com/persist.h"
#include "common/registry/registry_key.h"
#include "dshow/dmo.h"
#include "editor/effecthost/registry_presets.h"
#include "editor/effecthost/tests/effect_host_fixture.h"
#include "editor/kit/program_dll.h"
#include "effects/interfaces/gain_params.h"

namespace vs::effecthosttest {
namespace {

// Saves and loads presets against three sources: the gain filter from VsFxGain.dll, a TestSettings
// object whose sizes and parameters the test chooses, and bare class texts. A TestSettings goes
// through HoldSettings, which gives it a counted owner, while the test keeps steering it through
// the raw pointer. StoredValue reads the saved bytes straight from the registry, so the stored
// form is checked apart from the load functions. The class text picks the key, so a value is found
// only under the text it was saved with.
constexpr CLSID kTestClass = {0x5A1C00B1, 0x3C2B, 0x4D1E, {0x9F, 0x10, 0x6B, 0x0C, 0x2E, 0x71, 0x44, 0x02}};

// Answers IPersistStream with a chosen size bound and block, and media parameters.
class TestSettings final : public CUnknown, public IPersistStream, public IMediaParamInfo, public IMediaParams {
 public:
  TestSettings() : CUnknown("test settings", nullptr) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    // IPersist is a base of IPersistStream, so one pointer answers both queries.
    if (riid == IID_IPersistStream || riid == IID_IPersist) return GetInterface(static_cast<IPersistStream*>(this), object);
    // The two media parameter interfaces are offered only while mediaParams is true, so one object
    // can first refuse the parameter form and later accept it.
    if (riid == IID_IMediaParamInfo && mediaParams) return GetInterface(static_cast<IMediaParamInfo*>(this), object);
    if (riid == IID_IMediaParams && mediaParams) return GetInterface(static_cast<IMediaParams*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }
  STDMETHODIMP GetClassID(CLSID* id) override {
    *id = kTestClass;
    return S_OK;
  }
  // S_FALSE means "no unsaved changes", so a caller that saved only dirty objects would store
  // nothing in these tests.
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  // Reads as many bytes as sizeMax announces into a zeroed buffer, so whatever the stream does not
  // supply shows up as 0. A bound above 0x100000 reads nothing, which spares the test a huge
  // allocation.
  STDMETHODIMP Load(IStream* stream) override {
    loaded.assign(sizeMax.QuadPart > 0x100000 ? 0 : static_cast<size_t>(sizeMax.QuadPart), 0);
    ULONG read = 0;
    ++loads;
    return stream->Read(loaded.data(), static_cast<ULONG>(loaded.size()), &read);
  }
  // Writes the block whatever sizeMax says, so a test can announce 65536 bytes and write only 16.
  STDMETHODIMP Save(IStream* stream, BOOL) override {
    ULONG written = 0;
    return stream->Write(block.data(), static_cast<ULONG>(block.size()), &written);
  }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override {
    *size = sizeMax;
    return S_OK;
  }
  STDMETHODIMP GetParamCount(DWORD* count) override {
    *count = static_cast<DWORD>(params.size());
    return S_OK;
  }
  STDMETHODIMP GetParamInfo(DWORD, MP_PARAMINFO*) override { return E_NOTIMPL; }
  STDMETHODIMP GetParamText(DWORD, WCHAR**) override { return E_NOTIMPL; }
  STDMETHODIMP GetNumTimeFormats(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetSupportedTimeFormat(DWORD, GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentTimeFormat(GUID*, MP_TIMEDATA*) override { return E_NOTIMPL; }
  // Valid indexes run from 0 to params.size() - 1, matching the count that GetParamCount reports.
  STDMETHODIMP GetParam(DWORD index, MP_DATA* value) override {
    if (index >= params.size()) return E_INVALIDARG;
    *value = params[index];
    return S_OK;
  }
  STDMETHODIMP SetParam(DWORD index, MP_DATA value) override {
    if (index >= params.size()) return E_INVALIDARG;
    params[index] = value;
    return S_OK;
  }
  STDMETHODIMP AddEnvelope(DWORD, DWORD, MP_ENVELOPE_SEGMENT*) override { return E_NOTIMPL; }
  STDMETHODIMP FlushEnvelope(DWORD, REFERENCE_TIME, REFERENCE_TIME) override { return E_NOTIMPL; }
  STDMETHODIMP SetTimeFormat(GUID, MP_TIMEDATA) override { return E_NOTIMPL; }

  ULARGE_INTEGER sizeMax{};
  std::vector<BYTE> block;
  std::vector<BYTE> loaded;
  // Counted on entry to Load, so a test can tell a preset refused beforehand from one that reached
  // the object.
  int loads = 0;
  bool mediaParams = false;
  std::vector<float> params;
};

// Turns a new object, whose count starts at 0, into an owned one. The count goes 0, 1, 2 and back
// to 1, leaving the returned pointer as sole owner; the raw pointer is good only as long as that
// one lives. Had the query failed, the release would delete the object.
ComPtr<IUnknown> HoldSettings(TestSettings* settings) {
  settings->NonDelegatingAddRef();
  ComPtr<IUnknown> held;
  settings->NonDelegatingQueryInterface(IID_IUnknown, held.ReleaseAndGetVoidAddressOf());
  settings->NonDelegatingRelease();
  return held;
}

// Reads a value with room for 0x20000 bytes, twice the largest block the stream form takes. A
// missing value and an empty one both come back as an empty vector.
std::vector<BYTE> StoredValue(const std::string& classText, const char* name) {
  std::vector<BYTE> value(0x20000);
  bool read = false;
  DWORD size = 0;
  ReadPresetValue(classText.c_str(), name, value.data(), static_cast<DWORD>(value.size()), &read, &size);
  value.resize(read ? size : 0);
  return value;
}

using RegistryPresets = EffectHostTest;

TEST_F(RegistryPresets, AGainPresetSavedAndLoadedRestoresTheSameBytes) {
  ComPtr<IBaseFilter> gain;
  ASSERT_EQ(CreateProgramDllObject("VsFxGain.dll", CLSID_GainFilter, IID_IBaseFilter, gain.ReleaseAndGetVoidAddressOf()), S_OK);
  ComPtr<IGainParams> params;
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(gain.As(&params), S_OK);
  ASSERT_EQ(gain.As(&persist), S_OK);
  ASSERT_EQ(params->SetGain(150.0f), S_OK);
  ASSERT_EQ(SaveStreamPreset(gain.Get(), "Louder"), S_OK);

  // The value is the stream's block: what Save writes, in front.
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(persist->Save(stream.Get(), FALSE), S_OK);
  HGLOBAL memory = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(stream.Get(), &memory), S_OK);
  ULARGE_INTEGER written{};
  const LARGE_INTEGER zero{};
  // A seek of zero from the current position reports where Save stopped, which is the number of
  // bytes written. The size of the memory block would not do, since it can be larger than the
  // stream's content.
  stream->Seek(zero, STREAM_SEEK_CUR, &written);
  const auto* saved = static_cast<const BYTE*>(GlobalLock(memory));
  // Copied before the unlock, because the pointer holds only while the memory is locked.
  const std::vector<BYTE> expected(saved, saved + written.QuadPart);
  GlobalUnlock(memory);
  const std::vector<BYTE> stored = StoredValue(PresetClassText(CLSID_GainFilter), "Louder");
  // The stored value may be longer than what Save wrote, so only its front is compared.
  ASSERT_GE(stored.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), stored.begin()));

  // Moves the gain away from 150, so that a load which did nothing could not pass.
  ASSERT_EQ(params->SetGain(50.0f), S_OK);
  ASSERT_EQ(LoadStreamPreset(gain.Get(), "Louder"), S_OK);
  float percent = 0;
  params->GetGain(&percent);
  EXPECT_FLOAT_EQ(percent, 150.0f);
  // S_FALSE is a success code: a caller testing only for failure would not notice that the preset
  // is missing.
  EXPECT_EQ(LoadStreamPreset(gain.Get(), "Missing"), S_FALSE);
  params->GetGain(&percent);
  EXPECT_FLOAT_EQ(percent, 150.0f) << "a missing value leaves the settings";
}

// The limit is inclusive: 0x10000 passes and 0x10001 does not. The third bound, 0x100000010, has
// 0x10 in its low 32 bits, so a check of that half alone would take it for 16 bytes.
TEST_F(RegistryPresets, TheStreamFormTakesBlocksUpTo65536BytesAndFitsStoredValuesToTheBlock) {
  const std::string classText = PresetClassText(kTestClass);
  struct Case {
    ULONGLONG sizeMax;
    HRESULT result;
  } cases[] = {{0x10000, S_OK}, {0x10001, E_OUTOFMEMORY}, {0x100000010ull, E_OUTOFMEMORY}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sizeMax);
    auto* settings = new TestSettings;
    ComPtr<IUnknown> held = HoldSettings(settings);
    settings->sizeMax.QuadPart = c.sizeMax;
    settings->block.assign(16, 0x5A);
    EXPECT_EQ(SaveStreamPreset(held.Get(), "Sized"), c.result);
    EXPECT_EQ(LoadStreamPreset(held.Get(), "Sized"), c.result);
    EXPECT_EQ(settings->loads, c.result == S_OK ? 1 : 0);
    // Clears the value for the next case and also proves what the save did: after a refusal there
    // must be nothing to delete.
    ASSERT_EQ(DeletePresetValue(classText.c_str(), "Sized"), c.result == S_OK ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  }

  // A value shorter than the block fills its front; a longer one is cut at the block's size.
  auto* settings = new TestSettings;
  ComPtr<IUnknown> held = HoldSettings(settings);
  settings->sizeMax.QuadPart = 8;
  const BYTE shorter[4] = {1, 2, 3, 4};
  // Written directly, past SaveStreamPreset, to get a length that differs from the 8 bytes the
  // object announces.
  ASSERT_EQ(WritePresetValue(classText.c_str(), "Short", shorter, sizeof shorter), ERROR_SUCCESS);
  ASSERT_EQ(LoadStreamPreset(held.Get(), "Short"), S_OK);
  EXPECT_EQ(settings->loaded, (std::vector<BYTE>{1, 2, 3, 4, 0, 0, 0, 0}));
  const BYTE longer[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
  ASSERT_EQ(WritePresetValue(classText.c_str(), "Long", longer, sizeof longer), ERROR_SUCCESS);
  ASSERT_EQ(LoadStreamPreset(held.Get(), "Long"), S_OK);
  EXPECT_EQ(settings->loaded, (std::vector<BYTE>{9, 8, 7, 6, 5, 4, 3, 2}));
}

TEST_F(RegistryPresets, TheParameterFormStoresOneLittleEndianFloatPerParameterUnderTheDmosClass) {
  constexpr CLSID kDmo = {0x5A1C00B2, 0x3C2B, 0x4D1E, {0x9F, 0x10, 0x6B, 0x0C, 0x2E, 0x71, 0x44, 0x03}};
  auto* settings = new TestSettings;
  ComPtr<IUnknown> held = HoldSettings(settings);
  // mediaParams is still false here, so the object has no parameter interfaces to offer.
  EXPECT_EQ(SaveParameterPreset(held.Get(), kDmo, "P"), E_NOINTERFACE);
  settings->mediaParams = true;
  settings->params = {1.0f, -0.5f, 440.0f};
  ASSERT_EQ(SaveParameterPreset(held.Get(), kDmo, "P"), S_OK);
  // Three floats of 4 bytes, low byte first: 1.0 is 0x3F800000, -0.5 is 0xBF000000 and 440.0 is
  // 0x43DC0000.
  EXPECT_EQ(StoredValue(PresetClassText(kDmo), "P"),
            (std::vector<BYTE>{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xBF, 0x00, 0x00, 0xDC, 0x43}));
  EXPECT_TRUE(StoredValue(PresetClassText(kTestClass), "P").empty()) << "keyed by the DMO, not the object";
  // Zeroed but still three entries long, because the parameter count comes from this vector's
  // size.
  settings->params = {0, 0, 0};
  ASSERT_EQ(LoadParameterPreset(held.Get(), kDmo, "P"), S_OK);
  EXPECT_EQ(settings->params, (std::vector<float>{1.0f, -0.5f, 440.0f}));
  settings->params = {7, 7, 7};
  EXPECT_EQ(LoadParameterPreset(held.Get(), kDmo, "None"), S_FALSE);
  EXPECT_EQ(settings->params, (std::vector<float>{7, 7, 7}));
}

TEST_F(RegistryPresets, TheVstFormIsKeyedByTheDisplayNameAndLoadsOnlyAnExactBlock) {
  const std::vector<float> values = {0.25f, 1.0f};
  ASSERT_EQ(SaveVstPreset("Echo Box", "(UnTitled)", values), S_OK);
  EXPECT_EQ(StoredValue("Echo Box", "(UnTitled)"), (std::vector<BYTE>{0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x80, 0x3F}));
  std::vector<float> loaded;
  ASSERT_EQ(LoadVstPreset("Echo Box", "(UnTitled)", 2, &loaded), S_OK);
  EXPECT_EQ(loaded, values);
  // A plug-in with another parameter count, a value of another type, or none: nothing is applied.
  loaded.clear();
  // The stored value has 8 bytes; three parameters would need 12 and one would need 4, so neither
  // count matches.
  EXPECT_EQ(LoadVstPreset("Echo Box", "(UnTitled)", 3, &loaded), S_FALSE);
  EXPECT_EQ(LoadVstPreset("Echo Box", "(UnTitled)", 1, &loaded), S_FALSE);
  EXPECT_EQ(LoadVstPreset("Echo Box", "Missing", 2, &loaded), S_FALSE);
  EXPECT_TRUE(loaded.empty());
  std::string path;
  ASSERT_EQ(FormatPresetKey("Echo Box", &path), S_OK);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  // Eight bytes with the terminator, exactly the size of two floats, so only the REG_SZ type can
  // be the reason for refusing it.
  const char text[8] = "abcdefg";
  RegSetValueExA(key, "Typed", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
  RegCloseKey(key);
  EXPECT_EQ(LoadVstPreset("Echo Box", "Typed", 2, &loaded), S_FALSE);
  EXPECT_TRUE(loaded.empty());
  // A file name is outside text: one holding a separator never names a key.
  EXPECT_EQ(SaveVstPreset("x\\..\\..\\Settings", "(UnTitled)", values), E_INVALIDARG);
  // E_INVALIDARG sets a name that cannot be a key apart from a preset that is merely missing,
  // which gives S_FALSE.
  EXPECT_EQ(LoadVstPreset("a/b", "(UnTitled)", 2, &loaded), E_INVALIDARG);
}

TEST_F(RegistryPresets, TheListKeepsTheRegistrysOrderWithoutUntitledAndClassTextsStayInsideTheKey) {
  const std::string classText = "Listed Plugin";
  EXPECT_TRUE(ListRegistryPresets(classText.c_str()).empty());
  const BYTE one = 1;
  // Written in an order that a case-blind sort would change: it would put alpha before Zeta.
  for (const char* name : {"Zeta", "(UnTitled)", "alpha"})
    ASSERT_EQ(WritePresetValue(classText.c_str(), name, &one, 1), ERROR_SUCCESS);
  EXPECT_EQ(ListRegistryPresets(classText.c_str()), (std::vector<std::string>{"Zeta", "alpha"}));

  std::string key;
  ASSERT_EQ(FormatPresetKey("{22F395B4-7A49-4BAE-8BAF-31482A03C00C}", &key), S_OK);
  EXPECT_EQ(key, "Software\\Velnor\\VelnorSound5 US\\Effecters\\Presets\\{22F395B4-7A49-4BAE-8BAF-31482A03C00C}");
  // One text climbs out with backslashes, one holds a forward slash, and the empty one would name
  // the presets key itself.
  for (const char* bad : {"..\\..\\Run", "a/b", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(FormatPresetKey(bad, &key), E_INVALIDARG);
    // The write reports a Win32 error code where FormatPresetKey reports an HRESULT, so the same
    // bad text gives a different value here.
    EXPECT_EQ(WritePresetValue(bad, "x", &one, 1), ERROR_INVALID_NAME);
  }
  EXPECT_EQ(PresetClassText(kTestClass), "{5A1C00B1-3C2B-4D1E-9F10-6B0C2E714402}");
}

}  // namespace
}  // namespace vs::effecthosttest
