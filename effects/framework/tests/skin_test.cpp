// The skin pictures and the skinned controls under Qt's offscreen platform: the picture loader and
// drawing routines, the page background, the slider's layout, values, mouse and keys, the wave
// preview's curves and the button painter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <thread>
#include <vector>

#include "effects/framework/effect_module.h"
#include "effects/framework/effect_page_help.h"
#include "effects/framework/skin_background.h"
#include "effects/framework/skin_button.h"
#include "effects/framework/skin_image.h"
#include "effects/framework/skin_slider.h"
#include "effects/framework/wave_preview.h"
#include "effects/skin/skin_images.h"
#include "kernel/modules.h"
#include "kernel/resources.h"
#include "skin_test.h"
#include "testing/test_support.h"
#include "ui/controls.h"
#include "ui/cursors.h"
#include "ui/dialogs.h"
#include "ui/ui_start.h"

// Stands above the unnamed namespace, which would give the name internal linkage.
const char g_effectHelpFile[] = "VSSKINTEST.HLP";

namespace {

using namespace vs::fx;

// One WM_HSCROLL as the dialog got it: the low word of wParam is the code, the high word the
// position.
struct Scroll {
  int code;
  int position;
};

// Filled by DialogProc. SetUp empties it, and so do the tests before a step whose notifications
// they count.
std::vector<Scroll> gScrolls;

INT_PTR DialogProc(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_HSCROLL) {
    gScrolls.push_back({LOWORD(wParam), HIWORD(wParam)});
    return TRUE;
  }
  return FALSE;
}

// Handling a message can post others or raise Qt events, so both queues are emptied in four
// rounds. IsDialogMessage sees each message first, as in a real dialog, so arrow keys reach a
// control only if it claims them.
void PumpDialog(HWND dialog) {
  for (int round = 0; round < 4; ++round) {
    QCoreApplication::processEvents();
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!IsDialogMessage(dialog, &msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
    }
  }
}

// COLORREF keeps red in its lowest byte, unlike Qt's packed colours, so the channels are taken out
// one by one.
QColor Pixel(HDC dc, int x, int y) {
  const COLORREF c = GetPixel(dc, x, y);
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// A memory device context over a fresh bitmap, released at the end of the scope.
class MemoryCanvas {
 public:
  MemoryCanvas(int width, int height) {
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    // Made compatible with the screen, because a new memory context holds a monochrome bitmap and
    // would give a monochrome one in turn.
    bitmap_ = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    old_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, width, height};
    // Starts out white, so a pixel that is still white shows that nothing was drawn there.
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~MemoryCanvas() {
    // A bitmap must not be deleted while it is selected, so the old one goes back first.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC Dc() const { return dc_; }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

// Brings up the UI and points the picture loader at the program folder for each test. Sliders and
// previews are locals of the test body, so they are gone before TearDown destroys the dialog they
// were attached to.
class SkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vs::ui::StartUi());
    SetSkinLibraryFolder(vs::testing::ProgramDir());
    gScrolls.clear();
    // Keeps the picture layer up for images made outside a control.
    keeper_ = std::make_unique<WavePreview>();
  }
  // Runs against the order of SetUp: the window and the keeper go while the UI is still up, and
  // the folder is put back for the next test.
  void TearDown() override {
    if (dialog_ && IsWindow(dialog_)) DestroyWindow(dialog_);
    keeper_.reset();
    SetSkinLibraryFolder("");
    vs::ui::StopUi();
  }

  // Pumps once after showing, so that the messages of the first display are handled before a test
  // sends its own.
  HWND OpenDialog() {
    dialog_ = CreateDialogParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDD_SKIN_TEST), nullptr, &DialogProc, 0);
    EXPECT_TRUE(dialog_);
    ShowWindow(dialog_, SW_SHOW);
    PumpDialog(dialog_);
    return dialog_;
  }

  // A slider over the dialog's static at `width` x `height` pixels.
  void PlaceSlider(SkinSlider& slider, int width, int height, bool vertical) {
    HWND pad = GetDlgItem(dialog_, IDC_SLIDER);
    // The cursors come from the test's own module, which is also where the cursor test loads the
    // ones it compares with.
    slider.SetCursorModule(GetModuleHandle(nullptr));
    ASSERT_TRUE(slider.Attach(pad));
    slider.SetVertical(vertical);
    // The size comes after attaching and turning, so the slider lays itself out for its new size
    // in the right direction.
    SetWindowPos(pad, nullptr, 10, 40, width, height, SWP_NOZORDER);
    PumpDialog(dialog_);
  }

  HWND dialog_ = nullptr;
  std::unique_ptr<WavePreview> keeper_;
};

// ---- Pictures ----

