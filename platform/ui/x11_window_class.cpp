/*
 * Writes the WM_CLASS property of a widget's X11 window straight through Qt's xcb connection, and
 * does nothing when the platform, the connection or the native window is absent.
 */
#include "ui/x11_window_class.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>

namespace vs::ui {

void SetNativeWindowClass(QWidget* widget, const std::string& className) {
  if (!widget || className.empty() || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  // Unlike winId(), internalWinId() does not force a native window into being; it gives 0 when
  // there is none.
  const WId id = widget->internalWinId();
  if (!connection || !id) return;
  // The instance part names the program, the class part the window's class: "name\0class\0".
  const std::string program = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
  // Both terminators count towards the length: "app" and "Main" make 9 bytes.
  std::string value = program + '\0' + className + '\0';
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(id), XCB_ATOM_WM_CLASS,
                      XCB_ATOM_STRING, 8, static_cast<uint32_t>(value.size()), value.data());
  xcb_flush(connection);
}

}  // namespace vs::ui
