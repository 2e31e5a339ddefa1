/*
 * Turns icon handles, bitmap handles and bitmap resources into pixmaps, and loads icons. A loaded
 * icon is wrapped in a kernel object, put in the process handle table and remembered by module and
 * name, so repeated loads return the same handle. PixmapOfIcon goes the other way, from handle to
 * pixmap, and DestroyIcon uses it to test whether a handle is live.
 */
#include "ui/icons.h"

#include <QApplication>
#include <QImage>
#include <QStyle>
#include <map>
#include <memory>
#include <mutex>

#include "kernel/errors.h"
#include "kernel/handles.h"
#include "ui/control_base.h"
#include "ui/gdi_objects.h"

namespace vs::ui {

namespace {

class IconObject : public kernel::KernelObject {
 public:
  explicit IconObject(QPixmap pixmap) : pixmap(std::move(pixmap)) {}
  kernel::ObjectKind Kind() const override { return kernel::ObjectKind::Other; }
  // Keeps CloseHandle from closing an icon that other callers share.
  bool ClosedByCloseHandle() const override { return false; }
  const QPixmap pixmap;
};

HICON Insert(QPixmap pixmap) {
  auto object = std::make_shared<IconObject>(std::move(pixmap));
  return reinterpret_cast<HICON>(kernel::HandleTable::Instance().Insert(object));
}

// Maps the IDI_* ids to the style's own pictures; IDI_APPLICATION (32512) and unlisted ids get the
// desktop icon.
QStyle::StandardPixmap StandardOf(WORD id) {
  switch (id) {
    case 32513: return QStyle::SP_MessageBoxCritical;
    case 32514: return QStyle::SP_MessageBoxQuestion;
    case 32515: return QStyle::SP_MessageBoxWarning;
    case 32516: return QStyle::SP_MessageBoxInformation;
    default: return QStyle::SP_DesktopIcon;
  }
}

// A resource id is a number stored in the pointer: 32513 is 0x7F01, so nothing remains after the
// shift. Test this before reading `name` as text, since an id points at no string.
bool IsOrdinal(LPCSTR name) { return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0; }

}  // namespace

QPixmap PixmapOfIcon(HICON icon) {
  auto object = kernel::HandleAs<IconObject>(static_cast<HANDLE>(icon));
  return object ? object->pixmap : QPixmap();
}

QPixmap PixmapOfBitmap(HBITMAP bitmap) {
  auto object = GdiAs<GdiBitmap>(bitmap);
  return object ? QPixmap::fromImage(object->Image()) : QPixmap();
}

QPixmap BitmapResourcePixmap(HINSTANCE instance, LPCSTR name) {
  std::span<const BYTE> data;
  if (!kernel::FindResourceData(instance, RT_BITMAP, name, 0, data)) return QPixmap();
  QImage image;
  // A failed decode leaves the image null, and a null image becomes the null pixmap that signals
  // failure.
  image.loadFromData(data.data(), static_cast<int>(data.size()), "BMP");
  return QPixmap::fromImage(image);
}

}  // namespace vs::ui

HICON LoadIcon(HINSTANCE instance, LPCSTR name) {
  using namespace vs::ui;
  static std::mutex mutex;
  static std::map<std::pair<HINSTANCE, std::string>, HICON> loaded;
  const std::string key = IsOrdinal(name) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name))
                                          : std::string(name ? name : "");
  // Held through the whole load, so two threads asking for the same icon cannot both insert one
  // and get different handles.
  std::lock_guard guard(mutex);
  if (auto it = loaded.find({instance, key}); it != loaded.end()) return it->second;
  QPixmap pixmap;
  if (!instance) {
    // Standard icons exist by id only and are drawn by the style, which needs a running
    // QApplication. Failures are not remembered, so the same request can succeed later.
    if (!IsOrdinal(name) || !qApp) return vs::kernel::Fail<HICON>(ERROR_RESOURCE_NAME_NOT_FOUND, nullptr);
    // The controls' shared style comes first, so standard icons match the controls; the
    // application's style is the fallback.
    QStyle* style = Control::SharedStyle() ? Control::SharedStyle() : QApplication::style();
    pixmap = style->standardIcon(StandardOf(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)))).pixmap(32, 32);
  } else {
    std::span<const BYTE> data;
    if (!vs::kernel::FindResourceData(instance, RT_GROUP_ICON, name, 0, data)) return nullptr;
    QImage image;
    if (!image.loadFromData(data.data(), static_cast<int>(data.size()), "ICO")) {
      return vs::kernel::Fail<HICON>(ERROR_INVALID_DATA, nullptr);
    }
    pixmap = QPixmap::fromImage(image);
  }
  HICON icon = Insert(pixmap);
  loaded[{instance, key}] = icon;
  return icon;
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) { return LoadIcon(instance, name); }

BOOL DestroyIcon(HICON icon) {
  // Loaded icons are shared: destroying one is a no-op that succeeds for a live handle.
  return vs::ui::PixmapOfIcon(icon).isNull() ? FALSE : TRUE;
}