TEST_F(SkinTest, TheSkinLibraryHoldsTheTenPicturesAtTheirSizes) {
  // Pictures are numbered from 1, so picture n is at index n - 1.
  const SIZE sizes[] = {{19, 19}, {19, 19}, {100, 24}, {100, 24}, {32, 22},
                        {32, 22}, {19, 15}, {15, 19}, {19, 15}, {15, 19}};
  for (int number = 1; number <= 10; ++number) {
    SkinImage image = LoadSkinImage(number);
    ASSERT_TRUE(image) << number;
    const SIZE size = GetBitmapSize(image.get());
    EXPECT_EQ(size.cx, sizes[number - 1].cx) << number;
    EXPECT_EQ(size.cy, sizes[number - 1].cy) << number;
  }
  // A number past the last picture gives an empty image, and a null bitmap has size 0, so callers
  // can ask without checking first.
  EXPECT_FALSE(LoadSkinImage(11));
  EXPECT_EQ(GetBitmapSize(nullptr).cx, 0);

  // The strings name the pictures; the library runs none of its code for the pages.
  HMODULE skin = LoadLibraryEx((vs::testing::ProgramDir() + "/VsFxSkin.so").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  // Opened as a data file, which gives access to the resources without running the library's code.
  ASSERT_TRUE(skin);
  char name[64] = {};
  EXPECT_GT(LoadString(skin, SKIN_THUMB_V_DIM, name, sizeof name), 0);
  EXPECT_STREQ(name, "thumb_v_dim.png");
  FreeLibrary(skin);
}

TEST_F(SkinTest, AMissingLibraryGivesNoPicturesAndDataThatIsNoPictureAnEmptyOne) {
  const std::string folder = vs::testing::TestPath("skin");
  std::filesystem::create_directories(folder);
  SetSkinLibraryFolder(folder);
  // The folder exists but holds no library. This failure is not remembered: the next load finds
  // the file copied in below.
  EXPECT_FALSE(LoadSkinImage(SKIN_BUTTON_UP));

  std::filesystem::copy_file(vs::testing::TestBinaryDir() + "/VsFxFakeSkin.so", folder + "/VsFxSkin.so");
  SkinImage picture = LoadSkinImage(1);
  ASSERT_TRUE(picture);
  EXPECT_EQ(GetBitmapSize(picture.get()).cx, 19);
  // Resource 3 is text. The loader still returns an object, so a caller cannot tell bad data from
  // the handle alone; the size of 0 x 0 shows it.
  SkinImage garbage = LoadSkinImage(3);
  ASSERT_TRUE(garbage);
  EXPECT_EQ(GetBitmapSize(garbage.get()).cx, 0);
  EXPECT_EQ(GetBitmapSize(garbage.get()).cy, 0);
  MemoryCanvas canvas(10, 10);
  DrawImageStretched(canvas.Dc(), garbage.get(), 0, 0, 10, 10);
  // Still the canvas's white: drawing an empty picture does nothing.
  EXPECT_EQ(Pixel(canvas.Dc(), 5, 5), QColor(255, 255, 255));

  EXPECT_EQ(LoadResourceStream(nullptr, MAKEINTRESOURCE(1), nullptr), nullptr);
  HMODULE fake = LoadLibraryEx((folder + "/VsFxSkin.so").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  // The fake library has no resource 2, so the answer is null and there is nothing to release.
  EXPECT_EQ(LoadResourceStream(fake, MAKEINTRESOURCE(2), nullptr), nullptr);
  IStream* stream = LoadResourceStream(fake, MAKEINTRESOURCE(3), nullptr);
  ASSERT_TRUE(stream);
  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  // The stream is exactly as long as the text, without padding or a closing zero.
  EXPECT_EQ(stat.cbSize.QuadPart, std::string("not a picture at all").size());
  // The stream is released before its library is unloaded.
  stream->Release();
  FreeLibrary(fake);
}

TEST_F(SkinTest, TilingCutsTheLastTilesAndTheBackgroundSqueezesItsLastBandCopy) {
  SkinImage top = LoadSkinImage(SKIN_SHEET_TOP);
  SkinImage bottom = LoadSkinImage(SKIN_SHEET_BOTTOM);
  ASSERT_TRUE(top && bottom);
  // The track picture varies across its rows, so a cut tile shows its first rows unscaled.
  SkinImage track = LoadSkinImage(SKIN_TRACK_V);
  ASSERT_TRUE(track);
  MemoryCanvas reference(32, 22), tiled(70, 30);
  DrawImagePart(reference.Dc(), track.get(), 0, 0, 32, 22, 0, 0);
  // 70 = 32 + 32 + 6 and 30 = 22 + 8, so the last column of tiles is cut to 6 pixels and the last
  // row to 8.
  DrawImageTiled(tiled.Dc(), track.get(), 0, 0, 70, 30);
  for (int x : {0, 15, 16, 31}) {
    // The cut tile starts at 64, and row 25 is row 3 of the second row of tiles. Taking x modulo 6
    // keeps the probe inside the strip: 15 becomes 3 and 31 becomes 1.
    EXPECT_EQ(Pixel(tiled.Dc(), 64 + x % 6, 25), Pixel(reference.Dc(), x % 6, 3)) << x;
    EXPECT_EQ(Pixel(tiled.Dc(), 32 + x, 22 + 5), Pixel(reference.Dc(), x, 5)) << x;
  }
  // No width: nothing drawn.
  MemoryCanvas untouched(10, 10);
  // The last four arguments are edges, not sizes: left and right are both 5, so the area is empty.
  DrawImageTiled(untouched.Dc(), track.get(), 5, 0, 5, 10);
  EXPECT_EQ(Pixel(untouched.Dc(), 5, 5), QColor(255, 255, 255));

  // The page background: 45 = 19 + 19 + 7, so the last band copy is squeezed into 7 columns.
  HBITMAP background = CreateBackgroundBitmap(nullptr, top.get(), bottom.get(), 45, 100);
  ASSERT_TRUE(background);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, background);
  // The top band shades from 167 in row 0 to the page's 226 in row 18, where it meets the plain
  // fill without a seam.
  EXPECT_EQ(Pixel(dc, 0, 0), QColor(167, 167, 167));
  EXPECT_EQ(Pixel(dc, 20, 18), QColor(226, 226, 226));
  EXPECT_EQ(Pixel(dc, 40, 0), QColor(167, 167, 167)) << "squeezed copy keeps the ramp";
  EXPECT_EQ(Pixel(dc, 10, 50), QColor(226, 226, 226));
  // Row 81 is 100 - 19, the first of the bottom band. It starts at the fill colour and darkens to
  // 167 in row 99.
  EXPECT_EQ(Pixel(dc, 10, 81), QColor(226, 226, 226));
  EXPECT_EQ(Pixel(dc, 10, 99), QColor(167, 167, 167));
  // The last column is dark over the full height, across both bands as well as the fill.
  for (int y : {0, 50, 99}) EXPECT_EQ(Pixel(dc, 44, y), QColor(64, 64, 64)) << y;
  // The bitmap is taken out of the context before both are deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(background);

  // Without pictures: the plain fill and the dark column.
  background = CreateBackgroundBitmap(nullptr, nullptr, nullptr, 20, 20);
  ASSERT_TRUE(background);
  dc = CreateCompatibleDC(nullptr);
  old = SelectObject(dc, background);
  EXPECT_EQ(Pixel(dc, 0, 0), QColor(226, 226, 226));
  EXPECT_EQ(Pixel(dc, 19, 0), QColor(64, 64, 64));
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(background);
  // A width of 0 gives no bitmap, even when the pictures are there.
  EXPECT_EQ(CreateBackgroundBitmap(nullptr, top.get(), bottom.get(), 0, 10), nullptr);
}

TEST_F(SkinTest, TheBackgroundIsRebuiltForEveryOtherSize) {
  OpenDialog();
  SkinBackground background;
  HBITMAP first = background.GetBitmap(dialog_);
  ASSERT_TRUE(first);
  EXPECT_TRUE(background.Brush());
  // With the size unchanged the same handle comes back, so repeated paints do not build the
  // picture again.
  EXPECT_EQ(background.GetBitmap(dialog_), first);
  RECT r;
  GetWindowRect(dialog_, &r);
  // Only the width grows, by 30, which is enough to count as another size.
  SetWindowPos(dialog_, nullptr, 0, 0, r.right - r.left + 30, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
  HBITMAP second = background.GetBitmap(dialog_);
  ASSERT_TRUE(second);
  BITMAP info{};
  GetObject(second, sizeof info, &info);
  RECT client;
  GetClientRect(dialog_, &client);
  // The bitmap covers the client area, which is smaller than the window when that has a frame.
  EXPECT_EQ(info.bmWidth, client.right);
  EXPECT_EQ(info.bmHeight, client.bottom);
}

// ---- The slider ----

TEST_F(SkinTest, TheSliderLaysItselfOutFromItsSizeAndThumb) {
  OpenDialog();
  struct Case {
    bool vertical;
    int width, height, ticks;
    RECT track;
    int maxPos;
  };
  // Thumbs of 19 x 15 (15 x 19 upright) on tracks 22 (32) pixels across.
  const Case cases[] = {
      {false, 200, 30, 0, {10, 2, 189, 24}, 178},
      {false, 200, 30, 10, {10, 2, 182, 24}, 171},
      {true, 30, 200, 0, {-3, 10, 29, 189}, 178},
      {true, 30, 200, 10, {-3, 10, 29, 182}, 171},
  };
  for (const Case& c : cases) {
    // A new slider for each case: the last one is destroyed at the end of the loop body, which
    // frees the control to be attached again.
    SkinSlider slider;
    PlaceSlider(slider, c.width, c.height, c.vertical);
    if (c.ticks) ASSERT_TRUE(slider.SetTickCount(c.ticks));
    const RECT t = slider.TrackRect();
    EXPECT_EQ(t.left, c.track.left) << c.vertical << c.ticks;
    EXPECT_EQ(t.top, c.track.top) << c.vertical << c.ticks;
    EXPECT_EQ(t.right, c.track.right) << c.vertical << c.ticks;
    EXPECT_EQ(t.bottom, c.track.bottom) << c.vertical << c.ticks;
    EXPECT_EQ(slider.MaxPosition(), c.maxPos) << c.vertical << c.ticks;
    // One tick leaves no gap to divide the track by, so it is refused.
    EXPECT_FALSE(slider.SetTickCount(1));
  }
}

TEST_F(SkinTest, ValuesClampToTheRangeAndAnEmptyRangeOrNoLayoutGivesNothing) {
  // Has a range but no control, so there is no track to turn a value into a position.
  SkinSlider unplaced;
  unplaced.minimum = 0;
  unplaced.maximum = 10;
  EXPECT_FALSE(unplaced.SetValue(5));
  EXPECT_EQ(unplaced.GetValue(), 0);

  OpenDialog();
  for (bool vertical : {false, true}) {
    SkinSlider slider;
    PlaceSlider(slider, vertical ? 30 : 200, vertical ? 200 : 30, vertical);
    slider.minimum = -60;
    slider.maximum = 12;
    // A value outside the range is not an error: it is accepted and moved to the nearest end.
    ASSERT_TRUE(slider.SetValue(100));
    EXPECT_EQ(slider.Position(), vertical ? 0 : slider.MaxPosition()) << "the maximum is at the right or the top";
    EXPECT_DOUBLE_EQ(slider.GetValue(), 12);
    ASSERT_TRUE(slider.SetValue(-100));
    // Positions count from the left or from the top, so upright the minimum has the highest
    // position.
    EXPECT_EQ(slider.Position(), vertical ? slider.MaxPosition() : 0);
    EXPECT_DOUBLE_EQ(slider.GetValue(), -60);
    // Minimum and maximum are now equal. Converting would divide by zero, so the setter refuses
    // and the getter answers 0.
    slider.maximum = -60;
    EXPECT_FALSE(slider.SetValue(0));
    EXPECT_EQ(slider.GetValue(), 0);
  }
  SkinSlider second;
  SkinSlider first;
  ASSERT_TRUE(first.Attach(GetDlgItem(dialog_, IDC_SLIDER)));
  // Two sliders on one window would both handle its messages, so the first one keeps it.
  EXPECT_FALSE(second.Attach(GetDlgItem(dialog_, IDC_SLIDER))) << "a control already attached is refused";
  EXPECT_FALSE(second.Attach(nullptr));
}

TEST_F(SkinTest, ATrackClickSnapsToATickAndReportsThePositionByPost) {
  OpenDialog();
  SkinSlider slider;
  PlaceSlider(slider, 200, 30, false);
  // 1 to 10 with ten ticks makes each gap of 19 pixels worth exactly 1, so a click that snaps
  // gives a whole number.
  slider.minimum = 1;
  slider.maximum = 10;
  slider.SetStyle(kSliderEndMarks | kSliderTicks);
  ASSERT_TRUE(slider.SetTickCount(10));
  HWND pad = GetDlgItem(dialog_, IDC_SLIDER);
  const RECT track = slider.TrackRect();
  // One click near the start, one near the middle and one near the end. They lie further apart
  // than the thumb is wide, so the second and third miss the thumb where the click before left it.
  for (int x : {track.left + 30, track.left + 101, track.right - 12}) {
    gScrolls.clear();
    // Sent directly, so the slider has finished with the click by the next line, while its
    // notification still waits in the queue.
    SendMessage(pad, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 5));
    EXPECT_TRUE(gScrolls.empty()) << "posted, not sent";
    PumpDialog(dialog_);
    const double v = slider.GetValue();
    EXPECT_EQ(v, std::round(v)) << x;
    // Each tick is a multiple of 19 pixels from the start of the track.
    EXPECT_EQ(slider.Position() % 19, 0) << x;
    ASSERT_EQ(gScrolls.size(), 1u);
    EXPECT_EQ(gScrolls[0].code, SB_THUMBPOSITION);
    EXPECT_EQ(gScrolls[0].position, slider.Position());
  }
  // A click also takes the keyboard focus, so the arrows work right after it.
  EXPECT_EQ(GetFocus(), pad);
}

TEST_F(SkinTest, KeysMoveByTheKeyStepOrByAPixelAndHomeResets) {
  OpenDialog();
  SkinSlider slider;
  PlaceSlider(slider, 200, 30, false);
  slider.minimum = 0;
  slider.maximum = 100;
  slider.resetValue = 40;
  slider.keyStep = 30;
  HWND pad = GetDlgItem(dialog_, IDC_SLIDER);
  SetFocus(pad);
  auto press = [&](WPARAM key) {
    gScrolls.clear();
    // Posted and pumped, so the key passes through IsDialogMessage as a typed one would. Sending
    // it would skip that step and prove nothing about who gets the arrows.
    PostMessage(pad, WM_KEYDOWN, key, 1);
    PumpDialog(dialog_);
  };
  press(VK_HOME);
  // 40 falls at 71.2 of the 178 positions. Getting exactly 40 back shows that the value is not
  // read from the rounded pixel.
  EXPECT_DOUBLE_EQ(slider.GetValue(), 40) << "the reset value, not the minimum";
  ASSERT_EQ(gScrolls.size(), 1u);
  // For keys the notification carries the virtual key itself as its code, where the mouse sends an
  // SB_ code.
  EXPECT_EQ(gScrolls[0].code, VK_HOME);
  press(VK_RIGHT);
  EXPECT_DOUBLE_EQ(slider.GetValue(), 70);
  press(VK_UP);
  // 70 + 30 lands exactly on the maximum, and the next press stays there.
  EXPECT_DOUBLE_EQ(slider.GetValue(), 100);
  press(VK_RIGHT);
  EXPECT_DOUBLE_EQ(slider.GetValue(), 100);
  EXPECT_EQ(GetFocus(), pad) << "the slider keeps its arrows";
  // 100 goes to 70, 40 and 10, then stops at 0 instead of -20. The fifth press changes nothing.
  for (int i = 0; i < 5; ++i) press(VK_LEFT);
  EXPECT_DOUBLE_EQ(slider.GetValue(), 0);

  // Without a key step the keys move the position and not the value. Right and down add a pixel,
  // up and left take one away, so down goes from 1 to 2 here, while up raised the value above.
  slider.keyStep = 0;
  press(VK_RIGHT);
  EXPECT_EQ(slider.Position(), 1);
  press(VK_DOWN);
  EXPECT_EQ(slider.Position(), 2);
  press(VK_UP);
  press(VK_LEFT);
  press(VK_LEFT);
  EXPECT_EQ(slider.Position(), 0);
  // The positions went 2, 1, 0, 0. The last press could not move the thumb, but the dialog is
  // still told.
  ASSERT_EQ(gScrolls.size(), 1u);
  EXPECT_EQ(gScrolls[0].code, VK_LEFT);

  // The wheel: away from the user is up.
  slider.keyStep = 10;
  slider.SetValue(50);
  // 120 is one notch of the wheel and moves by one key step. The cast keeps the low 16 bits of the
  // negative number, which the receiver reads back as signed.
  SendMessage(pad, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
  EXPECT_DOUBLE_EQ(slider.GetValue(), 40);
  SendMessage(pad, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
  EXPECT_DOUBLE_EQ(slider.GetValue(), 50);
}

// Both drags start from the middle of the thumb. The first leaves the control on the right and is
// released there; the second leaves it on the left and is cancelled.
TEST_F(SkinTest, ADragStopsAtTheEndsAndEscapeRestoresTheStart) {
  OpenDialog();
  SkinSlider slider;
  PlaceSlider(slider, 200, 30, false);
  slider.minimum = 0;
  slider.maximum = 100;
  slider.SetValue(50);
  HWND pad = GetDlgItem(dialog_, IDC_SLIDER);
  const RECT thumb = slider.ThumbRect();
  const int x = (thumb.left + thumb.right) / 2, y = (thumb.top + thumb.bottom) / 2;
  // The position of value 50, which the cancelled drag has to come back to.
  const int start = slider.Position();

  // The press starts the drag's own loop, which takes the moves and the release that wait behind it.
  PostMessage(pad, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  // Everything is posted: a sent press would not return until the drag had ended, with none of
  // these messages in the queue.
  PostMessage(pad, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 20, y));
  // 900 pixels further is far outside a control of 200, so the position has to stop at the
  // maximum.
  PostMessage(pad, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(x + 900), y));
  PostMessage(pad, WM_LBUTTONUP, 0, MAKELPARAM(static_cast<WORD>(x + 900), y));
  PumpDialog(dialog_);
  EXPECT_EQ(slider.Position(), slider.MaxPosition());
  EXPECT_DOUBLE_EQ(slider.GetValue(), 100);
  // One notification for each move. The release adds none, so the last tracked position is the
  // final one.
  ASSERT_EQ(gScrolls.size(), 2u);
  EXPECT_EQ(gScrolls[0].code, SB_THUMBTRACK);
  EXPECT_EQ(gScrolls[1].code, SB_THUMBTRACK);
  EXPECT_EQ(gScrolls[1].position, slider.MaxPosition());
  // The drag must give the mouse back, or no other window would get its clicks.
  EXPECT_EQ(GetCapture(), nullptr);

  slider.SetValue(50);
  gScrolls.clear();
  // The thumb has moved since it was first measured, so its place is read again before it is
  // grabbed.
  const RECT again = slider.ThumbRect();
  const int ax = (again.left + again.right) / 2;
  PostMessage(pad, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(ax, y));
  PostMessage(pad, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(-300), y));
  // The key is taken by the drag's own loop, so it cancels the drag and does not reach the dialog,
  // where Escape means cancel.
  PostMessage(pad, WM_KEYDOWN, VK_ESCAPE, 1);
  PumpDialog(dialog_);
  EXPECT_EQ(slider.Position(), start);
  ASSERT_EQ(gScrolls.size(), 2u);
  EXPECT_EQ(gScrolls[0].position, 0) << "dragged past the left end";
  EXPECT_EQ(gScrolls[1].code, SB_THUMBTRACK);
  // The dialog followed the drag to 0, so it is told the restored position as well.
  EXPECT_EQ(gScrolls[1].position, start);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(SkinTest, ARightClickResetsTheValue) {
  OpenDialog();
  SkinSlider slider;
  PlaceSlider(slider, 200, 30, false);
  slider.minimum = 0;
  slider.maximum = 4000;
  slider.resetValue = 1000;
  slider.SetValue(3000);
  HWND pad = GetDlgItem(dialog_, IDC_SLIDER);
  // The press alone resets nothing. The release decides, and it counts only inside the control.
  PostMessage(pad, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
  PostMessage(pad, WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
  PumpDialog(dialog_);
  EXPECT_DOUBLE_EQ(slider.GetValue(), 1000);
  ASSERT_EQ(gScrolls.size(), 1u);
  EXPECT_EQ(gScrolls[0].code, SB_THUMBPOSITION);
  // Released outside the control: nothing.
  slider.SetValue(3000);
  gScrolls.clear();
  PostMessage(pad, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
  // -5 is left of the control. The value stays and the dialog hears nothing.
  PostMessage(pad, WM_RBUTTONUP, 0, MAKELPARAM(static_cast<WORD>(-5), 5));
  PumpDialog(dialog_);
  EXPECT_TRUE(gScrolls.empty());
}

TEST_F(SkinTest, TheCursorFollowsThePartUnderTheMouse) {
  OpenDialog();
  SkinSlider slider;
  PlaceSlider(slider, 200, 30, false);
  HWND pad = GetDlgItem(dialog_, IDC_SLIDER);
  const RECT thumb = slider.ThumbRect();
  // WM_SETCURSOR carries a hit code but no position, so the slider uses the part found by the last
  // mouse move. Each check therefore sends the move first.
  SendMessage(pad, WM_MOUSEMOVE, 0, MAKELPARAM(thumb.left + 2, thumb.top + 2));
  EXPECT_TRUE(SendMessage(pad, WM_SETCURSOR, reinterpret_cast<WPARAM>(pad), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
  HCURSOR onThumb = GetCursor();
  EXPECT_EQ(onThumb, LoadCursor(GetModuleHandle(nullptr), "CUR_SLIDE_HD_H"));
  // Without this, two failed loads would both be null and compare as equal.
  ASSERT_TRUE(onThumb);
  SendMessage(pad, WM_MOUSEMOVE, 0, MAKELPARAM(slider.TrackRect().right - 3, slider.TrackRect().top + 1));
  SendMessage(pad, WM_SETCURSOR, reinterpret_cast<WPARAM>(pad), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), LoadCursor(GetModuleHandle(nullptr), "CUR_SLIDE_AR"));
  // Outside the client area the slider leaves the cursor to the default handling.
  EXPECT_FALSE(SendMessage(pad, WM_SETCURSOR, reinterpret_cast<WPARAM>(pad), MAKELPARAM(HTBORDER, WM_MOUSEMOVE)));
}

// ---- The wave preview ----

TEST_F(SkinTest, TheWavePreviewDrawsEachKindFromItsFormula) {
  OpenDialog();
  WavePreview preview;
  HWND pad = GetDlgItem(dialog_, IDC_PREVIEW);
  ASSERT_TRUE(preview.Attach(pad));
  // 102 x 42 pixels give a middle of 20 and two periods of n = 50 points, so there are 2 * 50 + 1
  // = 101 points.
  SetWindowPos(pad, nullptr, 0, 0, 102, 42, SWP_NOMOVE | SWP_NOZORDER);
  preview.Layout(pad);
  const int m = preview.Middle();
  ASSERT_EQ(m, 20);
  const int n = 102 / 2 - 1;
  preview.value = 150;  // above the maximum: drawn at the maximum's amplitude
  // Full amplitude is 20 - 2 = 18.
  const double a = 1.0 * (m - 2);
  const double pi = std::numbers::pi;
  // The arcsine of a sine is a triangle between -pi / 2 and pi / 2, which the factor brings to -1
  // and 1.
  auto tri = [&](int i) { return (2 / pi) * std::asin(std::sin(2 * pi * i / n)); };
  struct Case {
    int kind;
    std::function<double(int)> expected;
  };
  // Kind 4 is a triangle with a beat: full height for points 50 to 74, the first half of the
  // second period, and half height elsewhere.
  const Case cases[] = {
      {0, [&](int i) { return -a * std::sin(2 * pi * i / n); }},
      {1, [&](int i) {
         // At 25, 50 and 75 the sine is a tiny rounding rest and not 0, and its sign picks the
         // side. Writing the angle another way could flip those points.
         const double s = std::sin(2 * pi * i / n);
         return i == 2 * n - 1 ? 0.0 : s > 0 ? -a : s < 0 ? a : 0.0;
       }},
      {2, [&](int i) { return -a * tri(i); }},
      {4, [&](int i) { return -((i >= n && i < 1.5 * n) ? a : a / 2) * tri(i); }},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(preview.SetKind(c.kind));
    const std::vector<double> v = preview.Points();
    ASSERT_EQ(v.size(), 2u * n + 1) << c.kind;
    for (int i = 0; i < 2 * n; ++i) EXPECT_NEAR(v[i], c.expected(i), 1e-9) << c.kind << " at " << i;
    // The last point lies on the middle line for all of these kinds.
    EXPECT_EQ(v[2 * n], 0);
  }
  EXPECT_FALSE(preview.SetKind(6));
  EXPECT_FALSE(preview.SetKind(-1));

  // Noise: below the middle line only, the same on every paint until the kind is set again.
  preview.value = -5;  // below the minimum: no amplitude
  ASSERT_TRUE(preview.SetKind(3));
  EXPECT_EQ(preview.Points()[5], 0);
  preview.value = 50;
  preview.SetSeed(1);
  std::vector<double> noise = preview.Points();
  long long state = 1;
  for (int i = 0; i < 2 * n; ++i) {
    // The seed is multiplied by 16807 modulo 2147483647. The product reaches about 3.6e13, so it
    // needs 64 bits. From seed 1 the first state is 16807, and the first point 9 * 16807 /
    // 2147483647, about 0.00007.
    state = state * 16807 % 2147483647;
    EXPECT_NEAR(noise[i], 0.5 * (m - 2) * state / 2147483647.0, 1e-9);
    EXPECT_GE(noise[i], 0);
  }
  // Each call starts again from the seed, so a repaint does not make the noise flicker.
  EXPECT_EQ(preview.Points(), noise);
  ASSERT_TRUE(preview.SetKind(3));
  const std::vector<double> first = preview.Points();
  ASSERT_TRUE(preview.SetKind(3));
  // The seed comes from the clock in seconds. If a second passes between the two calls the curves
  // differ, and the other half of the condition accepts that as long as the first was not the
  // noise of seed 1.
  EXPECT_TRUE(first == preview.Points() || first != noise) << "within one second the seed stays";

  // The smoothed demo: nothing without it; flat at both ends, where the samples are repeated.
  ASSERT_TRUE(preview.SetKind(5));
  EXPECT_TRUE(preview.Points().empty());
  ASSERT_TRUE(preview.BuildDemoWave());
  const std::vector<double>& demo = preview.Demo();
  // 100 samples start at index 10, with repeats of the first in front and of the last behind, so
  // that a window at either end has values to read.
  ASSERT_EQ(demo.size(), 2u * n + 21);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(demo[i], demo[10]);
    EXPECT_EQ(demo[2 * n + 10 + i], demo[2 * n + 9]);
  }
  // For this kind the value is the width of the averaging window. Point k is centred on demo[10 +
  // k], so width 3 takes one neighbour on each side.
  preview.value = 3;
  const std::vector<double> close = preview.Points();
  for (int k = 1; k < 2 * n - 1; ++k) {
    const double mean = (demo[9 + k] + demo[10 + k] + demo[11 + k]) / 3;
    EXPECT_NEAR(close[k], mean, 1e-6) << k;
  }
  preview.value = 21;
  const std::vector<double> smooth = preview.Points();
  double window = 0;
  // Width 21 reaches 10 to each side, so point 0 covers indexes 0 to 20 and uses all ten repeated
  // samples.
  for (int i = 0; i <= 20; ++i) window += demo[i];
  EXPECT_NEAR(smooth[0], window / 21, 1e-9) << "the first window reaches into the repeated first sample";
  double roughClose = 0, roughSmooth = 0;
  for (int k = 2; k < 2 * n - 1; ++k) {
    // The second difference is 0 on a straight line and large at a kink, so its sum measures
    // roughness. The wider window must give the smaller sum.
    roughClose += std::abs(close[k] - 2 * close[k - 1] + close[k - 2]);
    roughSmooth += std::abs(smooth[k] - 2 * smooth[k - 1] + smooth[k - 2]);
  }
  EXPECT_LT(roughSmooth, roughClose);
}

TEST_F(SkinTest, TheWavePreviewPaintsItsGroundGuidesAndCurveClippedToTheGuides) {
  MemoryCanvas canvas(102, 42);
  OpenDialog();
  WavePreview preview;
  HWND pad = GetDlgItem(dialog_, IDC_PREVIEW);
  ASSERT_TRUE(preview.Attach(pad));
  SetWindowPos(pad, nullptr, 0, 0, 102, 42, SWP_NOMOVE | SWP_NOZORDER);
  // The preview takes its measures from the control, so it is laid out again after the resize. The
  // canvas has the same size.
  preview.Layout(pad);
  preview.maximum = 1000;
  preview.value = 1000;  // ten times the height: clipped to the guide lines
  preview.SetKind(1);
  preview.Draw(canvas.Dc());
  EXPECT_EQ(Pixel(canvas.Dc(), 50, 20), QColor(169, 145, 221)) << "middle band";
  EXPECT_EQ(Pixel(canvas.Dc(), 50, 0), QColor(169, 145, 221)) << "top line";
  EXPECT_EQ(Pixel(canvas.Dc(), 101, 39), QColor(169, 145, 221)) << "bottom line";
  // Column 101 is past the last of the 101 points, so between the guide lines only the white
  // ground shows.
  EXPECT_EQ(Pixel(canvas.Dc(), 101, 10), QColor(255, 255, 255));
  // The first half period of the square lies on the top guide line, the second on the bottom.
  EXPECT_EQ(Pixel(canvas.Dc(), 10, 0), QColor(45, 45, 45));
  // A period is 50 points: column 10 is in its first half and column 35 in its second.
  EXPECT_EQ(Pixel(canvas.Dc(), 35, 40), QColor(45, 45, 45));
}

// ---- The button painter ----

TEST_F(SkinTest, TheButtonShowsItsStateFaceTextAndFocus) {
  OpenDialog();
  SkinButton painter;
  HWND button = GetDlgItem(dialog_, IDC_BUTTON);
  SetWindowText(button, "I");
  // Fills in the structure that Windows sends for an owner-drawn button and calls the painter
  // directly, so each state is drawn on its own canvas without clicks or focus changes.
  auto draw = [&](HDC dc, UINT action, UINT state) {
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = IDC_BUTTON;
    item.itemAction = action;
    item.itemState = state;
    item.hwndItem = button;
    item.hDC = dc;
    item.rcItem = RECT{0, 0, 60, 24};
    painter.DrawItem(dialog_, IDC_BUTTON, &item, nullptr);
  };
  MemoryCanvas pressed(60, 24), released(60, 24), disabled(60, 24), focused(60, 24);
  draw(pressed.Dc(), ODA_SELECT, ODS_SELECTED);
  draw(released.Dc(), ODA_DRAWENTIRE, 0);
  EXPECT_EQ(Pixel(pressed.Dc(), 10, 12), QColor(218, 177, 255));
  EXPECT_EQ(Pixel(released.Dc(), 10, 12), QColor(234, 234, 234));
  EXPECT_EQ(Pixel(released.Dc(), 0, 0), QColor(255, 255, 255)) << "the corner lets the ground show";

  draw(disabled.Dc(), ODA_DRAWENTIRE, ODS_DISABLED);
  // The darkest pixel of the text (smoothed against the face) is the text colour.
  int darkest = 255;
  for (int y = 4; y < 20; ++y) {
    // The area around the centre holds the single letter. The face is lighter than the text, so
    // the minimum finds the letter even where smoothing blurs its edges.
    for (int x = 20; x < 40; ++x) darkest = std::min(darkest, Pixel(disabled.Dc(), x, y).red());
  }
  EXPECT_NEAR(darkest, 192, 8) << "disabled text is light grey";

  // The focus rectangle: 3 pixels inside on the left and top, 5 on the right and bottom.
  draw(focused.Dc(), ODA_DRAWENTIRE, ODS_FOCUS);
  // Counts the rows in which focus changes a column, leaving out those near the corners. The
  // rectangle is dotted, so the test asks for some changed pixels and not for all.
  auto column = [&](int x) {
    int changed = 0;
    for (int y = 6; y < 18; ++y) changed += Pixel(focused.Dc(), x, y) != Pixel(released.Dc(), x, y);
    return changed;
  };
  EXPECT_GT(column(3), 0);
  EXPECT_EQ(column(2), 0);
  // The right edge is 60 - 5 = 55 and is not itself drawn, so the last column of the rectangle is
  // 54.
  EXPECT_GT(column(54), 0);
  EXPECT_EQ(column(55), 0);
}

// ---- Page help ----

TEST_F(SkinTest, PageHelpQuitsQuietlyAndOpensTheTopicOfItsVariant) {
  char path[260] = {};
  ASSERT_GT(GetEffectHelpPath(path, sizeof path), 0);
  const std::string help = path;
  // Help opens only if the file exists, so one is made where the module looks for it.
  vs::testing::WriteFile(help, "help");
  const std::string record = vs::testing::TestPath("help-opened.txt");
  // Set before any topic is opened, because the helper program inherits the environment when it
  // starts and learns from it where to write what it was given.
  setenv("VS_SHELL_RECORD", record.c_str(), 1);
  vs::shell::SetHelpOpener(vs::testing::TestBinary("VsShellChild").c_str());
  OpenDialog();
  HWND edit = GetDlgItem(dialog_, IDC_EDIT);
  auto opened = [&] {
    const std::string text = vs::testing::ReadFile(record);
    // Removed after each reading, so that the wait for the next case cannot be satisfied by the
    // old record.
    std::filesystem::remove(record);
    return text;
  };
  auto wait = [&] {
    // The opener is a separate process, so the test looks for its file every 10 ms for at most 5
    // seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  EXPECT_TRUE(ShowPageHelp(dialog_, nullptr, nullptr));
  // Pairs of control and topic, closed by a pair of zeros. IDC_EDIT is left out, so its topic has
  // to come from the variant's own rule.
  const DWORD ids[] = {IDC_SLIDER, 77, 0, 0};
  HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, IDC_EDIT, edit, 0, {0, 0}};
  struct Case {
    bool byControl;
    int control;
    const char* topic;
  };
  const Case cases[] = {
      {false, IDC_EDIT, "#2"},           // variant B: always 2
      {true, IDC_EDIT, "#1004"},         // variant A: the control's id
      {false, IDC_SLIDER, "#77"},        // a listed control: its topic from the table
  };
  for (const Case& c : cases) {
    info.iCtrlId = c.control;
    // The handle has to match the id set above, since the structure names the control in both
    // ways.
    info.hItemHandle = GetDlgItem(dialog_, c.control);
    ASSERT_TRUE(ShowPageHelp(dialog_, &info, ids, c.byControl));
    wait();
    EXPECT_EQ(opened(), "file://" + help + c.topic + "\n") << c.control;
  }
  // The opener and the variable are process-wide, so both are put back for the tests that follow.
  vs::shell::SetHelpOpener(nullptr);
  unsetenv("VS_SHELL_RECORD");
  std::filesystem::remove(help);
  // Without a help file nothing opens.
  EXPECT_FALSE(ShowPageHelp(dialog_, &info, ids));
}

}  // namespace
