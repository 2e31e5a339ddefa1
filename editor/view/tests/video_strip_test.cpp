// The video frame source, the video track strip and the video preview, offscreen, over videos made
// by ffmpeg: the strip stands in a plain window over a linear time axis, the preview in a plain
// frame.
#include <QApplication>
#include <QImage>
#include <QWidget>

#include <chrono>
#include <set>
#include <thread>

#include "app_test_support.h"
#include "common/registry/settings_store.h"
#include "editor/kit/shared_fonts.h"
#include "editor/kit/skin_images.h"
#include "editor/view/ffmpeg_frame_source.h"
#include "editor/view/video_preview_wnd.h"
#include "editor/view/video_track_strip.h"
#include "media/video_reader.h"
#include "ui/framework/frames.h"
#include "ui/monitors.h"
#include "ui/tests/ui_test_support.h"
#include "video_test_files.h"

using vs::videotest::Clip;
using vs::videotest::Make;

namespace {

// A time axis of `timePerPixel` (1/10000 s) per pixel with the track pane flush with the strip.
class LinearAxis : public VideoStripHost {
 public:
  double PixelsToTime(int64_t pixels) override { return static_cast<double>(pixels) * timePerPixel; }
  double TimeToPixel(double time) override { return time / timePerPixel; }
  int64_t ScrollOriginPixels() override { return origin; }
  RECT TrackPaneInStrip() override { return RECT{0, 0, 600, 50}; }
  DWORD SampleRate() override { return 44100; }
  double timePerPixel = 3000.0 / 62;  // one 56-pixel thumbnail and its gap: 0.3 s
  int64_t origin = 0;
};

class RecordingCmdUi : public CCmdUI {
 public:
  void Enable(BOOL on) override { enabled = on; }
  void SetCheck(int check) override { checked = check; }
  BOOL enabled = -1;
  int checked = -1;
};

struct Queued {
  int frame, x, y;
  bool operator<(const Queued& o) const { return std::tie(frame, x, y) < std::tie(o.frame, o.x, o.y); }
  bool operator==(const Queued& o) const { return frame == o.frame && x == o.x && y == o.y; }
};

std::set<Queued> QueueOf(VideoFrameSource* source) {
  std::set<Queued> out;
  FrameRequestQueue* q = source->Requests();
  std::lock_guard<std::mutex> l(q->lock);
  for (const auto& r : q->requests) out.insert(Queued{r.frame, r.x, r.y});
  return out;
}

size_t QueueSize(VideoFrameSource* source) {
  FrameRequestQueue* q = source->Requests();
  std::lock_guard<std::mutex> l(q->lock);
  return q->requests.size();
}

// Pumps until the source's queue is empty (its frames decoded and drawn); false after 20 s.
bool Drain(VideoFrameSource* source) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    shell_test::Pump();
    if (QueueSize(source) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A memory context of w x h filled with `fill`.
class MemoryDc {
 public:
  MemoryDc(int w, int h, COLORREF fill = RGB(90, 90, 90)) : w_(w), h_(h) {
    dc = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc, w, h);
    old_ = SelectObject(dc, bitmap_);
    HBRUSH b = CreateSolidBrush(fill);
    RECT r{0, 0, w, h};
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  ~MemoryDc() {
    SelectObject(dc, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc);
  }
  COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
  // How many pixels of the rectangle have the colour.
  int Count(const RECT& r, COLORREF c) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += At(x, y) == c;
    return n;
  }
  HDC dc = nullptr;

 private:
  int w_, h_;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

class VideoStripTest : public shell_test::AppTest {
 protected:
  void SetUp() override {
    // The strip's look follows the settings and the skin's colours: every case starts from no
    // settings and the program's colours, whatever an earlier case chose or left.
    RegDeleteTree(HKEY_CURRENT_USER, "Software\\Velnor");
    InitSkinColors();
    AppTest::SetUp();
    BitmapFont fonts;
    fonts.CreateSharedFonts();
    ASSERT_TRUE(parent_.CreateEx(0, nullptr, "", WS_POPUP | WS_VISIBLE, CRect(10, 10, 610, 60), nullptr, 0));
    strip_ = std::make_unique<VideoTrackStrip>();
    strip_->SetHost(&axis_);
    ASSERT_TRUE(strip_->CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 600, 50), &parent_, 102));
    shell_test::Pump();
  }
  void TearDown() override {
    if (strip_ && strip_->m_hWnd) strip_->DestroyWindow();
    strip_.reset();
    if (parent_.m_hWnd) parent_.DestroyWindow();
    AppTest::TearDown();
  }
  void Open(Clip clip = Clip::Mpeg4Avi) {
    const std::string path = Make(clip);
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(strip_->OpenVideo(path.c_str()));
    // The strip's first paint: its thumbnails' frames are cached from here on.
    ::UpdateWindow(strip_->m_hWnd);
    ASSERT_TRUE(Drain(strip_->MainSource()));
  }
  FfmpegFrameSource* Main() { return static_cast<FfmpegFrameSource*>(strip_->MainSource()); }
  FfmpegFrameSource* Animation() { return static_cast<FfmpegFrameSource*>(strip_->AnimationSource()); }
  // What the strip's window shows, painted afresh with every frame in place.
  QImage Shot(HWND hwnd, VideoFrameSource* source) {
    ::InvalidateRect(hwnd, nullptr, TRUE);
    ::UpdateWindow(hwnd);
    if (source) EXPECT_TRUE(Drain(source));
    ::InvalidateRect(hwnd, nullptr, TRUE);
    ::UpdateWindow(hwnd);
    shell_test::Pump();
    HWND top = hwnd;
    while (GetWindowLongPtr(top, GWL_STYLE) & WS_CHILD) top = GetParent(top);
    QWidget* widget = vs::ui::testing::TopLevelWidget(top);
    if (!widget) return {};
    RECT r{}, t{};
    GetWindowRect(hwnd, &r);
    GetWindowRect(top, &t);
    return widget->grab(QRect(r.left - t.left, r.top - t.top, r.right - r.left, r.bottom - r.top))
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }
  static std::string Dir() { return VS_VIEW_TEST_DIR; }

