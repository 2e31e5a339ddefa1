// The DirectX probe over fixture libraries, the live probe, and the renderer chosen by the device
// settings.
#include <filesystem>

#include "com/apartment.h"
#include "common/registry/settings_store.h"
#include "dshow/audio_renderer.h"
#include "dshow/filter_mapper.h"
#include "dshow/interfaces.h"
#include "dshow/moniker.h"
#include "editor/kit/audio_renderer_choice.h"
#include "editor/shell/directx_probe.h"
#include "kernel/text.h"
#include "shell_test_support.h"

namespace {

namespace fs = std::filesystem;

// Makes a new folder for every call by counting up, so the libraries laid out for one probe can't
// influence the next. All the names are copies of one fixture and so carry the same version,
// 5.3.2600.2180; what differs between probes is which names exist. copy_file has no overwrite
// option here, so a name given twice would throw.
std::string Folder(const std::vector<std::string>& libraries) {
  static int count = 0;
  const std::string folder = vs::testing::TestPath("system" + std::to_string(count++));
  fs::create_directories(folder);
  for (const auto& name : libraries) fs::copy_file(vs::testing::TestBinary("VsShellTestVersion.so"), folder + "/" + name);
  return folder;
}

// Runs the rules that DirectXRules hands out over a folder of the test's choice. The answer is a
// packed version, or 0 when no rule passes.
DWORD Probe(const std::string& folder) {
  const DirectXRule* rules = nullptr;
  const size_t count = DirectXRules(nullptr, &rules);
  return ProbeDirectXVersion(folder, rules, count);
}

TEST(DirectXProbe, ReadsTheFileVersionsOfTheFoldersLibraries) {
  uint64_t version = 0;
  ASSERT_EQ(ReadFileVersion(vs::testing::TestBinary("VsShellTestVersion.so").c_str(), &version), S_OK);
  EXPECT_EQ(version, MakeFileVersion(5, 3, 2600, 2180));
  // This library exists but yields no version, which is E_FAIL; a null path is told apart as
  // E_INVALIDARG.
  EXPECT_EQ(ReadFileVersion(vs::testing::TestBinary("VsShellTestNoEntry.so").c_str(), &version), E_FAIL);
  EXPECT_EQ(ReadFileVersion(nullptr, &version), E_INVALIDARG);
  EXPECT_EQ(CompareFileVersion(MakeFileVersion(5, 3, 0, 0), MakeFileVersion(5, 1, 2600, 901)), 1);
  EXPECT_EQ(CompareFileVersion(MakeFileVersion(4, 8, 1, 881), MakeFileVersion(4, 8, 1, 881)), 0);

  // ddraw and d3d8 at 5.03.2600.2180: the 8.0 and both 8.1 rules pass.
  EXPECT_EQ(Probe(Folder({"ddraw.dll", "d3d8.dll"})), 0x80101u);
  // The packed value reads as major, minor and letter bytes: 08, 01, 01 give "8.1a". A letter byte
  // of 0 adds nothing, as in 0x90000 below.
  EXPECT_EQ(DirectXVersionText(0x80101), "8.1a");
  // Any readable d3d9 ends the probe at 9.0.
  EXPECT_EQ(Probe(Folder({"d3d9.dll"})), 0x90000u);
  EXPECT_EQ(DirectXVersionText(0x90000), "9.0");
  // An empty folder and a missing one give the same 0, so a caller can't tell them apart.
  EXPECT_EQ(Probe(Folder({})), 0u);
  EXPECT_EQ(Probe(vs::testing::TestPath("no-such-folder")), 0u);
  EXPECT_EQ(DirectXVersionText(0), "0.0");
}

TEST(DirectXProbe, TheLiveProbeReadsTheLayersGraphLibrary) {
  DWORD version = 1;
  char text[8];
  ASSERT_EQ(GetDirectXVersion(&version, text, sizeof(text)), S_OK);
  EXPECT_EQ(version, 0x90000u);
  EXPECT_STREQ(text, "9.0");
  // Two bytes hold one character and the terminator, so "9.0" is cut to "9". The version pointer
  // may be null when just the text is wanted.
  char tiny[2];
  GetDirectXVersion(nullptr, tiny, sizeof(tiny));
  EXPECT_STREQ(tiny, "9");
}

// The class is zeroed first, so a failed GetClassID compares unequal to both renderer classes
// instead of reading garbage.
CLSID ClassOf(IBaseFilter* filter) {
  CLSID clsid{};
  filter->GetClassID(&clsid);
  return clsid;
}

// The friendly name of the first device of the category with class `clsid`.
std::string FirstDeviceName(REFCLSID clsid) {
  IEnumMoniker* monikers = nullptr;
  // An answer other than S_OK, or no enumerator, counts as a category without devices and gives an
  // empty name.
  if (CreateDeviceEnumerator(CLSID_AudioRendererCategory, &monikers) != S_OK || !monikers) return {};
  std::string found;
  IMoniker* moniker = nullptr;
  // The name is tested before Next, so no further moniker is fetched, and none is left to release,
  // once a name is found.
  while (found.empty() && monikers->Next(1, &moniker, nullptr) == S_OK) {
    IPropertyBag* bag = nullptr;
    if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
      VARIANT name, id;
      VariantInit(&name);
      VariantInit(&id);
      // Setting the type to VT_BSTR beforehand asks the bag for strings. It also keeps
      // VariantClear harmless after a failed Read, since the string is then still null.
      name.vt = id.vt = VT_BSTR;
      CLSID c{};
      // The class is checked before the name is read, so devices of other classes cost one Read
      // and leave found empty.
      if (SUCCEEDED(bag->Read(reinterpret_cast<LPCWSTR>(u"CLSID"), &id, nullptr)) && SUCCEEDED(CLSIDFromString(id.bstrVal, &c)) &&
          IsEqualGUID(c, clsid) && SUCCEEDED(bag->Read(reinterpret_cast<LPCWSTR>(u"FriendlyName"), &name, nullptr))) {
        char text[MAX_PATH] = {};
        // One byte less than the buffer is offered, so the zero put there by the initializer
        // always ends the text.
        WideCharToMultiByte(CP_ACP, 0, name.bstrVal, -1, text, sizeof(text) - 1, nullptr, nullptr);
        found = text;
      }
      VariantClear(&name);
      VariantClear(&id);
      bag->Release();
    }
    moniker->Release();
  }
  monikers->Release();
  return found;
}

