// Writes the tool-bar bitmaps and the frame icon into a folder of the build tree:
//   VsEditorArt <folder>
#include <QGuiApplication>
#include <QImageWriter>
#include <cstdio>

#include "toolbar_art.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: VsEditorArt <folder>\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const QImage strip = art::ToolBarStrip();
  bool ok = strip.convertToFormat(QImage::Format_RGB888).save(folder + "/ToolBarExE.bmp", "BMP");
  ok = art::DisabledStrip(strip).convertToFormat(QImage::Format_RGB888).save(folder + "/ToolBarExD.bmp", "BMP") && ok;
  QImageWriter icon(folder + "/editor.ico", "ICO");
  ok = icon.write(art::FrameIcon(32)) && ok;
  if (!ok) {
    std::fprintf(stderr, "VsEditorArt: could not write the pictures into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
