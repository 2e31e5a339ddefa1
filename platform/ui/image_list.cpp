/*
 * Keeps image lists as vectors of equally sized ARGB cells behind handles, and loads bitmap
 * resources into drawing bitmaps. Strips from bitmaps or QImages get their masked pixels cleared
 * where a mask applies, then AddCells cuts them into cells; icons are scaled to one cell. Drawing
 * can therefore rely on the cell's alpha alone. Each change to a list's images gives it a new
 * generation number, which lets users of the images notice that they are stale.
 */
#include "ui/image_list.h"
#include "ui/list_view_images.h"

#include <QPainter>
#include <atomic>
#include <span>

#include "kernel/errors.h"
#include "kernel/handles.h"
#include "kernel/resources.h"
#include "ui/dc.h"
#include "ui/gdi_objects.h"

using vs::kernel::Fail;

namespace vs::ui {

namespace {

class ImageListObject : public kernel::KernelObject {
 public:
  ImageListObject(int cx, int cy) : size(cx, cy) {}
  kernel::ObjectKind Kind() const override { return kernel::ObjectKind::Other; }
  bool ClosedByCloseHandle() const override { return false; }
  // Call after any change to `images`. The counter is shared by all lists, so two lists do not get
  // the same number, even when one replaces another. It is incremented before use, which leaves 0
  // free to mean no list.
  void Changed() {
    static std::atomic<uint64_t> counter{0};
    generation = ++counter;
  }
  const QSize size;
  std::vector<QImage> images;
  uint64_t generation = 0;
};

// Lookup for the public calls: a wrong handle sets the last error. ImageListImages and
// ImageListGeneration look up directly instead, so asking about a missing list leaves the error
// alone.
std::shared_ptr<ImageListObject> ListOf(HIMAGELIST list) {
  auto object = kernel::HandleAs<ImageListObject>(static_cast<HANDLE>(list));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

QImage ImageOfBitmap(HBITMAP bitmap) {
  auto object = GdiAs<GdiBitmap>(bitmap);
  // The mask loops read and write pixels as 32-bit QRgb values, which is valid only in a format
  // such as this one.
  return object ? object->Image().convertToFormat(QImage::Format_ARGB32) : QImage();
}

// Cuts the strip from left to right and returns the index of the first new cell, or -1. A negative
// `count` means as many whole cells as fit.
int AddCells(ImageListObject& list, const QImage& strip, int count) {
  if (strip.isNull() || strip.width() < list.size.width()) return Fail(ERROR_INVALID_PARAMETER, -1);
  const int first = static_cast<int>(list.images.size());
  const int cells = count >= 0 ? count : strip.width() / list.size.width();
  // The width test also limits an explicit count. With 16-pixel cells, a strip 70 wide gives 4
  // cells and its last 6 pixels are dropped; asking for 10 still gives 4.
  for (int k = 0; k < cells && (k + 1) * list.size.width() <= strip.width(); ++k) {
    // A strip lower than the list leaves the rest of the cell clear.
    QImage cell(list.size, QImage::Format_ARGB32);
    cell.fill(Qt::transparent);
    QPainter painter(&cell);
    // Copies alpha as it is instead of blending, so clear pixels of the strip stay clear in the
    // cell.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), strip, QRect(k * list.size.width(), 0, list.size.width(), list.size.height()));
    // The painter must let go of the cell before it is moved into the list.
    painter.end();
    list.images.push_back(std::move(cell));
  }
  list.Changed();
  return first;
}

}  // namespace

// The pointer leads into the list object, so use it only while the list exists; adding or removing
// images can invalidate references to single cells.
const std::vector<QImage>* ImageListImages(HIMAGELIST list) {
  auto object = kernel::HandleAs<ImageListObject>(static_cast<HANDLE>(list));
  return object ? &object->images : nullptr;
}

uint64_t ImageListGeneration(HIMAGELIST list) {
  auto object = kernel::HandleAs<ImageListObject>(static_cast<HANDLE>(list));
  return object ? object->generation : 0;
}

int ImageListAddImage(HIMAGELIST list, const QImage& strip, int count) {
  auto object = ListOf(list);
  return object ? AddCells(*object, strip.convertToFormat(QImage::Format_ARGB32), count) : -1;
}

}  // namespace vs::ui

using vs::ui::ListOf;

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
  if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096) return Fail<HIMAGELIST>(ERROR_INVALID_PARAMETER, nullptr);
  auto object = std::make_shared<vs::ui::ImageListObject>(cx, cy);
  // Gives even an empty new list a generation other than 0.
  object->Changed();
  return reinterpret_cast<HIMAGELIST>(vs::kernel::HandleTable::Instance().Insert(std::move(object)));
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  // Checking the type first keeps a handle of another kind from being removed from the table.
  if (!ListOf(list)) return FALSE;
  vs::kernel::HandleTable::Instance().Remove(static_cast<HANDLE>(list));
  return TRUE;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
  auto object = ListOf(list);
  if (!object) return -1;
  QImage strip = vs::ui::ImageOfBitmap(image);
  if (strip.isNull()) return Fail(ERROR_INVALID_HANDLE, -1);
  if (mask) {
    const QImage bits = vs::ui::ImageOfBitmap(mask);
    // Only the area covered by both bitmaps is masked; image pixels beyond a smaller mask are
    // kept.
    for (int y = 0; y < std::min(strip.height(), bits.height()); ++y) {
      auto* row = reinterpret_cast<QRgb*>(strip.scanLine(y));
      const auto* m = reinterpret_cast<const QRgb*>(bits.constScanLine(y));
      for (int x = 0; x < std::min(strip.width(), bits.width()); ++x) {
        // White mask pixels mark what is transparent, black ones what is kept; 128 splits the
        // greys. Zero clears colour and alpha together.
        if (qGray(m[x]) >= 128) row[x] = 0;
      }
    }
  }
  return vs::ui::AddCells(*object, strip, -1);
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask) {
  auto object = ListOf(list);
  if (!object) return -1;
  QImage strip = vs::ui::ImageOfBitmap(image);
  if (strip.isNull()) return Fail(ERROR_INVALID_HANDLE, -1);
  // With either of these two values no colour is keyed out and the strip is added unchanged.
  if (mask != CLR_NONE && mask != CLR_DEFAULT) {
    // COLORREF has red in its low byte and QRgb has blue there, so the key is rebuilt: RGB(255, 0,
    // 0) is 0x000000FF as a COLORREF and 0xFFFF0000 as a QRgb.
    const QRgb key = qRgb(GetRValue(mask), GetGValue(mask), GetBValue(mask));
    for (int y = 0; y < strip.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(strip.scanLine(y));
      for (int x = 0; x < strip.width(); ++x) {
        // Alpha is left out of the comparison, so a pixel matches by colour whatever its top byte
        // holds.
        if ((row[x] & 0xFFFFFF) == (key & 0xFFFFFF)) row[x] = 0;
      }
    }
  }
  return vs::ui::AddCells(*object, strip, -1);
}