TEST(AudioRenderer, FollowsTheDeviceSettings) {
  // COM has to be up before a filter is created, and each filter is released before the matching
  // CoUninitialize at the end.
  CoInitialize(nullptr);
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(CreateAudioRendererFilter(&filter), S_OK);
  EXPECT_TRUE(IsEqualGUID(ClassOf(filter), CLSID_AudioRender));
  filter->Release();
  EXPECT_TRUE(IsPlaybackDeviceAvailable());

  // DirectSound by a part of a device's name, and by a name of nothing (its default device).
  WriteSettingInt("Settings", "DirectSoundUse", 1);
  const std::string name = FirstDeviceName(CLSID_DSoundRender);
  ASSERT_FALSE(name.empty());
  // The first name is cut from the middle: for 12 characters it is the 6 that start at offset 4. A
  // match on the whole name or on its beginning wouldn't find it.
  for (const std::string& wanted : {name.substr(name.size() / 3, name.size() / 2), std::string("no such device")}) {
    WriteSettingString("Settings", "DirectSoundDevice", wanted.c_str());
    filter = nullptr;
    ASSERT_EQ(CreateAudioRendererFilter(&filter), S_OK) << wanted;
    EXPECT_TRUE(IsEqualGUID(ClassOf(filter), CLSID_DSoundRender)) << wanted;
    filter->Release();
  }
  // A WaveOut name of nothing falls back to the default WaveOut device.
  WriteSettingInt("Settings", "DirectSoundUse", 0);
  // DirectSoundDevice still holds a name at this point, so the result also shows that
  // DirectSoundUse decides, not the presence of a device name.
  WriteSettingString("Settings", "WaveOutDevice", "gone");
  filter = nullptr;
  ASSERT_EQ(CreateAudioRendererFilter(&filter), S_OK);
  EXPECT_TRUE(IsEqualGUID(ClassOf(filter), CLSID_AudioRender));
  filter->Release();
  EXPECT_EQ(CreateAudioRendererFilter(nullptr), E_POINTER);
  CoUninitialize();
}

}  // namespace
