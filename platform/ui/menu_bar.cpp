/*
 * Lays out a top-level window's menu bar above its client area, draws it, finds the item or box
 * under a point, and runs the pop-ups. A MenuBar is a snapshot: its constructor reads the window's
 * menu and measures the items and the child's boxes, and the other methods work from those
 * rectangles, so a change of menu or size needs a new one. Two things outlive it: gOpen, which Run
 * sets around each pop-up and Paint reads, and the map of frames to maximized children, which must
 * be filled before a bar is built for its boxes to appear.
 */
#include "ui/menu_bar.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <map>

#include "ui/default_processing.h"
#include "ui/popup_menu_run.h"
#include "ui/window_peer.h"

namespace vs::ui {

namespace {

constexpr int kItemPadding = 8;
constexpr int kTextFlags = Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine;

// The bar item opened now, so that it is drawn pressed.
struct OpenItem {
  HWND hwnd = nullptr;
  int index = -1;
};
OpenItem gOpen;

// The label without its accelerator: "&Open\tCtrl+O" gives "&Open". The '&' stays for drawing and
// for the mnemonic search.
QString ItemText(HMENU menu, int index) {
  char text[256];
  int n = GetMenuString(menu, static_cast<UINT>(index), text, sizeof(text), MF_BYPOSITION);
  QString s = QString::fromUtf8(text, std::max(n, 0));
  return s.left(s.indexOf(QLatin1Char('\t')) < 0 ? s.size() : s.indexOf(QLatin1Char('\t')));
}

// GetMenuState's answer for a missing item has all bits set and would read as disabled without the
// first test.
bool Disabled(UINT state) { return state != 0xFFFFFFFFu && (state & (MF_GRAYED | MF_DISABLED)); }

std::map<HWND, HWND>& ChildBoxes() {
  static std::map<HWND, HWND> boxes;
  return boxes;
}

// In the order of MenuBar::boxes_, since BoxAt and Paint use one index for both.
constexpr WPARAM kBoxCommands[] = {SC_MINIMIZE, SC_RESTORE, SC_CLOSE};

void RepaintBand(HWND hwnd) {
  if (WindowPeer* peer = PeerTable::Instance().Peek(hwnd)) peer->update(MenuBar(peer).Band());
}

}  // namespace

void SetMenuBarChildBoxes(HWND frame, HWND child) {
  if (child) ChildBoxes()[frame] = child;
  else ChildBoxes().erase(frame);
}

MenuBar::MenuBar(WindowPeer* peer) : peer_(peer) {
  HWND hwnd = peer->Handle();
  if (!peer->isWindow() || IsChildStyle(hwnd)) return;
  // A child keeps its id in this slot, so the style test above must come first; IsMenu then
  // rejects a menu already destroyed.
  HMENU menu = reinterpret_cast<HMENU>(GetWindowLongPtr(hwnd, GWLP_ID));
  if (!menu || !IsMenu(menu)) return;
  const QMargins frame = peer->Frame();
  // Without room for the band in the top frame the bar stays empty, and Present() answers false.
  if (frame.top() < kMenuHeight) return;
  menu_ = menu;
  band_ = QRect(frame.left(), frame.top() - kMenuHeight, peer->width() - frame.left() - frame.right(), kMenuHeight);
  const QFontMetrics metrics(peer->font());
  int x = band_.left();
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    const int width = metrics.size(kTextFlags, ItemText(menu, i)).width() + 2 * kItemPadding;
    items_.push_back(QRect(x, band_.top(), width, kMenuHeight));
    x += width;
  }
  // IsWindow drops a child that was destroyed while still registered.
  if (auto it = ChildBoxes().find(hwnd); it != ChildBoxes().end() && IsWindow(it->second)) {
    boxesChild_ = it->second;
    const int size = kMenuHeight - 4;
    int right = band_.right() - 1;
    // Placed from the right end, close first, and inserted at the front so that the vector reads
    // minimize, restore, close. The extra step after close leaves a gap of two pixels before it,
    // while minimize and restore touch.
    for (int k = 2; k >= 0; --k) {
      right -= size + (k == 2 ? 0 : 2);
      boxes_.insert(boxes_.begin(), QRect(right + 1, band_.top() + 2, size + 2, size));
      if (k == 2) right -= 2;
    }
  }
}

WPARAM MenuBar::BoxAt(const QPoint& screen) const {
  // Items and boxes are kept in widget coordinates, so the window's screen origin is taken off
  // first.
  const QPoint p = screen - ScreenGeometry(peer_).topLeft();
  for (size_t k = 0; k < boxes_.size(); ++k) {
    if (boxes_[k].contains(p)) return kBoxCommands[k];
  }
  return 0;
}

int MenuBar::ItemAt(const QPoint& screen) const {
  const QPoint p = screen - ScreenGeometry(peer_).topLeft();
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].contains(p)) return static_cast<int>(i);
  }
  return -1;
}

int MenuBar::ItemForMnemonic(char16_t key) const {
  const QChar wanted = QChar(key).toLower();
  for (size_t i = 0; i < items_.size(); ++i) {
    const QString text = ItemText(menu_, static_cast<int>(i));
    // "&&" is a literal ampersand and is skipped as a pair; the first single '&' decides the item.
    // In "A&&B &C" the search passes the pair at 1, finds the '&' at 5 and compares 'c'.
    for (qsizetype at = text.indexOf(QLatin1Char('&')); at >= 0 && at + 1 < text.size();
         at = text.indexOf(QLatin1Char('&'), at + 2)) {
      if (text.at(at + 1) != QLatin1Char('&')) {
        if (text.at(at + 1).toLower() == wanted) return static_cast<int>(i);
        break;
      }
    }
  }
  return -1;
}

