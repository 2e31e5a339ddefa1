// Icons: the standard ones and those of a module's resources, and the images controls show.
#pragma once

#include <QPixmap>

#include "kernel/resources.h"
#include "ui/gdi.h"

#define IDI_APPLICATION MAKEINTRESOURCE(32512)
#define IDI_HAND MAKEINTRESOURCE(32513)
#define IDI_QUESTION MAKEINTRESOURCE(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCE(32515)
#define IDI_ASTERISK MAKEINTRESOURCE(32516)
#define IDI_ERROR IDI_HAND
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_INFORMATION IDI_ASTERISK

// A null instance names the standard icons (IDI_*); otherwise the module's icon resource.
// Icons loaded this way are shared and live as long as the process, as on the platform.
VS_API HICON LoadIcon(HINSTANCE instance, LPCSTR name);
VS_API HICON LoadIconA(HINSTANCE instance, LPCSTR name);
VS_API BOOL DestroyIcon(HICON icon);

namespace vs::ui {

QPixmap PixmapOfIcon(HICON icon);
QPixmap PixmapOfBitmap(HBITMAP bitmap);
// A module's bitmap resource, or a null pixmap.
QPixmap BitmapResourcePixmap(HINSTANCE instance, LPCSTR name);

}  // namespace vs::ui