  LinearAxis axis_;
  CWnd parent_;
  std::unique_ptr<VideoTrackStrip> strip_;
};

// ---- the source ----

TEST_F(VideoStripTest, SourcesTellTheVideosShapeAndKind) {
  struct Case {
    Clip clip;
    int width, height, count;
    double duration;
    int16_t avi;
    bool undecodable;
    const char* codec;
  };
  const Case cases[] = {
      {Clip::Mpeg4Avi, 320, 240, 100, 400, 1, false, "FMP4"},
      {Clip::MjpegMov, 320, 240, 100, 400, 0, false, "jpeg"},
      {Clip::UnknownAvi, 320, 240, 100, 400, 1, true, "ZZZZ"},
      // Two fields at half the height each.
      {Clip::Mpeg2Tall, 352, 240, 50, 400, 0, false, "    "},
  };
  for (const Case& c : cases) {
    auto source = CreateVideoFrameSource(Make(c.clip).c_str(), strip_->m_hWnd);
    ASSERT_TRUE(source) << int(c.clip);
    EXPECT_EQ(source->GetWidth(), c.width);
    EXPECT_EQ(source->GetHeight(), c.height);
    EXPECT_EQ(source->GetFrameCount(), c.count);
    EXPECT_DOUBLE_EQ(source->GetFrameDuration(), c.duration);
    EXPECT_EQ(source->IsAviSource(), c.avi);
    EXPECT_EQ(source->IsUndecodable(), c.undecodable);
    std::string codec;
    source->GetCodecName(&codec);
    EXPECT_EQ(codec, c.codec);
    EXPECT_EQ(source->IsAsynchronous(), 1);
    EXPECT_EQ(source->HasFixedOrigin(), 0);
    EXPECT_EQ(source->GetStartTime(), 0.0);
    EXPECT_EQ(source->RealizePalette(nullptr, TRUE), 0);
  }
  // Sound files, with cover art or none, are no video.
  EXPECT_FALSE(CreateVideoFrameSource(Make(Clip::Wave).c_str(), nullptr));
  EXPECT_FALSE(CreateVideoFrameSource(Make(Clip::Mp3Cover).c_str(), nullptr));
  EXPECT_FALSE(strip_->CanOpenVideo(Make(Clip::Wave).c_str()));
  EXPECT_TRUE(strip_->CanOpenVideo(Make(Clip::Mpeg4Avi).c_str()));
}

