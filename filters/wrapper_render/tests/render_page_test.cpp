// The wrapper render filter's page under Qt's offscreen platform: connected to a filter whose
// writer is the WAV writer, it takes the size of that writer's settings window, shows it in place
// of its own dialog, and Apply has the settings take the window's values.
#include <gtest/gtest.h>

#include "com/task_memory.h"
#include "filters/common/tests/filter_test_support.h"
#include "filters/wrapper_render/wrapper_render_interface.h"
#include "modules/testing/chain_support.h"
#include "ui/property_page.h"
#include "ui/ui_start.h"
#include "user/windows.h"

namespace filtertest {
namespace {

// The site lives on the test's stack, so its counts are fixed and Release deletes nothing. The
// page must therefore let go of it before the scope ends, which SetPageSite(nullptr) does below.
class Site final : public IPropertyPageSite {
 public:
  STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP OnStatusChange(DWORD flags) override {
    // Flags are gathered, not replaced, so a later call without the dirty flag can't hide an
    // earlier one.
    changes |= flags;
    return S_OK;
  }
  STDMETHODIMP GetLocaleID(LCID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }
  DWORD changes = 0;
};

TEST(RenderPageTest, ShowsTheWriterSettingsInPlaceOfItsDialog) {
  ASSERT_TRUE(vs::ui::StartUi());
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    wave_test::Streams streams;
    ASSERT_NE(streams.manager, nullptr);
    FilterLibrary library("VsRenderFilter");
    ComPtr<IBaseFilter> filter = library.Create(CLSID_WrapperRender);
    ComPtr<IWrapperRender> control;
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(filter.As(&control), S_OK);
    ASSERT_EQ(filter.As(&sink), S_OK);
    const StreamId wav("VNWAVW  ");
    ASSERT_EQ(control->SetWriterClass(wav.lo, wav.hi), S_OK);
    const std::string out = vs::testing::TestPath("page.wav");
    const std::u16string name(out.begin(), out.end());
    // The name has to be set before the connection: without one the filter builds no chain, and
    // the page would have no settings to show.
    ASSERT_EQ(sink->SetFileName(name.c_str(), nullptr), S_OK);
    // A connection builds the chain whose writer's settings the page shows.
    Song song;
    song.Add(Tone("page.wav.in.wav", 2, 0.1));
    FilterLibrary sourceLib("VsGraphSource");
    ComPtr<IBaseFilter> source = PlayingSource(sourceLib, song.multitrack.Get()).filter;
    Graph graph;
    ASSERT_EQ(graph.Chain({source.Get(), filter.Get()}), S_OK);

    ComPtr<IPropertyPage> page = library.Create<IPropertyPage>(CLSID_WrapperRenderPropertyPage);
    ASSERT_TRUE(page);
    Site site;
    ASSERT_EQ(page->SetPageSite(&site), S_OK);
    IUnknown* objects[1] = {filter.Get()};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_NE(info.size.cx, 340) << info.size.cx << "x" << info.size.cy;
    // The title was allocated for the caller, who has to free it.
    CoTaskMemFree(info.pszTitle);

    HWND parent = CreateWindowEx(0, "STATIC", "", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    const RECT rect{0, 0, info.size.cx, info.size.cy};
    ASSERT_EQ(page->Activate(parent, &rect, FALSE), S_OK);
    // The page's window is the parent's child, and the controls looked for below are one level
    // deeper.
    HWND shown = GetWindow(parent, GW_CHILD);
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(GetWindow(shown, GW_CHILD), nullptr) << "the settings window's controls";
    // S_OK means dirty here. The page counts as changed as soon as it is shown, without any edit.
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    EXPECT_TRUE(site.changes & PROPPAGESTATUS_DIRTY);
    EXPECT_EQ(page->Apply(), S_OK);
    // Apply goes through StoreSettings, which sets this value to the writer's own verdict on the
    // values taken from the window.
    EXPECT_EQ(control->GetSettingsReady(), 1);
    EXPECT_EQ(page->Deactivate(), S_OK);
    // An empty object list makes the page drop its reference to the filter; this and the site go
    // before the parent window and the locals do.
    ASSERT_EQ(page->SetObjects(0, nullptr), S_OK);
    ASSERT_EQ(page->SetPageSite(nullptr), S_OK);
    DestroyWindow(parent);
  }
  CoUninitialize();
}

}  // namespace
}  // namespace filtertest