void MenuBar::Paint(QPainter& painter) const {
  const QPalette& palette = peer_->palette();
  painter.fillRect(band_, palette.window());
  for (size_t i = 0; i < items_.size(); ++i) {
    const UINT state = GetMenuState(menu_, static_cast<UINT>(i), MF_BYPOSITION);
    const bool open = gOpen.hwnd == peer_->Handle() && gOpen.index == static_cast<int>(i);
    if (open) painter.fillRect(items_[i], palette.highlight());
    // A pen of one pixel draws a rectangle one pixel wider and higher than its size, hence -2 to
    // keep the outline one pixel inside on each side.
    if (state != 0xFFFFFFFFu && (state & MF_CHECKED)) painter.drawRect(items_[i].adjusted(1, 1, -2, -2));
    painter.setPen(open ? palette.highlightedText().color()
                        : palette.color(Disabled(state) ? QPalette::Disabled : QPalette::Active, QPalette::WindowText));
    painter.drawText(items_[i], kTextFlags, ItemText(menu_, static_cast<int>(i)));
  }
  // The maximized child's boxes: raised squares with their glyphs.
  const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
  for (size_t k = 0; k < boxes_.size(); ++k) {
    const QRect& r = boxes_[k];
    painter.fillRect(r, palette.button());
    painter.setPen(palette.light().color());
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(palette.dark().color());
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
    const QRect g = r.adjusted(4, 3, -5, -4);
    painter.setPen(QPen(text, 1));
    if (kBoxCommands[k] == SC_MINIMIZE) {
      painter.fillRect(QRect(g.left(), g.bottom() - 1, g.width() - 1, 2), text);
    } else if (kBoxCommands[k] == SC_RESTORE) {
      painter.drawRect(QRect(g.left() + 2, g.top(), g.width() - 3, g.height() - 3));
      // Filling the front square hides the part of the back one behind it, so the back one must be
      // drawn first.
      painter.fillRect(QRect(g.left(), g.top() + 3, g.width() - 3, g.height() - 3), palette.button());
      painter.drawRect(QRect(g.left(), g.top() + 3, g.width() - 3, g.height() - 3));
    } else {
      painter.drawLine(g.topLeft(), g.bottomRight());
      painter.drawLine(g.topRight(), g.bottomLeft());
    }
  }
}

void MenuBar::Run(int index) const {
  if (!menu_ || index < 0 || static_cast<size_t>(index) >= items_.size()) return;
  const HWND hwnd = peer_->Handle();
  const HMENU menu = menu_;
  // Item places are taken now: the window may change its menu while it runs.
  std::vector<QPoint> below;
  // QRect::bottom() is the last row inside, so one more gives the first row under the bar: top 20
  // and height 20 give bottom 39 and a pop-up at 40.
  for (const QRect& r : items_) below.push_back(ScreenGeometry(peer_).topLeft() + r.bottomLeft() + QPoint(0, 1));
  SendMessage(hwnd, WM_ENTERMENULOOP, FALSE, 0);
  SendMessage(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
  const int count = static_cast<int>(below.size());
  UINT command = 0;
  int stepping = 0;  // the keyboard's direction along the bar, past items that open nothing
  // The handles are checked on each turn because the handlers run below may destroy the window or
  // the menu. The step limit ends the walk when no item has a pop-up to open.
  for (int steps = 0; IsWindow(hwnd) && IsMenu(menu) && steps < count * 2; ++steps) {
    const UINT state = GetMenuState(menu, static_cast<UINT>(index), MF_BYPOSITION);
    HMENU popup = state == 0xFFFFFFFFu ? nullptr : GetSubMenu(menu, index);
    if (!popup || Disabled(state)) {
      // Only an item opened directly can give its own command; one reached with Left or Right is
      // passed over.
      if (!stepping) {
        if (state != 0xFFFFFFFFu && !Disabled(state)) command = GetMenuItemID(menu, index);
        break;
      }
      // Wraps at both ends; adding count keeps the remainder from being negative: from 0 with step
      // -1 of 3 items, (-1 + 3) % 3 is 2.
      index = ((index + stepping) % count + count) % count;
      continue;
    }
    gOpen = OpenItem{hwnd, index};
    RepaintBand(hwnd);
    const PopupResult result = RunPopupMenu(popup, index, below[static_cast<size_t>(index)], TPM_LEFTALIGN, hwnd, true, true);
    // Cleared before the repaint, or the item would stay drawn as pressed.
    gOpen = OpenItem{};
    RepaintBand(hwnd);
    if (!result.step) {
      command = result.command;
      break;
    }
    stepping = result.step;
    index = ((index + stepping) % count + count) % count;
  }
  if (IsWindow(hwnd)) SendMessage(hwnd, WM_EXITMENULOOP, FALSE, 0);
  // Posted, not sent, so that the command is handled after WM_EXITMENULOOP.
  if (command && IsWindow(hwnd)) PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

}  // namespace vs::ui
