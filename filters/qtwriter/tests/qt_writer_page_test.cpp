// The writer's page offscreen, for a filter of the library: the sorted lists it shows, the sound
// dialog's 64-bit float warning and the no-recompression box.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "com/task_memory.h"
#include "filters/common/tests/graph_test_support.h"
#include "filters/common/tests/page_site.h"
#include "filters/media_common/tests/test_push_source.h"
#include "filters/qtwriter/qt_writer_settings.h"
#include "kernel/text.h"
#include "ui/controls.h"
#include "ui/property_page.h"
#include "ui/tests/ui_test_support.h"
#include "ui/window_functions.h"
#include "ui/ui_start.h"
#include "user/ui_forwarders.h"
#include "user/windows.h"

namespace {

using mediatest::TestPushSource;
using vs::com::ComPtr;

// Holds a writer filter from the library together with the graph, push sources and page that a
// test needs. A test calls Connect, then Open, because the page reads the connections and settings
// when it is opened.
class QtWriterPageTest : public filtertest::FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    ASSERT_TRUE(vs::ui::StartUi());
    filter = library.Create(CLSID_QtWriter);
    ASSERT_TRUE(filter);
    ASSERT_EQ(filter.As(&settings), S_OK);
  }
  void TearDown() override {
    Close();
    // The hooks outlive a test unless they are removed, and one of them refers to a local variable
    // of its test.
    vs::quicktime::SetCompressionDialogHook(nullptr);
    vs::user::SetMessageBoxHook(nullptr);
    graph.reset();
    video = audio = nullptr;
    settings = nullptr;
    filter = nullptr;
    FilterTest::TearDown();
  }
  void Connect(bool withVideo) {
    graph = std::make_unique<filtertest::Graph>();
    ASSERT_EQ(graph->Add(filter.Get(), u"writer"), S_OK);
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(filter->EnumPins(pins.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IPin> audioIn, videoIn;
    // The enumerator gives the pins in the filter's order, so the first is the audio input and the
    // second the video input.
    pins->Next(1, audioIn.ReleaseAndGetAddressOf(), nullptr);
    pins->Next(1, videoIn.ReleaseAndGetAddressOf(), nullptr);
    // The filter's sound values are still 0 here, so this type supplies them: 44100 Hz, 2 channels
    // and 16 bits, the numbers that the page's list shows.
    audio = TestPushSource::Create(mediatest::PcmType(44100, 2, 16));
    ASSERT_EQ(graph->Add(audio->Filter(), u"audio"), S_OK);
    ASSERT_EQ(graph->graph->ConnectDirect(audio->Pin(), audioIn.Get(), nullptr), S_OK);
    if (withVideo) {
      // The frame time is in units of 100 nanoseconds: 400000 is 40 milliseconds, or 25 frames a
      // second.
      video = TestPushSource::Create(mediatest::VideoInfoType(MEDIASUBTYPE_RGB24, 64, 48, 400000));
      ASSERT_EQ(graph->Add(video->Filter(), u"video"), S_OK);
      ASSERT_EQ(graph->graph->ConnectDirect(video->Pin(), videoIn.Get(), nullptr), S_OK);
    }
  }
  void Open() {
    page = library.Create<IPropertyPage>(CLSID_QtWriterPropertyPage);
    ASSERT_TRUE(page);
    // The calls follow the order a property frame uses: site, objects, page info for the size,
    // then activation inside a parent window.
    ASSERT_EQ(page->SetPageSite(&site), S_OK);
    IUnknown* objects[1] = {filter.Get()};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    title = vs::kernel::Utf16ToUtf8(info.pszTitle);
    // The title is allocated for the caller, so it is freed once the UTF-8 copy has been made.
    CoTaskMemFree(info.pszTitle);
    parent = CreateWindowEx(0, "STATIC", "", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    const RECT rect{0, 0, info.size.cx, info.size.cy};
    ASSERT_EQ(page->Activate(parent, &rect, FALSE), S_OK);
    // The parent was created empty, so its first child is the page's dialog.
    dialog = GetWindow(parent, GW_CHILD);
    ASSERT_NE(dialog, nullptr);
  }
  void Close() {
    // TearDown calls this for every test, including one that opened no page.
    if (!page) return;
    // Undoes Open in reverse, and the parent window goes last because the dialog is its child.
    page->Deactivate();
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
    page = nullptr;
    if (parent) DestroyWindow(parent);
    parent = dialog = nullptr;
  }
  std::vector<std::string> Lines(int id) {
    std::vector<std::string> lines;
    HWND list = GetDlgItem(dialog, id);
    const LRESULT count = SendMessage(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      char text[256] = {};
      SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      lines.emplace_back(text);
    }
    return lines;
  }
  bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
  // A click message acts like the user's: the box changes its mark and the page receives the
  // command.
  void Click(int id) { SendMessage(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

  filtertest::FilterLibrary library{"VsQtWriter"};
  ComPtr<IBaseFilter> filter;
  ComPtr<IQtWriterSettings> settings;
  std::unique_ptr<filtertest::Graph> graph;
  ComPtr<TestPushSource> video, audio;
  filtertest::PageSite site;
  ComPtr<IPropertyPage> page;
  std::string title;
  HWND parent = nullptr, dialog = nullptr;
};

TEST_F(QtWriterPageTest, ShowsTheSortedSettingsOfBothInputs) {
  Connect(true);
  Open();
  EXPECT_EQ(title, "Velnor QuickTime Encoder");
  // The page adds the format first and the channels last; the list box sorts them, hence this
  // order.
  EXPECT_EQ(Lines(1003), (std::vector<std::string>{"Channel: 2", "Format: None", "Rate: 44100", "Size: 16"}));
  EXPECT_EQ(Lines(1001), (std::vector<std::string>{"Compressor: video", "Quality: Medium"}));
  // Without a source movie there is nothing to leave uncompressed.
  EXPECT_FALSE(Enabled(1005));
  EXPECT_TRUE(Enabled(1002));
  ShowWindow(parent, SW_SHOW);
  QCoreApplication::processEvents();
  vs::ui::testing::CompareWithReference(
      vs::ui::WidgetOfWindow(dialog)->grab().toImage().convertToFormat(QImage::Format_RGB32),
      VS_QTWRITER_TEST_DIR "/qt_writer_page.png", "qt_writer_page_actual.png", 0.01);
}

TEST_F(QtWriterPageTest, SixtyFourBitFloatIsRefusedWithAWarning) {
  Connect(false);
  Open();
  // Without a video input or a source movie the video button is greyed.
  EXPECT_FALSE(Enabled(1002));
  vs::quicktime::SetCompressionDialogHook([](bool image, vs::quicktime::DialogChoice& c) {
    // Returning true stands for OK in the dialog. The choice is changed for sound alone, so an
    // image dialog would keep its own.
    if (!image) c.soundFormat = QtFourCc('f', 'l', '6', '4');
    return true;
  });
  std::string warned;
  vs::user::SetMessageBoxHook([&](const char* text, const char* caption, UINT type) {
    // The mask keeps the icon bits of the message box type and drops the button bits.
    warned = std::string(text) + "|" + caption + "|" + std::to_string(type & 0xF0);
    return IDOK;
  });
  Click(1004);
  EXPECT_EQ(warned, "64 bit floating point is not supported.|Velnor QuickTime Encoder|" + std::to_string(MB_ICONWARNING));
  EXPECT_EQ(settings->GetSettings()->audioFormat, QtFourCc('N', 'O', 'N', 'E'));
  // In the sorted list the format comes second, after the channels.
  EXPECT_EQ(Lines(1003)[1], "Format: None");
  EXPECT_EQ(page->IsPageDirty(), S_OK);
}

TEST_F(QtWriterPageTest, NoRecompressionDisablesTheVideoSettingsAndApplies) {
  Connect(true);
  // Must come before Open, because the page decides at its start whether the box can be used.
  ASSERT_EQ(settings->SetSourceMovieOptions(1, 0), S_OK);
  Open();
  ASSERT_TRUE(Enabled(1005));
  EXPECT_TRUE(Enabled(1002));
  Click(1005);
  EXPECT_FALSE(Enabled(1002));
  EXPECT_FALSE(Enabled(1001));
  // Starts at a value that the setting does not take here, so a call that leaves it unwritten
  // would show.
  int32_t flag = -1;
  ASSERT_EQ(settings->GetNoRecompression(&flag), S_OK);
  // The click has changed the page but not the filter; the flag turns to 1 with Apply.
  EXPECT_EQ(flag, 0);
  ASSERT_EQ(page->Apply(), S_OK);
  ASSERT_EQ(settings->GetNoRecompression(&flag), S_OK);
  EXPECT_EQ(flag, 1);
  Click(1005);
  EXPECT_TRUE(Enabled(1002));
}

TEST_F(QtWriterPageTest, AnObjectWithoutTheSettingsInterfaceIsRefused) {
  page = library.Create<IPropertyPage>(CLSID_QtWriterPropertyPage);
  ASSERT_TRUE(page);
  ComPtr<TestPushSource> other = TestPushSource::Create(mediatest::PcmType(44100, 2, 16));
  IUnknown* objects[1] = {other->Filter()};
  // The push source is a filter without IQtWriterSettings, so the page's OnConnect fails and
  // SetObjects passes the error on.
  EXPECT_EQ(page->SetObjects(1, objects), E_NOINTERFACE);
}

}  // namespace

// The sound settings dialog as the page opens it without a hook: pictured, then cancelled.
TEST_F(QtWriterPageTest, TheSoundSettingsDialogAsShown) {
  Connect(false);
  Open();
  QImage shot;
  std::function<void()> attempt;
  // The function looks for the dialog and, until it is up, queues itself again 5 milliseconds
  // later. It captures itself by reference, which holds because Click does not return before the
  // dialog has closed.
  attempt = [&] {
    HWND shown = GetActiveWindow();
    // An active window is not enough, since it could be another one; the control with this id
    // tells the sound dialog apart.
    if (!shown || !GetDlgItem(shown, 301)) {
      QTimer::singleShot(5, attempt);
      return;
    }
    QCoreApplication::processEvents();
    shot = vs::ui::WidgetOfWindow(shown)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Cancelling from inside the dialog's own event loop is what ends it and lets the test go on.
    SendMessage(shown, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  };
  // Queued before the click, which blocks for as long as the dialog is open.
  QTimer::singleShot(0, attempt);
  const unsigned before = settings->GetSettings()->audioFormat;
  Click(1004);
  EXPECT_EQ(settings->GetSettings()->audioFormat, before);
  // S_FALSE means not dirty: a cancelled dialog leaves both the format and the page unchanged.
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  vs::ui::testing::CompareWithReference(shot, VS_QTWRITER_TEST_DIR "/qt_sound_dialog.png", "qt_sound_dialog_actual.png",
                                        0.01);
}