TEST_F(VideoStripTest, ANewRequestReplacesTheQueuedOnesThatHoldItsCorner) {
  Open();
  FfmpegFrameSource* source = Main();
  source->HoldWorker(true);
  const int64_t decodes = source->Decodes();
  MemoryDc dc(600, 50);
  source->DrawFrame(dc.dc, 10, 4, 56, 42, 5, FALSE);
  source->DrawFrame(dc.dc, 12, 6, 56, 42, 6, FALSE);  // inside the first one's rectangle
  source->DrawFrame(dc.dc, 300, 4, 56, 42, 7, FALSE);
  EXPECT_EQ(QueueOf(source), (std::set<Queued>{{6, 12, 6}, {7, 300, 4}}));
  // Nothing is drawn before the frame is decoded.
  EXPECT_EQ(dc.At(20, 20), RGB(90, 90, 90));
  source->HoldWorker(false);
  ASSERT_TRUE(Drain(source));
  EXPECT_EQ(source->Decodes() - decodes, 2);
}

TEST_F(VideoStripTest, FramesOutsideAreBlackAndAnUndecodableVideoIsHatched) {
  Open();
  MemoryDc dc(200, 50);
  Main()->DrawFrame(dc.dc, 0, 0, 50, 50, -1, FALSE);
  Main()->DrawFrame(dc.dc, 50, 0, 50, 50, 100, FALSE);
  EXPECT_EQ(dc.Count(RECT{0, 0, 100, 50}, RGB(0, 0, 0)), 100 * 50);
  EXPECT_EQ(QueueSize(Main()), 0u);

  auto unknown = CreateVideoFrameSource(Make(Clip::UnknownAvi).c_str(), nullptr);
  ASSERT_TRUE(unknown);
  unknown->DrawFrame(dc.dc, 103, 0, 64, 48, 10, FALSE);
  const RECT box{103, 0, 167, 48};
  const int white = dc.Count(box, RGB(255, 255, 255)), red = dc.Count(box, RGB(0x80, 0, 0));
  EXPECT_EQ(white + red, 64 * 48);
  EXPECT_GT(red, 64 * 48 / 10);
  // The hatch starts from the picture's own corner: the same lines wherever it stands mod 8.
  MemoryDc other(200, 50);
  unknown->DrawFrame(other.dc, 7, 0, 64, 48, 10, FALSE);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) ASSERT_EQ(dc.At(103 + x, y), other.At(7 + x, y)) << x << "," << y;
  }
}

TEST_F(VideoStripTest, ACachedFrameDrawsAtOnceAndEqualsTheReadersDecode) {
  Open();
  FfmpegFrameSource* source = Main();
  MemoryDc dc(80, 60, RGB(1, 2, 3));
  source->DrawFrame(dc.dc, 0, 0, 80, 60, 37, TRUE);
  ASSERT_TRUE(Drain(source));
  EXPECT_EQ(dc.At(40, 30), RGB(1, 2, 3));  // a memory context has no window to draw into later
  source->DrawFrame(dc.dc, 0, 0, 80, 60, 37, FALSE);
  EXPECT_EQ(QueueSize(source), 0u);
  auto reader = vs::media::VideoReader::Open(Make(Clip::Mpeg4Avi));
  std::vector<uint32_t> expected(80 * 60);
  ASSERT_TRUE(reader->ReadFrame(37, 80, 60, reinterpret_cast<uint8_t*>(expected.data()), 320));
  for (int y = 0; y < 60; y += 7) {
    for (int x = 0; x < 80; x += 7) {
      const uint32_t p = expected[y * 80 + x];
      ASSERT_EQ(dc.At(x, y), RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF)) << x << "," << y;
    }
  }
}

