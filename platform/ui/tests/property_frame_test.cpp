// The property frame showing a filter's page, and the base page's protocol.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "com/apartment.h"
#include "com/builtin_classes.h"
#include "com/task_memory.h"
#include "kernel/modules.h"
#include "property_test.h"
#include "ui/property_page.h"
#include "ui/property_sheet.h"
#include "ui/ui_start.h"
#include "ui/window_functions.h"

namespace {

// The page's class id ties three places together: the filter names it in GetPages, SetUp registers
// it, and the frame creates the page from it.
inline constexpr IID IID_ITestGain = {0x6B1B0A10, 0x1F2E, 0x4C61, {0x9A, 0x31, 0x52, 0x0D, 0x4E, 0x7A, 0x11, 0x01}};
inline constexpr CLSID CLSID_TestGainPage = {0x6B1B0A11, 0x1F2E, 0x4C61, {0x9A, 0x31, 0x52, 0x0D, 0x4E, 0x7A, 0x11, 0x01}};

struct ITestGain : IUnknown {
  STDMETHOD(GetGain)(int* gain) = 0;
  STDMETHOD(SetGain)(int gain) = 0;
};

// Counts the pages that exist, so a reference that is never released shows up as a count above 0.
int gPagesAlive = 0;

// The filter behind the page: it holds the value to be edited and names the page that edits it.
class TestGainFilter : public CUnknown, public ITestGain, public ISpecifyPropertyPages {
 public:
  TestGainFilter() : CUnknown("gain", nullptr) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    // Each cast picks the base whose function table the caller expects. GetInterface also adds the
    // reference that the caller must release.
    if (riid == IID_ITestGain) return GetInterface(static_cast<ITestGain*>(this), object);
    if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }
  STDMETHODIMP GetGain(int* gain) override {
    *gain = gain_;
    return S_OK;
  }
  STDMETHODIMP SetGain(int gain) override {
    gain_ = gain;
    return S_OK;
  }
  STDMETHODIMP GetPages(CAUUID* pages) override {
    pages->cElems = 1;
    // The caller frees the array with CoTaskMemFree, so it must come from the matching allocator.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) return E_OUTOFMEMORY;
    pages->pElems[0] = CLSID_TestGainPage;
    return S_OK;
  }

 private:
  // The starting value, which the page must show as "3" and which a cancelled edit must leave in
  // place.
  int gain_ = 3;
};

class TestGainPage : public CBasePropertyPage {
 public:
  TestGainPage() : CBasePropertyPage("gain page", nullptr, IDD_PROP_FILTER_PAGE, IDS_PROP_FILTER_PAGE) {
    ++gPagesAlive;
  }
  ~TestGainPage() override { --gPagesAlive; }
  static HRESULT Create(IUnknown* outer, REFIID riid, void** object) {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* page = new TestGainPage;
    // A new object has no references. Holding one during the query means that the release below
    // deletes the page if the query fails, and leaves just the caller's reference if it succeeds.
    page->NonDelegatingAddRef();
    HRESULT hr = page->NonDelegatingQueryInterface(riid, object);
    page->NonDelegatingRelease();
    return hr;
  }
  HRESULT OnConnect(IUnknown* object) override {
    // The query adds a reference, which the page keeps until OnDisconnect releases it.
    return object->QueryInterface(IID_ITestGain, reinterpret_cast<void**>(&gain_));
  }
  HRESULT OnDisconnect() override {
    // The pointer is null if nothing was connected; clearing it afterwards keeps a second call
    // from releasing twice.
    if (gain_) gain_->Release();
    gain_ = nullptr;
    return S_OK;
  }
  HRESULT OnApplyChanges() override {
    BOOL ok = FALSE;
    // The last argument reads the text as signed, so "-5" is accepted. Text that is no number
    // leaves ok FALSE, and the filter keeps its value.
    int value = static_cast<int>(GetDlgItemInt(m_Dlg, IDC_PROP_GAIN, &ok, TRUE));
    return ok ? gain_->SetGain(value) : E_FAIL;
  }
  INT_PTR OnReceiveMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_INITDIALOG) {
      int value = 0;
      gain_->GetGain(&value);
      // Filling the field raises EN_CHANGE just as typing does. Without this flag the page would
      // be dirty, and Apply enabled, as soon as it opened.
      loading_ = true;
      SetDlgItemInt(hwnd, IDC_PROP_GAIN, static_cast<UINT>(value), TRUE);
      loading_ = false;
      return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDC_PROP_GAIN && HIWORD(wParam) == EN_CHANGE && !loading_) {
      SetDirty();
      return TRUE;
    }
    return CBasePropertyPage::OnReceiveMessage(hwnd, message, wParam, lParam);
  }
  HWND Dialog() const { return m_Dlg; }
  // Lets the frame hook reach the page that was activated last. It holds no reference, so it may
  // be used only while the frame is open.
  static TestGainPage* shown;
  HRESULT OnActivate() override {
    shown = this;
    return S_OK;
  }

 private:
  ITestGain* gain_ = nullptr;
  bool loading_ = false;
};
TestGainPage* TestGainPage::shown = nullptr;

class PropertyFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vs::ui::StartUi());
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    vs::com::RegisterBuiltinClass(CLSID_TestGainPage, "Test gain page", &TestGainPage::Create);
    filter_ = new TestGainFilter;
    // The fixture's own reference keeps the filter alive after the frame has closed, so the tests
    // can read the final gain.
    filter_->NonDelegatingAddRef();
  }
  void TearDown() override {
    vs::ui::SetPropertyFrameHook(nullptr);
    filter_->NonDelegatingRelease();
    CoUninitialize();
  }
  TestGainFilter* filter_ = nullptr;
};

