// The Plugins submenus: the lists built from a VST folder and the DMOs of the test's own hive, the
// submenus filled once when they open, and every copy reset after a rebuild.
#include <filesystem>
#include <fstream>

#include "common/registry/settings_store.h"
#include "dshow/dmo.h"
#include "editor/effecthost/dx_plugin_enumerator.h"
#include "editor/kit/app_settings.h"
#include "editor/shell/main_frame.h"
#include "editor/kit/plugin_list.h"
#include "editor/shell/qn_app.h"
#include "editor/kit/resource.h"
#include "app_test_support.h"

namespace {

using namespace shell_test;
namespace fs = std::filesystem;

constexpr GUID kTestEchoDmo = {0x5EE1A0D1, 0x1234, 0x4ABC, {0x9A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};

// A fresh folder holding empty files of these names.
std::string FolderWith(const std::string& name, std::initializer_list<std::string> files) {
  const std::string folder = vs::testing::TestPath(name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const std::string& file : files) std::ofstream(folder + "/" + file).put('x');
  return folder;
}

struct Item {
  UINT id;
  std::string text;
  bool grayed;
};

std::vector<Item> ItemsOf(HMENU menu) {
  std::vector<Item> items;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    char text[300] = {};
    GetMenuString(menu, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
    items.push_back({GetMenuItemID(menu, i), text, (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED) != 0});
  }
  return items;
}

TEST(PluginLists, VstDllsAreListedCaseInsensitivelyWithoutTheirExtension) {
  const std::string folder = FolderWith("vst", {"b.dll", "A.DLL", ".dll", "c.txt", "Zed.Dll", std::string("\xff\xfe.dll")});
  auto list = BuildVstPluginList(folder);
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(list->MenuText(0), "A");
  EXPECT_EQ(list->MenuText(1), "b");
  EXPECT_EQ(list->MenuText(2), "Zed");
  EXPECT_EQ(list->Text(0), "A.DLL");
  EXPECT_EQ(list->RecordAs<VstPluginEntry>(1)->path, folder + "\\b.dll");
  // A position past the list, as a command from before a rebuild, has no record.
  EXPECT_EQ(list->Record(3), nullptr);
  EXPECT_EQ(list->Record(-1), nullptr);
  EXPECT_EQ(BuildVstPluginList(vs::testing::TestPath("no-such-folder"))->Count(), 0);
  EXPECT_EQ(BuildVstPluginList(folder + "/c.txt")->Count(), 0) << "not a folder";
  EXPECT_EQ(BuildVstPluginList("")->Count(), 0);
  EXPECT_EQ(BuildDirectXPluginList()->Count(), 0);
}

TEST(PluginLists, TheDmosOfTheHiveAreListedKeyedOnesIncluded) {
  EXPECT_EQ(BuildDmoPluginList()->Count(), 0);
  const DMO_PARTIAL_MEDIATYPE pcm = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
  ASSERT_EQ(DMORegister(u"Test Echo", kTestEchoDmo, DMOCATEGORY_AUDIO_EFFECT, DMO_REGISTERF_IS_KEYED, 1, &pcm, 1, &pcm),
            S_OK);
  // A name too long for 260 bytes is left out.
  const std::u16string longName(300, u'x');
  constexpr GUID kLong = {0x5EE1A0D2, 0x1234, 0x4ABC, {0x9A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};
  DMORegister(longName.c_str(), kLong, DMOCATEGORY_AUDIO_EFFECT, 0, 1, &pcm, 1, &pcm);
  auto list = BuildDmoPluginList();
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(list->Text(0), "Test Echo");
  EXPECT_EQ(list->RecordAs<DmoPluginEntry>(0)->clsid, kTestEchoDmo);
  DMOUnregister(kTestEchoDmo, DMOCATEGORY_AUDIO_EFFECT);
  DMOUnregister(kLong, DMOCATEGORY_AUDIO_EFFECT);
}

class PluginMenusTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    vst_ = FolderWith("vst-menu", {"b.dll", "A.DLL"});
    WriteSettingString(kSettingsSection, "VSTPath", vst_.c_str());
    ASSERT_TRUE(NewApp().InitInstance());
    Pump();
  }
  CMainFrame* Frame() const { return app_->MainFrame(); }
  // The submenu of the Plugins popup of `menu` at `index` (0 DirectX, 1 DMO, 2 VST).
  static HMENU Submenu(HMENU menu, int index) {
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      char text[64] = {};
      GetMenuString(menu, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
      if (std::string(text) == "&Plugins") return GetSubMenu(GetSubMenu(menu, i), index);
    }
    return nullptr;
  }
  void Open(HMENU popup) { Frame()->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0); }
  std::string vst_;
};

TEST_F(PluginMenusTest, ASubmenuIsFilledOnceAndItsPlaceholderGoes) {
  const std::vector<HMENU> menus = app_->DocumentMenus();
  ASSERT_FALSE(menus.empty());
  HMENU vst = Submenu(menus.front(), 2);
  ASSERT_NE(vst, nullptr);
  ASSERT_EQ(ItemsOf(vst).size(), 1u);
  EXPECT_EQ(ItemsOf(vst)[0].id, static_cast<UINT>(ID_PLUGIN_VST_NONE));
  Open(vst);
  auto items = ItemsOf(vst);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, 36000u);
  EXPECT_EQ(items[0].text, "A");
  EXPECT_EQ(items[1].id, 36001u);
  EXPECT_EQ(items[1].text, "b");
  Open(vst);
  EXPECT_EQ(ItemsOf(vst).size(), 2u) << "filled once";
  // An empty list keeps the grayed placeholder alone.
  HMENU dmo = Submenu(menus.front(), 1);
  Open(dmo);
  items = ItemsOf(dmo);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, "Not Found");
  EXPECT_TRUE(items[0].grayed);
  EXPECT_EQ(Frame()->VstPlugins()->RecordAs<VstPluginEntry>(0)->displayName, "A");
}

TEST_F(PluginMenusTest, AfterARebuildEveryCopyOfTheSubmenusIsReset) {
  const std::vector<HMENU> menus = app_->DocumentMenus();
  HMENU shown = LoadMenu(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDR_MULTITRACK));
  Frame()->SetSharedMenu(shown);
  for (HMENU menu : {menus.front(), shown}) Open(Submenu(menu, 2));
  ASSERT_EQ(ItemsOf(Submenu(shown, 2)).size(), 2u);
  // The folder changes: the rebuilt list has one entry, and no copy keeps the old items.
  fs::remove(vst_ + "/A.DLL");
  Frame()->BuildVstPluginMenu();
  Frame()->ResetPluginMenu(IDS_PLUGIN_VST);
  for (HMENU menu : {menus.front(), shown}) {
    const auto items = ItemsOf(Submenu(menu, 2));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, static_cast<UINT>(ID_PLUGIN_VST_NONE));
    EXPECT_EQ(items[0].text, "Not Found");
    EXPECT_TRUE(items[0].grayed);
  }
  // The old second position no longer names an entry.
  EXPECT_EQ(Frame()->VstPlugins()->Record(1), nullptr);
  Open(Submenu(shown, 2));
  const auto items = ItemsOf(Submenu(shown, 2));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, "b");
  Frame()->SetSharedMenu(nullptr);
  DestroyMenu(shown);
}

}  // namespace