TEST_F(VideoStripTest, EraseSkipsTheVisibleRequestsAndScrollMovesTheRest) {
  Open();
  FfmpegFrameSource* source = Main();
  source->HoldWorker(true);
  const int64_t decodes = source->Decodes();
  MemoryDc dc(600, 50);
  for (int x : {20, 100, 400}) source->DrawFrame(dc.dc, x, 4, 56, 42, x / 10 + 1, FALSE);
  // An erase of the left part marks only the requests it covers.
  HDC window = ::GetDC(strip_->m_hWnd);
  IntersectClipRect(window, 0, 0, 90, 50);
  ::SendMessage(strip_->m_hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(window), 0);
  ::ReleaseDC(strip_->m_hWnd, window);
  auto flags = [&] {
    std::vector<std::tuple<int, int, int>> out;  // x, skip, visible
    std::lock_guard<std::mutex> l(source->Requests()->lock);
    for (const auto& r : source->Requests()->requests) out.emplace_back(r.x, r.skip, r.visible);
    return out;
  };
  EXPECT_EQ(flags(), (std::vector<std::tuple<int, int, int>>{{20, 1, 0}, {100, 0, 0}, {400, 0, 0}}));
  // A scroll by -90 takes the second one to 10 and the third to 310; one that ends left of the strip
  // is skipped.
  RECT client{0, 0, 600, 50};
  strip_->ScrollStrip(-90, 0, &client, &client);
  strip_->ScrollStrip(-60, 0, &client, &client);
  EXPECT_EQ(flags(), (std::vector<std::tuple<int, int, int>>{{-130, 1, 0}, {-50, 0, 1}, {250, 0, 1}}));
  strip_->ScrollStrip(-60, 0, &client, &client);
  EXPECT_EQ(flags(), (std::vector<std::tuple<int, int, int>>{{-190, 1, 0}, {-110, 1, 0}, {190, 0, 1}}));
  // Only the one left standing is decoded, and it lands where the request is now. No message is
  // pumped meanwhile: a repaint of the strip would replace it.
  source->HoldWorker(false);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto ready = [&] {
    std::lock_guard<std::mutex> l(source->Requests()->lock);
    for (const auto& r : source->Requests()->requests) {
      if (r.stage != FrameRequestQueue::Entry::Stage::Ready) return false;
    }
    return true;
  };
  while (!ready() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(source->Decodes() - decodes, 1);
  HDC shown = ::GetDC(strip_->m_hWnd);
  RECT fill{190, 4, 246, 46};
  FillRect(shown, &fill, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  source->DrawReady();
  int black = 0;
  for (int x = 190; x < 246; x += 5) black += GetPixel(shown, x, 20) == RGB(0, 0, 0);
  ::ReleaseDC(strip_->m_hWnd, shown);
  EXPECT_LT(black, 3);
  EXPECT_EQ(QueueSize(source), 0u);
}

// ---- the strip ----

TEST(VideoSlots, RoundingAndSteps) {
  struct Case {
    double x;
    int mode, expected;
  };
  for (const Case& c : {Case{7.5, 2, 8}, Case{7.0, 2, 7}, Case{-7.2, 2, -8}, Case{2.5, 0, 3}, Case{-2.5, 0, -3},
                        Case{2.49, 0, 2}, Case{7.9, 1, 7}, Case{-7.9, 1, -7}}) {
    EXPECT_EQ(RoundByMode(c.x, c.mode), c.expected) << c.x << " mode " << c.mode;
  }
  EXPECT_EQ(VideoSlots::StepFor(3000, 400), 8);  // 7.5 frames rounded up
  EXPECT_EQ(VideoSlots::StepFor(400, 400), 1);
  EXPECT_EQ(VideoSlots::StepFor(100, 400), 1);
  const VideoSlots axis{400, 8};
  EXPECT_EQ(axis.FrameAt(3999), 9);
  EXPECT_EQ(axis.SlotFrame(3999), 8);
  EXPECT_EQ(axis.SlotFrame(-1000), -8);
  EXPECT_DOUBLE_EQ(axis.TimeOf(8), 3200);
}

TEST_F(VideoStripTest, ThumbnailsAreSpacedByWholeFrameSteps) {
  Open();
  EXPECT_EQ(strip_->ThumbnailHeight(), 42);
  EXPECT_EQ(strip_->ThumbnailWidth(), 56);
  EXPECT_EQ(strip_->FrameStep(), 8);
  EXPECT_DOUBLE_EQ(strip_->GetFrameDurationSeconds(), 0.04);
  // Twice the zoom, twice the step (15 frames rounded up to 15).
  axis_.timePerPixel *= 2;
  strip_->UpdateLayout();
  EXPECT_EQ(strip_->FrameStep(), 15);
  strip_->CloseVideo();
  EXPECT_EQ(strip_->FrameStep(), 0);
  EXPECT_FALSE(strip_->GetSourceValue());
}

TEST_F(VideoStripTest, OnlyThumbnailsTouchingThePaintAreaAreDrawn) {
  Open();
  // Slot 8 starts at 3200 / (3000 / 62) = 66.1 -> x 67; slot 16 at x 133. Their frames are cached
  // since the first paint, so they are drawn at once.
  const COLORREF gray = RGB(90, 90, 90);
  MemoryDc dc(600, 50, gray);
  strip_->DrawStrip(dc.dc, RECT{70, 0, 140, 50});
  EXPECT_EQ(QueueSize(Main()), 0u);
  // The boxes' sunken edges, the background around them and the pictures inside.
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);
  EXPECT_EQ(dc.At(67, 20), shadow);
  EXPECT_EQ(dc.At(80, 3), shadow);
  EXPECT_EQ(dc.At(67 + 57, 20), light);
  EXPECT_EQ(dc.At(80, 46), light);
  EXPECT_EQ(dc.At(128, 20), VideoTrackStrip::kBackground);
  EXPECT_EQ(dc.At(128, 1), VideoTrackStrip::kBackground);
  EXPECT_NE(dc.At(110, 20), gray);
  EXPECT_NE(dc.At(150, 20), gray);
  // Outside the area nothing is drawn.
  EXPECT_EQ(dc.Count(RECT{0, 0, 66, 50}, gray), 66 * 50);
  EXPECT_EQ(dc.Count(RECT{200, 0, 600, 50}, gray), 400 * 50);

  // The frame numbers stand at the thumbnails' bottom left, on black: without them only that
  // corner changes.
  strip_->OnFrameNumbers();
  EXPECT_FALSE(strip_->ShowFrameNumbers());
  MemoryDc plain(600, 50, gray);
  strip_->DrawStrip(plain.dc, RECT{70, 0, 140, 50});
  int changed = 0, changedElsewhere = 0;
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 600; ++x) {
      if (dc.At(x, y) == plain.At(x, y)) continue;
      const bool corner = ((x >= 68 && x < 90) || (x >= 134 && x < 156)) && y >= 30 && y < 46;
      (corner ? changed : changedElsewhere) += 1;
    }
  }
  EXPECT_GT(changed, 20);
  EXPECT_EQ(changedElsewhere, 0);
  EXPECT_GT(dc.Count(RECT{68, 30, 90, 46}, RGB(0, 0, 0)), 10);
}

