// Draws the project's pictures into the repository:
//   VsArt <repository>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <cstdio>
#include <utility>
#include <vector>

#include "cursor_file.h"
#include "envelope_bitmap.h"
#include "skin_art.h"
#include "wave_bitmaps.h"

namespace {

// Returns false when the file cannot be opened or encoded, which main folds into its exit code.
bool WritePng(const QString& path, const QImage& image) {
  QImageWriter writer(path, "png");
  // The strongest compression, the same every run.
  writer.setQuality(0);
  return writer.write(image.convertToFormat(QImage::Format_ARGB32));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: VsArt <repository>\n");
    return 2;
  }
  // Has to come before the application object, which picks its platform plugin while it is built;
  // offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Must exist before EnvelopeBitmap draws its labels, because Qt's fonts depend on it.
  QGuiApplication app(argc, argv);
  const QString root = QString::fromLocal8Bit(argv[1]) + "/";
  bool ok = true;
  // The call stands left of && so that one failure does not keep the later pictures from being
  // written, while ok stays false to the end.
  for (const art::Picture& p : art::SkinPictures()) ok = WritePng(root + p.file, p.image) && ok;
  for (const art::CursorPicture& c : art::SliderCursors()) {
    QFile file(root + c.file);
    ok = file.open(QIODevice::WriteOnly) && file.write(art::CursorFile(c.image, c.hotX, c.hotY)) > 0 && ok;
  }
  std::vector<art::BitmapFile> waves = art::ToneWaveBitmaps();
  for (art::BitmapFile& b : art::ModulatorWaveBitmaps()) waves.push_back(std::move(b));
  for (const art::BitmapFile& b : waves) {
    QFile file(root + b.file);
    // A short write counts as a failure too: the count must match the full size.
    ok = file.open(QIODevice::WriteOnly) && file.write(b.bytes) == b.bytes.size() && ok;
  }
  {
    const art::BitmapFile b = art::EnvelopeBitmap();
    QFile file(root + b.file);
    ok = file.open(QIODevice::WriteOnly) && file.write(b.bytes) == b.bytes.size() && ok;
  }
  if (!ok) {
    std::fprintf(stderr, "VsArt: could not write every picture under %s\n", argv[1]);
    return 1;
  }
  return 0;
}