BOOL ImageList_Remove(HIMAGELIST list, int index) {
  auto object = ListOf(list);
  if (!object) return FALSE;
  if (index == -1) {
    object->images.clear();
  } else if (index >= 0 && index < static_cast<int>(object->images.size())) {
    // Later images move down by one: after removing index 1, the former image 2 answers to index
    // 1. Callers holding indices must adjust them.
    object->images.erase(object->images.begin() + index);
  } else {
    return Fail(ERROR_INVALID_INDEX, FALSE);
  }
  object->Changed();
  return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST list) {
  auto object = ListOf(list);
  return object ? static_cast<int>(object->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
  auto object = ListOf(list);
  if (!object || !cx || !cy) return FALSE;
  *cx = object->size.width();
  *cy = object->size.height();
  return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC hdc, int x, int y, UINT style) {
  auto object = ListOf(list);
  if (!object) return FALSE;
  if (index < 0 || index >= static_cast<int>(object->images.size())) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto dc = vs::ui::DcOf(hdc);
  if (!dc) return FALSE;
  // The position is in logical coordinates; the cell is stretched if the mapped rectangle has
  // another size.
  const QRect target = dc->ToDevice(QRect(x, y, object->size.width(), object->size.height()));
  vs::ui::DeviceContext::Painter painter(*dc);
  // Having nothing to paint on counts as success, not as a failed draw.
  if (!painter) return TRUE;
  // The cells keep their masked pixels clear, so every style draws them over what is there.
  (void)style;
  painter->drawImage(target, object->images[static_cast<size_t>(index)]);
  return TRUE;
}

// Makes a new bitmap on each call, unlike LoadIcon, which shares its handles. A missing resource
// and one that cannot be decoded set different errors.
HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name) {
  std::span<const BYTE> data;
  if (!vs::kernel::FindResourceData(instance, RT_BITMAP, name, 0, data)) {
    return Fail<HBITMAP>(ERROR_RESOURCE_NAME_NOT_FOUND, nullptr);
  }
  QImage image;
  if (!image.loadFromData(data.data(), static_cast<int>(data.size()), "BMP")) {
    return Fail<HBITMAP>(ERROR_RESOURCE_DATA_NOT_FOUND, nullptr);
  }
  auto bitmap = std::make_shared<vs::ui::GdiBitmap>(image.width(), image.height(), false);
  QPainter painter(&bitmap->Image());
  painter.drawImage(QPoint(0, 0), image.convertToFormat(QImage::Format_RGB32));
  // Painting is finished before Commit and before the object is handed to the table.
  painter.end();
  bitmap->Commit();
  return static_cast<HBITMAP>(vs::ui::InsertGdiObject(std::move(bitmap)));
}

HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) { return LoadBitmap(instance, name); }

// Puts an icon in the list: a negative index appends it and any other must name an existing image.
// Returns the index used, or -1.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
  auto object = ListOf(list);
  if (!object) return -1;
  const QPixmap pixmap = vs::ui::PixmapOfIcon(icon);
  if (pixmap.isNull()) return vs::kernel::Fail(ERROR_INVALID_PARAMETER, -1);
  QImage cell = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  // Every cell must have the list's size, because drawing takes the target size from the list. The
  // icon is stretched to fit, even if its proportions change.
  if (cell.size() != object->size) cell = cell.scaled(object->size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (index < 0) {
    object->images.push_back(std::move(cell));
    object->Changed();
    return static_cast<int>(object->images.size()) - 1;
  }
  if (index >= static_cast<int>(object->images.size())) return vs::kernel::Fail(ERROR_INVALID_PARAMETER, -1);
  object->images[static_cast<size_t>(index)] = std::move(cell);
  object->Changed();
  return index;
}
