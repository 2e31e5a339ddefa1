// VsFxSampleType's page offscreen: the lists filled from the filter's values, the rate warning
// and its clamped rate with Apply failing, a rate not in the list, a depth not in the list, and the
// quality slider setting the quality at once.
#include "effects/framework/tests/page_host.h"
#include "effects/interfaces/sample_type_params.h"
#include "effects/sampletype/sample_type_resource.h"

namespace {

using effect_harness::PluginLibrary;
using page_host::ShownPage;
using vs::com::ComPtr;

// A page site that answers what the page asks of it.
class Site final : public IPropertyPageSite {
 public:
  // Hands out `this` without counting a reference, which is harmless because AddRef and Release
  // keep no count.
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed counts: the fixture holds the site as a plain member, so its lifetime is the fixture's
  // and Release must not delete it.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP OnStatusChange(DWORD) override { return S_OK; }
  STDMETHODIMP GetLocaleID(LCID* locale) override {
    *locale = 0;
    return S_OK;
  }
  STDMETHODIMP GetPageContainer(IUnknown** container) override {
    *container = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }
};

class SampleTypePageTest : public page_host::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
  }
  // Sets the rate and depth before the page opens, since the page shows the values the filter
  // holds then. `params` stays connected to the same filter, so a test can compare it with what
  // the page shows.
  bool Open(int rate, int bits) {
    ComPtr<IBaseFilter> filter;
    if (plugin.Create(CLSID_SampleTypeFilter, &filter) != S_OK || filter.As(&params) != S_OK) return false;
    params->SetSampleRate(rate);
    params->SetBitsPerSample(bits);
    if (!shown.Open(plugin, CLSID_SampleTypePage, filter.Get(), IDC_ST_RATE)) return false;
    return shown.page->SetPageSite(&site) == S_OK;
  }
  // Types `text` into the rate's edit field and leaves the list, which makes the page dirty.
  void TypeRate(const std::string& text) {
    SetDlgItemText(shown.dialog, IDC_ST_RATE, text.c_str());
    // SetDlgItemText moves no focus, so the notification a user would cause by leaving the field
    // is sent by hand.
    SendMessage(shown.dialog, WM_COMMAND, MAKEWPARAM(IDC_ST_RATE, CBN_KILLFOCUS), reinterpret_cast<LPARAM>(shown.Item(IDC_ST_RATE)));
    shown.Pump();
  }
  // Ignores the getter's result; one that writes nothing reads as 0.
  int Get(HRESULT (STDMETHODCALLTYPE ISampleTypeParams::*getter)(int*)) {
    int v = 0;
    (params.Get()->*getter)(&v);
    return v;
  }
  void TearDown() override {
    // The page lets go of the site while the site still exists. `page` is null when a test ended
    // before it was opened.
    if (shown.page) shown.page->SetPageSite(nullptr);
    shown.Close();
    PageTest::TearDown();
  }

  // Declared first and so destroyed last, after the interface pointers below that came from this
  // library.
  PluginLibrary plugin{"VsFxSampleType"};
  ComPtr<ISampleTypeParams> params;
  ShownPage shown;
  Site site;
};

TEST_F(SampleTypePageTest, ARateOutsideTheRangeWarnsIsClampedAndFailsTheApply) {
  ASSERT_TRUE(Open(44100, 16));
  EXPECT_EQ(shown.Text(IDC_ST_RATE), "44100");
  EXPECT_EQ(SendMessage(shown.Item(IDC_ST_BITS), CB_GETCURSEL, 0, 0), 1);
  // The cases share one page, so each starts from what the last one left. 1000 is stored as 2000
  // and 500000 as 192000 although Apply fails; 50000 then shows that a valid rate clears the
  // refusal.
  struct Case {
    const char* typed;
    HRESULT applied;
    int rate;
    bool warned;
  } cases[] = {{"1000", E_FAIL, 2000, true}, {"500000", E_FAIL, 192000, true}, {"50000", S_OK, 50000, false}, {"8000", S_OK, 8000, false}};
  for (const auto& c : cases) {
    boxes().clear();
    TypeRate(c.typed);
    EXPECT_EQ(shown.page->IsPageDirty(), S_OK) << c.typed;
    EXPECT_EQ(shown.page->Apply(), c.applied) << c.typed;
    EXPECT_EQ(Get(&ISampleTypeParams::GetSampleRate), c.rate) << c.typed;
    // Must stop the test on a mismatch, since the next check reads element 0.
    ASSERT_EQ(boxes().size(), c.warned ? 1u : 0u) << c.typed;
    if (c.warned) {
      EXPECT_EQ(boxes()[0], "Please specify a sample rate of between 2000Hz and 192000Hz.");
    }
    // A refused rate keeps the page dirty.
    EXPECT_EQ(shown.page->IsPageDirty(), c.applied == S_OK ? S_FALSE : S_OK) << c.typed;
  }
}

TEST_F(SampleTypePageTest, ADepthNotInTheListSelectsNothingAndApplyLeavesIt) {
  // No entry stands for 12 bits, so the list has no selection and Apply has no depth to write.
  ASSERT_TRUE(Open(50000, 12));
  EXPECT_EQ(shown.Text(IDC_ST_RATE), "50000") << "a rate not in the list shows as text";
  EXPECT_EQ(SendMessage(shown.Item(IDC_ST_BITS), CB_GETCURSEL, 0, 0), CB_ERR);
  // Retypes the same rate only to make the page dirty, so that Apply has something to do.
  TypeRate("50000");
  EXPECT_EQ(shown.page->Apply(), S_OK);
  EXPECT_EQ(Get(&ISampleTypeParams::GetBitsPerSample), 12);
  // Choosing "24bit" sets 24 at the next Apply.
  SendMessage(shown.Item(IDC_ST_BITS), CB_SETCURSEL, 3, 0);
  // CB_SETCURSEL sends the parent no notification, so the page learns of the choice through this
  // message.
  SendMessage(shown.dialog, WM_COMMAND, MAKEWPARAM(IDC_ST_BITS, CBN_KILLFOCUS), reinterpret_cast<LPARAM>(shown.Item(IDC_ST_BITS)));
  shown.Pump();
  EXPECT_EQ(shown.page->Apply(), S_OK);
  EXPECT_EQ(Get(&ISampleTypeParams::GetBitsPerSample), 24);
}

TEST_F(SampleTypePageTest, TheQualitySliderSetsTheQualityAtOnce) {
  ASSERT_TRUE(Open(44100, 16));
  HWND slider = shown.Item(IDC_ST_QUALITY);
  SetFocus(slider);
  // Posted, not sent, so the key goes through the message loop that Pump runs.
  PostMessage(slider, WM_KEYDOWN, VK_RIGHT, 1);
  shown.Pump();
  EXPECT_EQ(Get(&ISampleTypeParams::GetQuality), 9);
  // The quality has already reached the filter, so nothing is left for Apply.
  EXPECT_EQ(shown.page->IsPageDirty(), S_FALSE);
}

}  // namespace