// The hooks capture nothing, so they report through globals. The two Apply flags start with the
// opposite of what is expected, so a hook that never ran fails the test.
struct FrameSeen {
  std::string caption;
  std::string tab;
  std::string shownText;
  bool applyAtStart = true;
  bool applyAfterEdit = false;
  int gainAfterApply = 0;
} gSeen;
TestGainFilter* gFilter = nullptr;

TEST_F(PropertyFrameTest, ShowsTheFilterPageAndAppliesItsChange) {
  gSeen = {};
  gFilter = filter_;
  // Runs while the frame is open and has to end with OK or Cancel so that the frame closes.
  vs::ui::SetPropertyFrameHook([](HWND frame) {
    char text[64] = {};
    GetWindowText(frame, text, sizeof text);
    gSeen.caption = text;
    HWND tab = GetDlgItem(frame, IDC_PROPSHEET_TAB);
    TCITEM item{};
    char title[64] = {};
    item.mask = TCIF_TEXT;
    item.pszText = title;
    item.cchTextMax = sizeof title;
    SendMessage(tab, TCM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
    gSeen.tab = title;
    HWND page = TestGainPage::shown->Dialog();
    GetDlgItemText(page, IDC_PROP_GAIN, text, sizeof text);
    gSeen.shownText = text;
    HWND apply = GetDlgItem(frame, ID_APPLY_NOW);
    gSeen.applyAtStart = IsWindowEnabled(apply);
    // This raises EN_CHANGE outside loading, so the page marks itself dirty and the frame enables
    // Apply.
    SetDlgItemText(page, IDC_PROP_GAIN, "42");
    gSeen.applyAfterEdit = IsWindowEnabled(apply);
    SendMessage(frame, WM_COMMAND, MAKEWPARAM(ID_APPLY_NOW, BN_CLICKED), 0);
    gFilter->GetGain(&gSeen.gainAfterApply);
    SetDlgItemText(page, IDC_PROP_GAIN, "-5");
    // OK has to apply the pending -5 before it closes the frame; Apply has already stored 42.
    SendMessage(frame, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  });
  EXPECT_EQ(vs::ui::ShowFilterPropertyPages(nullptr, filter_->NonDelegatingUnknown(), "Gain"), S_OK);
  EXPECT_EQ(gSeen.caption, "Gain Properties");
  EXPECT_EQ(gSeen.tab, "Gain");
  EXPECT_EQ(gSeen.shownText, "3");
  EXPECT_FALSE(gSeen.applyAtStart);
  EXPECT_TRUE(gSeen.applyAfterEdit);
  EXPECT_EQ(gSeen.gainAfterApply, 42);
  int gain = 0;
  filter_->GetGain(&gain);
  EXPECT_EQ(gain, -5);
  EXPECT_EQ(gPagesAlive, 0);  // the frame let go of its page
}

TEST_F(PropertyFrameTest, CancelLeavesTheFilterAlone) {
  gFilter = filter_;
  vs::ui::SetPropertyFrameHook([](HWND frame) {
    // The edit makes the page dirty but is never applied, so the gain stays at 3.
    SetDlgItemText(TestGainPage::shown->Dialog(), IDC_PROP_GAIN, "9");
    SendMessage(frame, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  });
  EXPECT_EQ(vs::ui::ShowFilterPropertyPages(nullptr, filter_->NonDelegatingUnknown(), "Gain"), S_OK);
  int gain = 0;
  filter_->GetGain(&gain);
  EXPECT_EQ(gain, 3);
  EXPECT_EQ(gPagesAlive, 0);
}

TEST_F(PropertyFrameTest, BasePageFollowsThePageProtocol) {
  IPropertyPage* page = nullptr;
  ASSERT_EQ(TestGainPage::Create(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&page)), S_OK);
  RECT rect{0, 0, 100, 50};
  EXPECT_EQ(page->Apply(), E_UNEXPECTED);  // no object, no site
  EXPECT_EQ(page->Show(SW_SHOW), E_UNEXPECTED);
  EXPECT_EQ(page->Deactivate(), E_UNEXPECTED);
  EXPECT_EQ(page->SetPageSite(nullptr), E_UNEXPECTED);
  IUnknown* objects[2] = {filter_->NonDelegatingUnknown(), filter_->NonDelegatingUnknown()};
  // The page serves exactly one object, so a pair is refused even though both entries are the same
  // filter.
  EXPECT_EQ(page->SetObjects(2, objects), E_UNEXPECTED);
  ASSERT_EQ(page->SetObjects(1, objects), S_OK);

  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  // The title is made of 16-bit characters, which need not be the size of wchar_t on this
  // platform, hence the cast.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.pszTitle)), u"Gain");
  EXPECT_GT(info.size.cx, 160);  // 160 dialog units are more pixels than that
  EXPECT_GT(info.size.cy, 50);
  EXPECT_EQ(info.pszHelpFile, nullptr);
  // The title belongs to the caller, who frees it with the task allocator.
  CoTaskMemFree(info.pszTitle);

  HWND parent = CreateWindowEx(0, "Static", "host", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(page->Activate(parent, &rect, TRUE), S_OK);
  // A page that is already active refuses a second activation.
  EXPECT_EQ(page->Activate(parent, &rect, TRUE), E_UNEXPECTED);
  EXPECT_EQ(page->Show(12345), E_INVALIDARG);
  // Activation has filled the field by now, and that must not count as a change.
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  EXPECT_EQ(page->Help(nullptr), E_NOTIMPL);
  EXPECT_EQ(page->Deactivate(), S_OK);
  // Passing no objects disconnects the page, which releases its reference to the filter.
  EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
  // This is the last reference, so the page is destroyed here, before its host window.
  page->Release();
  DestroyWindow(parent);
  EXPECT_EQ(gPagesAlive, 0);
}

}  // namespace
