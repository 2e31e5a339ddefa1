/*
 * Paints a two-part folder with outlined paths on a 16-unit grid, the rear first so that the front
 * covers its lower part.
 */
#include "folder_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace art {

QImage FolderIcon(int size) {
  QImage icon(size, size, QImage::Format_ARGB32);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing, true);
  // The coordinates below are in sixteenths of the picture: at size 32 the factor is 2, so x = 1.5
  // lands on pixel 3 and the outline is 2 pixels wide.
  p.scale(size / 16.0, size / 16.0);
  const QColor edge(150, 110, 20), back(230, 180, 50), front(250, 210, 90);
  // The tab and back wall, then the open front leaning forward.
  QPainterPath rear;
  rear.moveTo(1.5, 3.5);
  rear.lineTo(6, 3.5);
  rear.lineTo(7.5, 5);
  rear.lineTo(14.5, 5);
  rear.lineTo(14.5, 13.5);
  rear.lineTo(1.5, 13.5);
  rear.closeSubpath();
  p.setPen(QPen(edge, 1));
  p.setBrush(back);
  p.drawPath(rear);
  QPainterPath lid;
  lid.moveTo(3, 7.5);
  lid.lineTo(15.5, 7.5);
  lid.lineTo(14.5, 13.5);
  lid.lineTo(1.5, 13.5);
  lid.closeSubpath();
  p.setBrush(front);
  p.drawPath(lid);
  return icon;
}

}  // namespace art