TEST_F(VideoStripTest, FrameAnimationRestoresTheOldSlotAndAnimatesTheNewOne) {
  Open();
  strip_->SetFrameAnimation(TRUE);
  FfmpegFrameSource* anim = Animation();
  anim->HoldWorker(true);
  // Inside slot 0: frame 3 over slot 0's thumbnail.
  strip_->UpdatePlayFrame(3 * 400 + 10);
  EXPECT_EQ(QueueOf(anim), (std::set<Queued>{{3, 2, 4}}));
  // Across into slot 8: slot 0's own first frame goes back, frame 9 shows in slot 8, whose first
  // frame is cached.
  strip_->UpdatePlayFrame(9 * 400 + 10);
  EXPECT_EQ(QueueOf(anim), (std::set<Queued>{{0, 2, 4}, {9, 68, 4}, {8, 0, 0}}));
  // Within a frame nothing changes.
  strip_->UpdatePlayFrame(9 * 400 + 300);
  EXPECT_EQ(QueueSize(anim), 3u);
  anim->HoldWorker(false);
  ASSERT_TRUE(Drain(anim));
  EXPECT_EQ(anim->Decodes(), 3);
  // With animation off the strip leaves its thumbnails alone.
  strip_->SetFrameAnimation(FALSE);
  strip_->UpdatePlayFrame(20 * 400);
  EXPECT_EQ(QueueSize(anim), 0u);
  EXPECT_DOUBLE_EQ(strip_->CurrentPosition(), 20 * 400);
}

