/*
 * Turns a Qt file drop into a WM_DROPFILES message and serves the calls that read the drop.
 * DropTarget::Handle copies the local paths and the drop point into a record, stores it in a
 * mutex-guarded table and posts the record's address as the handle. The query functions look that
 * handle up on each call, so an unknown one fails with ERROR_INVALID_HANDLE instead of being
 * dereferenced. The record lives until DragFinish removes it.
 */
#include "ui/drop_files.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "ui/drop_target.h"
#include "ui/window_peer.h"

using vs::kernel::Fail;

struct HDROP__ {
  std::vector<std::string> files;
  POINT point;
  bool client;
};

namespace {

class DropTable {
 public:
  static DropTable& Instance() {
    static auto* table = new DropTable();
    return *table;
  }
  HDROP Add(std::unique_ptr<HDROP__> drop) {
    std::lock_guard guard(mutex_);
    // Read before the move, which leaves `drop` null; the record's address doubles as its key.
    HDROP handle = drop.get();
    drops_[handle] = std::move(drop);
    return handle;
  }
  // The drop stays valid until DragFinish, which only its window's thread calls.
  HDROP__* Find(HDROP handle) {
    std::lock_guard guard(mutex_);
    auto it = drops_.find(handle);
    return it == drops_.end() ? nullptr : it->second.get();
  }
  bool Remove(HDROP handle) {
    std::lock_guard guard(mutex_);
    return drops_.erase(handle) != 0;
  }

 private:
  std::mutex mutex_;
  std::map<HDROP, std::unique_ptr<HDROP__>> drops_;
};

std::vector<std::string> LocalFiles(const QMimeData* mime) {
  std::vector<std::string> files;
  if (!mime || !mime->hasUrls()) return files;
  for (const QUrl& url : mime->urls()) {
    if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
  }
  return files;
}

// Cuts UTF-8 text to at most `max` bytes without splitting a character.
size_t CutLength(const std::string& text, size_t max) {
  // Past this check `max` is below the size, so text[max] is a valid read of the first byte cut
  // off. While that byte is a UTF-8 continuation (10xxxxxx) the cut moves back: for bytes 61 C3 A9
  // and max 2, A9 steps n to 1, C3 stops it, and only 61 is kept.
  if (text.size() <= max) return text.size();
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

namespace vs::ui {

bool DropTarget::Handle(WindowPeer* peer, QEvent* event) {
  if (!(ExStyleOf(peer->Handle()) & WS_EX_ACCEPTFILES)) return false;
  // `event` must be a QDropEvent or derived from it, as the cast is unchecked.
  auto* drop = static_cast<QDropEvent*>(event);
  auto files = LocalFiles(drop->mimeData());
  if (files.empty()) return false;
  // While the drag is still moving, accepting is enough; a record is made only for the drop
  // itself.
  if (event->type() != QEvent::Drop) {
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    return true;
  }
  const QPoint inWidget = drop->position().toPoint();
  // With a client origin of (3, 25), a drop at (1, 5) gives (-2, -20): points on the frame can be
  // negative.
  const QPoint client = inWidget - peer->ClientOrigin();
  auto data = std::make_unique<HDROP__>(
      HDROP__{std::move(files), POINT{client.x(), client.y()}, peer->ClientRectInWidget().contains(inWidget)});
  HDROP handle = DropTable::Instance().Add(std::move(data));
  if (!PostMessage(peer->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(handle), 0)) {
    // No receiver will get the handle to finish it, so the record is freed here.
    DropTable::Instance().Remove(handle);
  }
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  return true;
}

}  // namespace vs::ui

void DragAcceptFiles(HWND hwnd, BOOL accept) {
  vs::ui::WindowPeer* peer = vs::ui::PeerTable::Instance().Find(hwnd);
  if (!peer) return;
  LONG ex = vs::ui::ExStyleOf(hwnd);
  // Both settings are needed: Handle tests the style, while Qt delivers drag events only to
  // widgets that accept drops.
  SetWindowLongPtr(hwnd, GWL_EXSTYLE, accept ? (ex | WS_EX_ACCEPTFILES) : (ex & ~WS_EX_ACCEPTFILES));
  peer->setAcceptDrops(accept != FALSE);
}

UINT DragQueryFile(HDROP handle, UINT index, LPSTR buffer, UINT bufferSize) {
  HDROP__* drop = DropTable::Instance().Find(handle);
  if (!drop) return Fail<UINT>(ERROR_INVALID_HANDLE, 0);
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(drop->files.size());
  if (index >= drop->files.size()) return Fail<UINT>(ERROR_INVALID_PARAMETER, 0);
  const std::string& name = drop->files[index];
  if (!buffer) return static_cast<UINT>(name.size());
  // Also keeps bufferSize - 1 below from wrapping around.
  if (bufferSize == 0) return Fail<UINT>(ERROR_INSUFFICIENT_BUFFER, 0);
  size_t n = CutLength(name, bufferSize - 1);
  name.copy(buffer, n);
  buffer[n] = '\0';
  return static_cast<UINT>(n);
}
UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT bufferSize) {
  return DragQueryFile(drop, index, buffer, bufferSize);
}

BOOL DragQueryPoint(HDROP handle, LPPOINT point) {
  HDROP__* drop = DropTable::Instance().Find(handle);
  if (!drop || !point) return Fail<BOOL>(drop ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE, FALSE);
  *point = drop->point;
  // FALSE here is no failure: the point has been filled in, but lies outside the client area.
  return drop->client ? TRUE : FALSE;
}

void DragFinish(HDROP handle) {
  if (!DropTable::Instance().Remove(handle)) SetLastError(ERROR_INVALID_HANDLE);
}
