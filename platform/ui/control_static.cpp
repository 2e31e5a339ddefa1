// Static controls: text, icons, bitmaps, rectangles and frames, and owner-drawn statics.
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFrame>

#include "kernel/resources.h"
#include "ui/control_base.h"
#include "ui/gdi_objects.h"
#include "ui/control_classes.h"
#include "ui/icons.h"

namespace vs::ui {

namespace {

// Implements the WC_STATIC window class on top of Qt widgets. The type bits of the window style
// pick the child widget once, at construction: a QLabel for text, icons and bitmaps, or a
// ShapeWidget that paints itself for the other kinds. Window messages enter through Static::Proc,
// which changes the label or repaints the shape, while Qt events for the child pass through
// eventFilter, which applies colours and raises the click notifications. A null label_ is how the
// methods recognise a shape.
UINT Kind(LONG style) { return static_cast<UINT>(style) & SS_TYPEMASK; }

bool IsText(UINT kind) {
  return kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT || kind == SS_SIMPLE || kind == SS_LEFTNOWORDWRAP;
}

// Rectangles, frames, etched lines and owner-drawn statics paint themselves.
class ShapeWidget : public QWidget {
 public:
  explicit ShapeWidget(HWND hwnd) : hwnd_(hwnd) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The style is read on each paint, so a switch from one shape kind to another shows at the
    // next repaint.
    const UINT kind = Kind(StyleOf(hwnd_));
    const QRect r = rect();
    auto color = [](int index) { return ToQColor(GetSysColor(index)); };
    switch (kind) {
      case SS_OWNERDRAW:
        OwnerDraw(painter, r, hwnd_, ODT_STATIC, 0, ODA_DRAWENTIRE, IsWindowEnabled(hwnd_) ? 0 : ODS_DISABLED, 0);
        break;
      case SS_BLACKRECT: painter.fillRect(r, color(21 /* COLOR_3DDKSHADOW */)); break;
      case SS_GRAYRECT: painter.fillRect(r, color(16 /* COLOR_3DSHADOW */)); break;
      case SS_WHITERECT: painter.fillRect(r, color(20 /* COLOR_3DHILIGHT */)); break;
      case SS_BLACKFRAME:
      case SS_GRAYFRAME:
      case SS_WHITEFRAME: {
        const int index = kind == SS_BLACKFRAME ? 21 : kind == SS_GRAYFRAME ? 16 : 20;
        painter.setPen(color(index));
        // A one-pixel pen draws the right and bottom edges at x + width and y + height, so the
        // rectangle is shrunk by one. A 100 by 20 widget gets a 99 by 19 rectangle whose last
        // pixel is (99, 19), still inside.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        break;
      }
      case SS_ETCHEDHORZ:
        painter.setPen(color(16));
        painter.drawLine(0, 0, r.width() - 1, 0);
        painter.setPen(color(20));
        painter.drawLine(0, 1, r.width() - 1, 1);
        break;
      case SS_ETCHEDVERT:
        painter.setPen(color(16));
        painter.drawLine(0, 0, 0, r.height() - 1);
        painter.setPen(color(20));
        painter.drawLine(1, 0, 1, r.height() - 1);
        break;
      case SS_ETCHEDFRAME:
        painter.setPen(color(16));
        // Two frames offset by one pixel give the etched look. At a width of 100 the shadow frame
        // spans columns 0 to 98 and the highlight 1 to 99, drawn second so that it wins where they
        // cross.
        painter.drawRect(r.adjusted(0, 0, -2, -2));
        painter.setPen(color(20));
        painter.drawRect(r.adjusted(1, 1, -1, -1));
        break;
      default:
        break;
    }
  }

 private:
  HWND hwnd_;
};

class Static : public Control {
 public:
  Static(HWND hwnd, WindowPeer* peer) : Control(hwnd, peer) {
    const UINT kind = Kind(Style());
    if (IsText(kind) || kind == SS_ICON || kind == SS_BITMAP) {
      auto* label = new QLabel();
      label_ = label;
      // Without this QLabel would guess the format, and text such as "<b>x</b>" would be rendered
      // as markup.
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(AlignmentOf(Style()));
      label->setWordWrap(kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT);
      label->setContentsMargins(0, 0, 0, 0);
      label->setIndent(0);
      label->setMargin(0);
      Embed(label);
      // The window already has its text by now, so it is copied here; later changes arrive as
      // WM_SETTEXT.
      if (IsText(kind)) SetText(FromUtf8(WindowTextOf(hwnd)));
    } else {
      Embed(new ShapeWidget(hwnd));
    }
    widget_->setFocusPolicy(Qt::NoFocus);
    // Statics let the mouse through unless they notify. One that notifies hears every move, as
    // the window procedure that replaced its own (a skinned control) expects: the widget passes
    // them on to the window's.
    OnProcedureChanged();
  }