TEST_F(VideoStripTest, AFreezeKeepsThePictureUntilItIsLifted) {
  Open();
  const QImage before = Shot(strip_->m_hWnd, Main());
  ASSERT_FALSE(before.isNull());
  strip_->RenderFrames(TRUE);
  EXPECT_TRUE(strip_->Frozen());
  EXPECT_EQ(Shot(strip_->m_hWnd, Main()), before);
  axis_.origin = 100;
  EXPECT_EQ(Shot(strip_->m_hWnd, Main()), before);
  strip_->RenderFrames(FALSE);
  EXPECT_FALSE(strip_->Frozen());
  EXPECT_NE(Shot(strip_->m_hWnd, Main()), before);
}

TEST_F(VideoStripTest, TheStripLooksLikeItsReferenceImage) {
  Open();
  vs::ui::testing::CompareWithReference(Shot(strip_->m_hWnd, Main()), QString::fromStdString(Dir() + "/video_strip.png"),
                                        "video_strip_actual.png", 0.01);
}

TEST_F(VideoStripTest, TheMenuCommandsFollowTheVideoAndKeepTheSettings) {
  struct Case {
    UINT command;
    bool video;
    BOOL enabled;
  };
  for (const Case& c : {Case{kCommandFrameNumbers, false, FALSE}, Case{kCommandFrameAnimation, false, FALSE}}) {
    RecordingCmdUi ui;
    ui.m_nID = c.command;
    strip_->OnUpdateVideoCommand(&ui);
    EXPECT_EQ(ui.enabled, c.enabled);
  }
  Open();
  RecordingCmdUi numbers, animation;
  numbers.m_nID = kCommandFrameNumbers;
  animation.m_nID = kCommandFrameAnimation;
  strip_->OnUpdateVideoCommand(&numbers);
  strip_->OnUpdateVideoCommand(&animation);
  EXPECT_EQ(numbers.enabled, TRUE);
  EXPECT_EQ(numbers.checked, 1);
  EXPECT_EQ(animation.checked, 0);
  strip_->OnFrameAnimation();
  strip_->OnFrameNumbers();
  EXPECT_EQ(ReadSettingInt("Settings", "FrameAnimation", -1), 1);
  EXPECT_EQ(ReadSettingInt("Settings", "FrameNumber", -1), 0);
  // A new strip starts from them.
  VideoTrackStrip again;
  EXPECT_TRUE(again.FrameAnimation());
  EXPECT_FALSE(again.ShowFrameNumbers());
}

// ---- the preview ----

class VideoPreviewTest : public VideoStripTest {
 protected:
  void SetUp() override {
    VideoStripTest::SetUp();
    frame_ = new CFrameWnd;
    ASSERT_TRUE(frame_->Create(nullptr, "Preview", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(700, 40, 1060, 296)));
    preview_ = new VideoPreviewWnd;
    ASSERT_TRUE(preview_->CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), frame_, AFX_IDW_PANE_FIRST));
    frame_->RecalcLayout();
    shell_test::Pump();
  }
  void TearDown() override {
    if (preview_) preview_->SetStrip(nullptr, nullptr);
    if (frame_ && frame_->m_hWnd) frame_->DestroyWindow();
    delete preview_;
    VideoStripTest::TearDown();
  }
  RecordingCmdUi Update(UINT command) {
    RecordingCmdUi ui;
    ui.m_nID = command;
    preview_->OnUpdateZoom(&ui);
    return ui;
  }
  CFrameWnd* frame_ = nullptr;
  VideoPreviewWnd* preview_ = nullptr;
};

