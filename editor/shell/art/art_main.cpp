// Writes the tool-bar bitmaps, the frame and folder icons into a folder of the build tree, and the skin's
// pictures into the images folder:
//   VsEditorArt <folder> <images folder>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <cstdio>

#include "folder_icon.h"
#include "knob_cursors.h"
#include "launcher_art.h"
#include "pane_cursors.h"
#include "skin_pictures.h"
#include "toolbar_art.h"

namespace {

// Reports a failed write as false, which main folds into its single result. Converting to ARGB32
// first keeps the transparency.
bool WritePng(const QString& path, const QImage& image) {
  QImageWriter writer(path, "png");
  // The strongest compression, the same every run.
  writer.setQuality(0);
  return writer.write(image.convertToFormat(QImage::Format_ARGB32));
}

}  // namespace

// Exits with 2 on a wrong argument count, 1 when any picture could not be written and 0 otherwise.
// The first folder must already exist; only the images folder is created here.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: VsEditorArt <folder> <images folder>\n");
    return 2;
  }
  // Must precede the QGuiApplication constructor, which reads the variable to pick its platform.
  // The offscreen platform lets the tool paint without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const QImage strip = art::ToolBarStrip();
  bool ok = strip.convertToFormat(QImage::Format_RGB888).save(folder + "/ToolBarExE.bmp", "BMP");
  // The save stands to the left of "&& ok", so it still runs after an earlier failure and one bad
  // file does not stop the rest.
  ok = art::DisabledStrip(strip).convertToFormat(QImage::Format_RGB888).save(folder + "/ToolBarExD.bmp", "BMP") && ok;
  QImageWriter icon(folder + "/editor.ico", "ICO");
  ok = icon.write(art::FrameIcon(32)) && ok;
  for (const art::SkinPicture& picture : art::ChainIcons()) {
    QImageWriter chainIcon(folder + "/" + picture.name + ".ico", "ICO");
    ok = chainIcon.write(picture.image) && ok;
  }
  QImageWriter folderIcon(folder + "/folder.ico", "ICO");
  ok = folderIcon.write(art::FolderIcon(16)) && ok;
  for (const art::SkinPicture& picture : art::AboutPictures()) {
    ok = picture.image.convertToFormat(QImage::Format_RGB888).save(folder + "/" + picture.name + ".bmp", "BMP") && ok;
  }
  std::vector<art::CursorFile> cursors = art::KnobCursors();
  // The returned vector lives until the loop ends, so its elements can be moved out.
  for (art::CursorFile& cursor : art::ViewCursors()) cursors.push_back(std::move(cursor));
  for (art::CursorFile& cursor : art::PaneCursors()) cursors.push_back(std::move(cursor));
  for (const art::CursorFile& cursor : cursors) {
    QFile file(folder + "/" + cursor.name);
    // CursorBytes returns no bytes on failure; testing that first avoids creating an empty file. A
    // short write also counts as failure.
    ok = !cursor.bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(cursor.bytes) == cursor.bytes.size() && ok;
  }
  const QString images = QString::fromLocal8Bit(argv[2]);
  ok = QDir().mkpath(images) && ok;
  for (const art::SkinPicture& picture : art::SkinPictures()) {
    ok = WritePng(images + "/" + picture.name + ".png", picture.image) && ok;
  }
  for (const art::SkinPicture& picture : art::LauncherPictures()) {
    ok = WritePng(images + "/" + picture.name + ".png", picture.image) && ok;
  }
  if (!ok) {
    std::fprintf(stderr, "VsEditorArt: could not write the pictures into %s and %s\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}
