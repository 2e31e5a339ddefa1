// The controller window: the two sizes of its frame and what it draws.
#include <QDir>
#include <QImage>

#include "editor/tools/transport/control_frame.h"
#include "transport_fixture.h"

namespace transport_test {

namespace tw = transport_word;

// Switches the frame from small to large and back. Mode 1 is the small size, mode 0 the large one,
// and ApplyMode carries out what SetMode chose.
TEST_F(TransportTest, TheSizeToggleKeepsTheRightEdge) {
  auto owned = std::make_unique<FakeShell>();
  auto* frame = new CQnControlFrame(std::move(owned));
  ASSERT_TRUE(frame->Create(nullptr));
  // With SWP_NOSIZE the two zeros for width and height are ignored, so the frame only moves.
  frame->SetWindowPos(nullptr, 400, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  CRect before;
  frame->GetWindowRect(&before);
  const SIZE small = GetSkinImageSize(26), large = GetSkinImageSize(42);
  CRect client;
  frame->View()->GetClientRect(&client);
  EXPECT_EQ(client.Width(), small.cx);
  EXPECT_TRUE(frame->View()->IsSmall());

  frame->SetMode(0);
  frame->ApplyMode();
  CRect after;
  frame->GetWindowRect(&after);
  // With right and top fixed, the growth goes to the left: if the large image were 100 pixels
  // wider, the left edge would move from 400 to 300.
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.Width() - before.Width(), large.cx - small.cx);
  EXPECT_FALSE(frame->View()->IsSmall());
  EXPECT_EQ(frame->View()->ButtonRect(kButtonPlay).left, 44);
  SIZE minimum{}, maximum{};
  frame->GetTrackSizes(&minimum, &maximum);
  EXPECT_EQ(minimum.cx, after.Width());
  EXPECT_EQ(maximum.cy, after.Height());

  frame->SetMode(1);
  frame->ApplyMode();
  frame->GetWindowRect(&after);
  // Comparing the whole rectangle shows that a round trip does not let the window drift.
  EXPECT_EQ(after, before);
  frame->DestroyWindow();
  vs::ui::testing::Pump();
}

// A deliberate change of the look is taken into the references by running once with
// VS_UPDATE_REFERENCE_IMAGES=1 set.
TEST_F(TransportTest, BothSizesLookLikeTheirReferenceImages) {
  controller->SetDocument(view.get());
  view->word = tw::kLoop;
  // 3723 seconds are 1 hour, 2 minutes and 3 seconds, and 22050 samples add half a second at 44100
  // Hz, so each field of the time display has something to show.
  controller->SetPosition(44100LL * 3723 + 22050);
  controller->SetVolumeQuery([](const std::string&) {
    DiskSpaceInfo::Volume v;
    v.freeKnown = true;
    // The product is 2,659,230,000 bytes, more than a signed 32-bit integer holds, hence the LL. A
    // fixed answer keeps the picture independent of the real disk.
    v.free = 3LL * 176400 * 5025;
    v.fileSystem = "NTFS";
    return v;
  });
  for (bool small : {true, false}) {
    controller->SetSmall(small);
    const SIZE size = GetSkinImageSize(small ? 26 : 42);
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = size.cx;
    // A negative height makes the bitmap top-down, the row order QImage expects; otherwise the
    // shot would be upside down.
    info.bmiHeader.biHeight = -size.cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* raw = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
    ASSERT_TRUE(bitmap);
    HGDIOBJ old = SelectObject(dc, bitmap);
    controller->SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
    controller->Paint(dc);
    // The QImage only wraps the bitmap's memory, so copy() has to take the pixels before
    // DeleteObject frees them.
    const QImage shot = QImage(static_cast<const uchar*>(raw), size.cx, size.cy, QImage::Format_RGB32).copy();
    // The old bitmap goes back first because a bitmap still selected into a device context cannot
    // be deleted.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    const char* name = small ? "controller_small.png" : "controller_large.png";
    const QString path = QStringLiteral(VS_TRANSPORT_TEST_DIR "/") + name;
    // In an update run the shot becomes the reference and the comparison is skipped.
    if (std::getenv("VS_UPDATE_REFERENCE_IMAGES")) {
      ASSERT_TRUE(shot.save(path));
      continue;
    }
    const QImage reference = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull()) << path.toStdString();
    ASSERT_EQ(reference.size(), shot.size());
    // Counts differing pixels with the top byte masked off, since it carries no colour in this
    // format. A single differing pixel fails the test.
    long long off = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) off += (reference.pixel(x, y) & 0xFFFFFF) != (shot.pixel(x, y) & 0xFFFFFF);
    if (off > 0) shot.save(QDir::currentPath() + "/actual_" + name);
    EXPECT_EQ(off, 0) << name << ": the picture taken is actual_" << name << " in the working folder";
  }
}

}  // namespace transport_test
