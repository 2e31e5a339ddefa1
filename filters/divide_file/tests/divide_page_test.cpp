// The divide-file filter's page under Qt's offscreen platform, in the layer's property frame: the
// WAV writer's settings window takes the page's place, and OK stores the settings in the filter's
// profile.
#include <gtest/gtest.h>

#include <cstdlib>

#include "com/task_memory.h"
#include "common/registry/registry_key.h"
#include "filters/common/tests/filter_test_support.h"
#include "filters/divide_file/divide_file_interface.h"
#include "modules/testing/chain_support.h"
#include "ui/property_page.h"
#include "ui/ui_start.h"
#include "user/windows.h"

namespace filtertest {
namespace {

int CountDescendants(HWND window) {
  int n = 0;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    n += 1 + CountDescendants(child);
  }
  return n;
}

int gControls = 0;
bool gEndedByOk = false;

void PressOk(HWND frame) {
  gControls = CountDescendants(frame);
  SendMessage(frame, WM_COMMAND, IDOK, 0);
  gEndedByOk = !IsWindowVisible(frame) || !IsWindow(frame);
  if (IsWindow(frame)) EndDialog(frame, IDCANCEL);
}

TEST(DividePageTest, ShowsTheWriterSettingsAndStoresThemInTheProfile) {
  // The property frame creates the page by its class: registered in the test's own hive.
  ASSERT_EQ(vs::testing::RunChild({vs::testing::ProgramDir() + "/VsRegister", "--hive", std::getenv("VS_REGISTRY_DIR"),
                                   vs::testing::ProgramDir() + "/VsDivideFilter.so"}),
            0);
  ASSERT_TRUE(vs::ui::StartUi());
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    wave_test::Streams streams;
    ASSERT_NE(streams.manager, nullptr);
    FilterLibrary library("VsDivideFilter");
    ComPtr<IBaseFilter> filter = library.Create(CLSID_DivideFile);
    ComPtr<IDivideFile> control;
    ASSERT_EQ(filter.As(&control), S_OK);
    const std::string folder = vs::testing::TestPath("") + "/";
    ASSERT_EQ(control->SetFolder(folder.c_str()), S_OK);
    WaveFormat format;
    format.SetPcm(44100, 16, 2);
    ASSERT_EQ(control->SetFormat(&format), S_OK);
    ASSERT_EQ(control->SetOutputType(kDivideWav), S_OK);

    // The page's size follows the settings window's controls.
    ComPtr<IPropertyPage> page = library.Create<IPropertyPage>(CLSID_DivideFilePropertyPage);
    ASSERT_TRUE(page);
    IUnknown* objects[1] = {filter.Get()};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_NE(info.size.cx, 340) << info.size.cx << "x" << info.size.cy;
    EXPECT_GT(info.size.cx, 10);
    EXPECT_GT(info.size.cy, 10);
    CoTaskMemFree(info.pszTitle);
    ASSERT_EQ(page->SetObjects(0, nullptr), S_OK);

    vs::ui::SetPropertyFrameHook(&PressOk);
    EXPECT_EQ(vs::ui::ShowFilterPropertyPages(nullptr, filter.Get(), "Divide"), S_OK);
    vs::ui::SetPropertyFrameHook(nullptr);
    EXPECT_GT(gControls, 5) << "the WAV settings window inside the frame";
    EXPECT_TRUE(gEndedByOk);
  }
  RegistryKey key;
  ASSERT_EQ(key.Open("DivideFile\\WaveWriter"), ERROR_SUCCESS);
  BYTE stored[40] = {};
  DWORD size = sizeof stored;
  ASSERT_EQ(key.QueryBinary("WaveType", stored, &size), ERROR_SUCCESS);
  EXPECT_GE(size, 16u);
  CoUninitialize();
}

}  // namespace
}  // namespace filtertest
