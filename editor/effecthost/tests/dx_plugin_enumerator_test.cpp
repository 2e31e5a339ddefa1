// DirectX plug-in discovery in the test's own hive: audio transform filters registered with the
// mapper and named by their class key, the ones left out, and the order and command ids the
// Plugins menu gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "com/activation.h"
#include "com/apartment.h"
#include "com/com_ptr.h"
#include "dshow/filter_mapper.h"
#include "dshow/interfaces.h"
#include "dshow/setup.h"
#include "editor/effecthost/dx_plugin_enumerator.h"
#include "editor/effecthost/tests/effect_host_fixture.h"
#include "kernel/registry.h"

namespace {

using vs::com::ComPtr;

CLSID TestClass(int n) { return {0x5A1C00C0u + static_cast<unsigned>(n), 0x3C2B, 0x4D1E, {0x9F, 0x10, 0x6B, 0x0C, 0x2E, 0x71, 0x44, 0x10}}; }

class DxPluginDiscovery : public vs::effecthosttest::EffectHostTest {
 protected:
  void SetUp() override {
    EffectHostTest::SetUp();
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                               mapper.ReleaseAndGetVoidAddressOf()),
              S_OK);
  }
  void TearDown() override {
    for (const CLSID& clsid : registered) {
      mapper->UnregisterFilter(nullptr, nullptr, clsid);
      RegDeleteTree(HKEY_CLASSES_ROOT, ("CLSID\\" + vs::com::GuidToString(clsid)).c_str());
    }
    mapper = nullptr;
    EffectHostTest::TearDown();
  }
  // A filter with an audio input and, unless `renderer`, an audio output, whose class key is named
  // `name` (none: no default value).
  void Register(const CLSID& clsid, const char* name, bool renderer = false) {
    const REGPINTYPES type = {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM};
    const REGFILTERPINS2 pins[2] = {{0, 1, 1, &type, 0, nullptr, nullptr},
                                    {REG_PINFLAG_B_OUTPUT, 1, 1, &type, 0, nullptr, nullptr}};
    REGFILTER2 data{};
    data.dwVersion = 2;
    data.dwMerit = MERIT_DO_NOT_USE;
    data.cPins2 = renderer ? 1 : 2;
    data.rgPins2 = pins;
    ASSERT_EQ(mapper->RegisterFilter(clsid, u"mapper name", nullptr, nullptr, nullptr, &data), S_OK);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, ("CLSID\\" + vs::com::GuidToString(clsid)).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (name) {
      RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                     static_cast<DWORD>(std::strlen(name) + 1));
    }
    RegCloseKey(key);
    registered.push_back(clsid);
  }

  ComPtr<IFilterMapper2> mapper;
  std::vector<CLSID> registered;
};

TEST_F(DxPluginDiscovery, ListsNamedAudioTransformsAndLeavesOutTheOthers) {
  const CLSID excluded = {0xA2551F60, 0x705F, 0x11CF, {0xA4, 0x24, 0x00, 0xAA, 0x00, 0x37, 0x35, 0xBE}};
  Register(TestClass(1), "Zest Echo");
  Register(TestClass(2), "");                   // nameless
  Register(TestClass(3), nullptr);              // no default value
  Register(TestClass(4), "Velnor Gain");        // the program's own
  Register(TestClass(5), "velnor chorus");      // another maker's, in lower case
  Register(TestClass(6), "Amp");
  Register(TestClass(7), "Amp");                // a second plug-in of the same name
  Register(TestClass(8), "Speaker", true);      // no output: not a transform
  Register(excluded, "System Thing");

  std::vector<std::unique_ptr<DxPluginInfo>> found;
  ASSERT_EQ(DxPluginEnumerator::Enumerate(&found), S_OK);
  std::vector<std::string> names;
  for (const auto& info : found) {
    names.push_back(info->name);
    EXPECT_TRUE(info->dllName.empty());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Amp", "Amp", "Zest Echo", "velnor chorus"}));
  EXPECT_TRUE(DxPluginEnumerator::IsExcluded(excluded));
  EXPECT_FALSE(DxPluginEnumerator::IsExcluded(TestClass(1)));

  // The menu's list sorts them; an entry's command is the first id plus its position.
  std::unique_ptr<PluginList> list = BuildDirectXPluginList();
  ASSERT_EQ(list->Count(), 4);
  EXPECT_EQ(list->Text(0), "Amp");
  EXPECT_EQ(list->Text(1), "Amp");
  EXPECT_EQ(list->Text(2), "velnor chorus");
  EXPECT_EQ(list->Text(3), "Zest Echo");
  const CLSID first = list->RecordAs<DxPluginInfo>(0)->clsid, second = list->RecordAs<DxPluginInfo>(1)->clsid;
  EXPECT_TRUE((first == TestClass(6) && second == TestClass(7)) || (first == TestClass(7) && second == TestClass(6)));
  EXPECT_EQ(list->RecordAs<DxPluginInfo>(3)->clsid, TestClass(1));
  EXPECT_EQ(kFirstDirectXPluginCommand + 3, 34003u);
}

TEST_F(DxPluginDiscovery, AnEmptyHiveGivesAnEmptyList) {
  std::vector<std::unique_ptr<DxPluginInfo>> found;
  EXPECT_EQ(DxPluginEnumerator::Enumerate(&found), S_OK);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(DxPluginEnumerator::Enumerate(nullptr), E_POINTER);
}

}  // namespace
