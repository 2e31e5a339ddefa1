// The X11 names of a top-level window: its WM_CLASS pair, which window managers, task bars and
// window lists show and match, instead of the one Qt gives every window of the process.
#pragma once

#include <QWidget>

#include <string>

namespace vs::ui {

// Sets WM_CLASS of the widget's native window to (program name, class name); nothing off X11 or
// before the widget has a native window.
void SetNativeWindowClass(QWidget* widget, const std::string& className);

}  // namespace vs::ui
