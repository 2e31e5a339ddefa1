// VsFxLoFi's page offscreen: its controls set the parameters, and each refreshes only what it
// shows while the parameter object's notification refreshes all of them.
#include "effects/framework/tests/page_host.h"
#include "effects/interfaces/lofi_params.h"
#include "effects/lofi/lofi_resource.h"

namespace {

using effect_harness::PluginLibrary;
using page_host::ShownPage;
using vs::com::ComPtr;

class LoFiPageTest : public page_host::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(plugin.Create(CLSID_LoFiFilter, &filter), S_OK);
    ASSERT_EQ(filter.As(&params), S_OK);
    ASSERT_TRUE(shown.Open(plugin, CLSID_LoFiPage, filter.Get(), IDC_LOFI_AMOUNT));
  }
  void TearDown() override {
    shown.Close();
    PageTest::TearDown();
  }
  int Get(HRESULT (STDMETHODCALLTYPE ILoFiParams::*getter)(int*)) {
    int v = -1;
    (params.Get()->*getter)(&v);
    return v;
  }
  bool Checked(int id) const { return IsDlgButtonChecked(shown.dialog, id) == BST_CHECKED; }

  PluginLibrary plugin{"VsFxLoFi"};
  ComPtr<ILoFiParams> params;
  ShownPage shown;
};

TEST_F(LoFiPageTest, TheControlsSetTheParameters) {
  EXPECT_TRUE(Checked(IDC_LOFI_TYPE_AVERAGE));
  EXPECT_FALSE(IsWindowVisible(shown.Item(IDC_LOFI_FREQUENCY)));
  struct Case {
    int id;
    int type;
  } radios[] = {{IDC_LOFI_TYPE_SMEAR, 2}, {IDC_LOFI_TYPE_RANDOM, 1}, {IDC_LOFI_TYPE_AVERAGE, 0}};
  for (const auto& c : radios) {
    shown.Click(c.id);
    EXPECT_EQ(Get(&ILoFiParams::GetType), c.type) << c.id;
    EXPECT_TRUE(Checked(c.id));
  }
  shown.Click(IDC_LOFI_BITS);
  EXPECT_EQ(Get(&ILoFiParams::GetReduceBits), 1);
  shown.Click(IDC_LOFI_BITS);
  EXPECT_EQ(Get(&ILoFiParams::GetReduceBits), 0);
  HWND slider = shown.Item(IDC_LOFI_AMOUNT);
  SetFocus(slider);
  PostMessage(slider, WM_KEYDOWN, VK_RIGHT, 1);
  shown.Pump();
  EXPECT_EQ(Get(&ILoFiParams::GetAmount), 3) << "one step up from the default 2";
}

TEST_F(LoFiPageTest, EachControlRefreshesOnlyWhatItShows) {
  // The host changes the type behind the page's back.
  params->SetType(1);
  // A click on the bit reduction box sets the flag from the box and refreshes that box only: the
  // radio buttons still show the old type.
  shown.Click(IDC_LOFI_BITS);
  EXPECT_EQ(Get(&ILoFiParams::GetReduceBits), 1);
  EXPECT_TRUE(Checked(IDC_LOFI_TYPE_AVERAGE));
  EXPECT_FALSE(Checked(IDC_LOFI_TYPE_RANDOM));
  // The parameter object's notification refreshes everything.
  params->SetReduceBits(0);
  shown.Notify(100);
  EXPECT_TRUE(Checked(IDC_LOFI_TYPE_RANDOM));
  EXPECT_FALSE(Checked(IDC_LOFI_BITS));
}

}  // namespace