TEST_F(VideoPreviewTest, WithoutVideoItShowsThePlaceholderAndDisablesTheZooms) {
  preview_->SetStrip(&parent_, strip_.get());
  const QImage shot = Shot(preview_->m_hWnd, Main() ? Main() : nullptr);
  RECT client{};
  ::GetClientRect(preview_->m_hWnd, &client);
  // "No Video" at the top left and the status line's dashes, white on black.
  auto whiteIn = [&](int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        const QRgb p = shot.pixel(x + 2, y + 2);
        n += qRed(p) > 150 && qGreen(p) > 150 && qBlue(p) > 150;
      }
    return n;
  };
  EXPECT_GT(whiteIn(0, 0, 60, 14), 10);
  EXPECT_GT(whiteIn(0, client.bottom - 14, 200, client.bottom), 10);
  EXPECT_EQ(whiteIn(0, 30, client.right, client.bottom - 20), 0);
  for (UINT id = kCommandPreviewZoom25; id <= kCommandPreviewZoom400; ++id) {
    const RecordingCmdUi ui = Update(id);
    EXPECT_EQ(ui.enabled, FALSE) << id;
    EXPECT_EQ(ui.checked, 0) << id;
  }
}

TEST_F(VideoPreviewTest, ZoomSizesTheFrameToTheVideoAndChecksItsItem) {
  Open();
  preview_->SetStrip(&parent_, strip_.get());
  preview_->OnZoom(kCommandPreviewZoom25 + 3);
  shell_test::Pump();
  RECT client{};
  ::GetClientRect(preview_->m_hWnd, &client);
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(client.bottom, 496);
  EXPECT_EQ(strip_->PictureRect().right - strip_->PictureRect().left, 640);
  EXPECT_EQ(strip_->PictureRect().bottom - strip_->PictureRect().top, 480);
  for (UINT id = kCommandPreviewZoom25; id <= kCommandPreviewZoom400; ++id) {
    const RecordingCmdUi ui = Update(id);
    EXPECT_EQ(ui.enabled, TRUE);
    EXPECT_EQ(ui.checked, id == kCommandPreviewZoom25 + 3 ? 1 : 0) << id;
  }
  // A frame left of the work area comes back to its edge.
  RECT work{};
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  ::SetWindowPos(frame_->m_hWnd, nullptr, work.left - 2000, 40, 300, 200, SWP_NOZORDER);
  preview_->OnZoom(kCommandPreviewZoom25 + 1);
  shell_test::Pump();
  RECT outer{};
  ::GetWindowRect(frame_->m_hWnd, &outer);
  EXPECT_EQ(outer.left, work.left);
  ::GetClientRect(preview_->m_hWnd, &client);
  EXPECT_EQ(client.right, 160);
  EXPECT_EQ(client.bottom, 136);
}

TEST(VideoPreviewChecks, ZoomItemsByPictureSize) {
  struct Case {
    int pw, ph;
    UINT checked;  // 0: none
  };
  for (const Case& c : {Case{80, 60, 1087}, Case{159, 119, 1087}, Case{160, 120, 1088}, Case{320, 240, 1089},
                        Case{640, 480, 1090}, Case{641, 481, 1091}, Case{1280, 960, 1091}, Case{1281, 961, 0},
                        Case{79, 59, 0}, Case{321, 240, 0}}) {
    for (UINT id = kCommandPreviewZoom25; id <= kCommandPreviewZoom400; ++id) {
      EXPECT_EQ(VideoPreviewWnd::ZoomChecked(static_cast<int>(id), 320, 240, c.pw, c.ph), id == c.checked)
          << c.pw << "x" << c.ph << " item " << id;
    }
  }
}

TEST_F(VideoPreviewTest, ThePreviewFollowsThePlayPositionAndLooksLikeItsReference) {
  Open();
  preview_->SetStrip(&parent_, strip_.get());
  strip_->UpdatePlayFrame(37 * 400 + 5);
  ASSERT_TRUE(Drain(Animation()));
  vs::ui::testing::CompareWithReference(Shot(preview_->m_hWnd, Animation()),
                                        QString::fromStdString(Dir() + "/video_preview.png"), "video_preview_actual.png",
                                        0.01);
  // Unbinding leaves "No Video".
  preview_->SetStrip(nullptr, nullptr);
  EXPECT_EQ(strip_->Preview(), nullptr);
}

}  // namespace