  // A subclassed static hears the mouse as one that notifies does, whatever its style.
  void OnProcedureChanged() override {
    const bool hears = (Style() & SS_NOTIFY) || Subclassed();
    widget_->setAttribute(Qt::WA_TransparentForMouseEvents, !hears);
    // Both the child and its peer are switched, since either one left opaque would still catch the
    // mouse.
    peer_->setAttribute(Qt::WA_TransparentForMouseEvents, !hears);
    // Without tracking, Qt reports moves only while a button is held.
    widget_->setMouseTracking(hears);
  }

  // The image of an icon or bitmap static named in a dialog template.
  void LoadNamedImage(HINSTANCE instance, LPCSTR name) {
    const UINT kind = Kind(Style());
    if (kind == SS_ICON) {
      // Going through the message records the handle in image_, so STM_GETICON can return it. A
      // failed load leaves the current image alone.
      if (HICON icon = LoadIcon(instance, name)) Proc(STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    } else if (kind == SS_BITMAP && label_) {
      ShowPixmap(BitmapResourcePixmap(instance, name));
    }
  }

  LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_SETTEXT:
        DefWindowProc(hwnd_, message, wParam, lParam);
        // Only text kinds pass the string on, because setting text on a QLabel would clear the
        // picture of an icon or bitmap static.
        if (IsText(Kind(Style()))) SetText(FromUtf8(reinterpret_cast<const char*>(lParam)));
        if (!label_ && widget_) widget_->update();
        return TRUE;
      case STM_SETICON:
        // STM_SETICON carries the icon in wParam, while STM_SETIMAGE wants the image type there
        // and the handle in lParam.
        return Proc(STM_SETIMAGE, IMAGE_ICON, static_cast<LPARAM>(wParam));
      case STM_GETICON:
        return reinterpret_cast<LRESULT>(image_);
      case STM_SETIMAGE: {
        // The previous handle goes back to the sender; neither it nor the new one is destroyed
        // here.
        LRESULT old = reinterpret_cast<LRESULT>(image_);
        image_ = reinterpret_cast<HANDLE>(lParam);
        ShowPixmap(wParam == IMAGE_ICON ? PixmapOfIcon(reinterpret_cast<HICON>(image_))
                                        : PixmapOfBitmap(reinterpret_cast<HBITMAP>(image_)));
        return old;
      }
      case STM_GETIMAGE:
        return reinterpret_cast<LRESULT>(image_);
      default:
        return Control::Proc(message, wParam, lParam);
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_.data()) {
      if (event->type() == QEvent::Paint && label_) ApplyColors(WM_CTLCOLORSTATIC, widget_);
      // A subclassed static's input reaches the widget once more after its procedure passed it on.
      const bool routed = MouseRouted() && !DeliveringMouse();
      if ((Style() & SS_NOTIFY) && !routed && event->type() == QEvent::MouseButtonRelease) {
        Command(STN_CLICKED);
      } else if ((Style() & SS_NOTIFY) && !routed && event->type() == QEvent::MouseButtonDblClick) {
        Command(STN_DBLCLK);
      }
    }
    return Control::eventFilter(watched, event);
  }

 protected:
  LRESULT DialogCode(const MSG*) const override { return DLGC_STATIC; }
  bool YieldsToItsProcedure() const override { return true; }
  bool RoutesMouseWhenSubclassed() const override { return true; }
  bool TakesKey(int) const override { return false; }
  bool TakesChar(unsigned) const override { return false; }

 private:
  static Qt::Alignment AlignmentOf(LONG style) {
    const UINT kind = Kind(style);
    Qt::Alignment vertical = (style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
    if (kind == SS_ICON || kind == SS_BITMAP) return Qt::AlignLeft | vertical;
    if (kind == SS_CENTER) return Qt::AlignHCenter | vertical;
    if (kind == SS_RIGHT) return Qt::AlignRight | vertical;
    return Qt::AlignLeft | vertical;
  }

  void SetText(const QString& text) {
    if (!label_) return;
    label_->setText((Style() & SS_NOPREFIX) ? text : WithoutMnemonic(text, nullptr));
  }

  void ShowPixmap(const QPixmap& pixmap) {
    if (!label_) return;
    label_->setPixmap(pixmap);
    // An icon static takes the image's size, as the platform's does.
    if (Kind(Style()) == SS_ICON && !pixmap.isNull() && !(Style() & SS_CENTERIMAGE)) {
      // SWP_NOMOVE makes the zero position ignored, so a 32 by 32 icon resizes the window to 32 by
      // 32 where it stands.
      SetWindowPos(hwnd_, nullptr, 0, 0, pixmap.width(), pixmap.height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }

  QPointer<QLabel> label_;
  HANDLE image_ = nullptr;
};

}  // namespace

void RegisterStaticClass() { RegisterClassOf(WC_STATIC, &ControlWindowProc<Static>); }

void LoadStaticImage(HWND hwnd, HINSTANCE instance, LPCSTR name) {
  // A window whose control is not a Static fails the cast and is left untouched.
  if (auto* control = dynamic_cast<Static*>(ControlOf(hwnd))) control->LoadNamedImage(instance, name);
}

}  // namespace vs::ui
